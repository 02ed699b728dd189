#pragma once
// Helpers of the updater's tests: temporary folders, files, child commands
// and Minisign key pairs made by the real tool.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

/// Every entry below `dir` as "path: f755 content" / "path: d" / "path: l target" lines, sorted.
std::string snapshot_tree(const std::string& dir);

/// Writes a program folder of version `version`: "tamvo" (prints the version),
/// "helpers/" and "web-extension/" with a few files unique to the version.
void make_program_tree(const std::string& dir, const std::string& version);

/// A gzip-compressed tar of the folder's contents, made by GNU tar.
void tar_tree(const std::string& dir, const std::string& archive);

/// A test CA and a server certificate that it signed, made by openssl in a folder of the test.
struct TestCertificates {
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
  std::string ca_pem() const;
};

/// Makes a CA and a server certificate for the subject names `san` ("IP:127.0.0.1,DNS:localhost").
TestCertificates make_certificates(const std::string& dir, const std::string& san = "IP:127.0.0.1,DNS:localhost");

/// The loopback server of test_https_server.py over `root`: HTTPS with `tls`, else plain HTTP.
class TestServer {
 public:
  TestServer(const std::string& root, const TestCertificates* tls);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  /// "https://127.0.0.1:PORT/" followed by `path`.
  std::string url(std::string_view path) const;
  /// Stops the server; its URLs then reach nothing.
  void stop();

 private:
  std::string scheme_;
  int port_ = 0;
  int pid_ = -1;
};

/// One record of a hand-made tar archive, written as given (nothing checked).
struct TarRecord {
  TarRecord(char type_, std::string name_, std::string data_ = {}, std::string link_ = {}, unsigned mode_ = 0644)
      : type(type_), name(std::move(name_)), data(std::move(data_)), link(std::move(link_)), mode(mode_) {}
  char type = '0';
  std::string name;
  std::string data;  // the record's data: file content, long name, pax records
  std::string link;  // the link-name field
  unsigned mode = 0644;
  bool posix = true;  // "ustar\0" "00" magic, else the GNU "ustar  " one
};

/// A tar archive of the records, with the two end blocks when `end_blocks`.
std::string make_tar(const std::vector<TarRecord>& records, bool end_blocks = true);

/// A pax record "LEN key=value\n".
std::string pax_record(const std::string& key, const std::string& value);

/// One gzip member holding `data`.
std::string gzip(std::string_view data);

}  // namespace tamvo::updater::testing
