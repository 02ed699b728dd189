/*
 * Provides throwaway script folders for tests: TempDir makes a unique folder with mkdtemp and
 * deletes it with its contents on destruction, while ScriptedTools owns one, puts it first on PATH
 * and restores PATH when destroyed. Each restores the PATH seen at its construction, so nested
 * ones must be destroyed in reverse order, as locals are.
 */
#include "printing/scripted_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tamvo::printing::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tamvo-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(std::string_view name, std::string_view text, bool executable) const {
  std::string file = path_ + "/" + std::string(name);
  {
    // The stream closes at the end of this block, so the file is complete before chmod and before
    // the caller renames or runs it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  if (executable) chmod(file.c_str(), 0755);
  return file;
}

std::string TempDir::read(std::string_view name) const { return read_path(path_ + "/" + std::string(name)); }

std::string TempDir::read_path(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ScriptedTools::ScriptedTools() {
  if (const char* path = std::getenv("PATH")) {
    had_path_ = true;
    old_path_ = path;
  }
  // With no PATH set, /usr/bin and /bin are appended so the scripts' ordinary commands are still
  // found.
  std::string path = dir_.path() + (had_path_ ? ":" + old_path_ : std::string(":/usr/bin:/bin"));
  setenv("PATH", path.c_str(), 1);
}

ScriptedTools::~ScriptedTools() {
  if (had_path_) {
    setenv("PATH", old_path_.c_str(), 1);
  } else {
    unsetenv("PATH");
  }
}

void ScriptedTools::add(std::string_view name, std::string_view body) {
  // Write to a side name and rename, so that a tool never runs half-written.
  std::string text = "#!/bin/sh\n" + std::string(body) + "\n";
  std::string tmp = dir_.write(std::string(name) + ".new", text, true);
  // Renaming over an existing name replaces that tool, so a second add of the same name takes
  // effect.
  std::filesystem::rename(tmp, dir_.path() + "/" + std::string(name));
}

}  // namespace tamvo::printing::testing
