#pragma once
// Test support: a temporary folder of scripted tools put first on the search
// path for the life of the object.

#include <string>
#include <string_view>

namespace tamvo::printing::testing {

/// A fresh temporary folder, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The folder's path.
  const std::string& path() const { return path_; }
  /// Writes `text` to file `name` in the folder and returns its path.
  std::string write(std::string_view name, std::string_view text, bool executable = false) const;
  /// The contents of file `name` in the folder ("" when missing).
  std::string read(std::string_view name) const;
  /// The contents of the file at `path` ("" when missing).
  static std::string read_path(const std::string& path);

 private:
  std::string path_;
};

/// Puts a folder of scripts before the rest of PATH; restores PATH on destruction.
class ScriptedTools {
 public:
  ScriptedTools();
  ~ScriptedTools();
  ScriptedTools(const ScriptedTools&) = delete;
  ScriptedTools& operator=(const ScriptedTools&) = delete;

  /// Adds tool `name` running the shell script `body` (after "#!/bin/sh").
  void add(std::string_view name, std::string_view body);
  /// The folder of the scripts (also usable for logs the scripts write).
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string old_path_;
  bool had_path_ = false;
};

}  // namespace tamvo::printing::testing
