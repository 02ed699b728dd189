#pragma once
// Helpers of the updater's tests: temporary folders, files, child commands
// and Minisign key pairs made by the real tool.

#include <string>
#include <string_view>

namespace tamvo::updater::testing {

/// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// The path of `name` inside the folder.
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

struct CommandResult {
  int status = -1;     // exit status, or -1 when the command did not exit normally
  std::string output;  // standard output and standard error together
};

/// Runs a shell command to completion.
CommandResult run_shell(const std::string& command);

/// Quotes a text for the shell.
std::string shell_quote(std::string_view text);

/// Writes a file whole, with the given mode.
void write_file(const std::string& path, std::string_view content, unsigned mode = 0644);

/// Reads a file whole; empty when it cannot be read.
std::string read_file(const std::string& path);

/// A key pair made by `minisign -G -W` in a folder of the test.
struct KeyPair {
  std::string public_key_file;
  std::string secret_key_file;
  std::string public_key_text() const;  // the .pub file's text
  std::string public_key_line() const;  // its base64 key line
};

/// Makes a key pair in `dir` (no password).
KeyPair make_key_pair(const std::string& dir, std::string_view name = "key");

/// Signs `file` with `minisign -S` (`legacy`: -l); the signature file's text.
std::string sign_file(const KeyPair& keys, const std::string& file, bool legacy,
                      const std::string& trusted_comment = "");

}  // namespace tamvo::updater::testing
