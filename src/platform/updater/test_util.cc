/*
 * Builds fixtures for the updater's tests, either by driving real tools or with small hand-written
 * encoders. run_shell and shell_quote underlie the tool-driven helpers (minisign key pairs and
 * signatures, openssl certificates, GNU tar archives), and each of those throws with the tool's
 * combined output when its exit status is not zero. make_tar, pax_record and gzip build archive
 * bytes directly, so tests can craft records no archiver would write. TempDir owns a scratch
 * folder, snapshot_tree turns a folder into sorted text that can be compared, and TestServer runs
 * a Python loopback server in a child process until it is stopped.
 */
#include "platform/updater/test_util.h"

#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tamvo::updater::testing {

TempDir::TempDir() {
  auto base = std::filesystem::temp_directory_path() / "tamvo-updater-test-XXXXXX";
  std::string templ = base.string();
  // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder with
  // mode 0700; writing through data() of a std::string is allowed since C++17.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // The error_code overload of remove_all reports failure in ec instead of throwing, so a leftover
  // file can never make the destructor throw.
  std::error_code ec;
  // Tests make read-only folders now and then; give the removal its rights back.
  run_shell("chmod -R u+rwx " + shell_quote(path_));
  std::filesystem::remove_all(path_, ec);
}

// Plain concatenation with no normalizing: dir / "a/b" gives path_ + "/a/b".
std::string TempDir::operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

CommandResult run_shell(const std::string& command) {
  CommandResult result;
  // The subshell groups the whole command, so 2>&1 merges the standard error of every part of a
  // pipeline or && chain into the one captured stream.
  FILE* pipe = popen(("( " + command + " ) 2>&1").c_str(), "r");
  // When popen fails, status stays -1 and output stays empty.
  if (!pipe) return result;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
  int status = pclose(pipe);
  // pclose returns the wait status; a command killed by a signal gives -1, the same as a failed
  // popen.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Wraps the text in single quotes, inside which the shell takes every byte literally; an embedded
// quote closes the string, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out += "'";
  return out;
}

void write_file(const std::string& path, std::string_view content, unsigned mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  // Checked after close, so a failure while flushing the buffer is caught as well as a failed
  // open.
  if (!out) throw std::runtime_error("cannot write " + path);
  // Set explicitly because a new file's mode is reduced by the umask; this also replaces the mode
  // of a file that already existed.
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // If the file did not open, nothing is copied and the result is empty rather than an exception.
  s << in.rdbuf();
  return s.str();
}

std::string KeyPair::public_key_text() const { return read_file(public_key_file); }

std::string KeyPair::public_key_line() const {
  std::istringstream lines(public_key_text());
  std::string line;
  while (std::getline(lines, line)) {
    // Skips blank lines and the comment line, so the first other line is the key line; the result
    // is empty when there is none.
    if (!line.empty() && !line.starts_with("untrusted comment:")) return line;
  }
  return {};
}

KeyPair make_key_pair(const std::string& dir, std::string_view name) {
  // Both files go in dir and are named after name, so two pairs in one folder need two names.
  KeyPair keys{dir + "/" + std::string(name) + ".pub", dir + "/" + std::string(name) + ".key"};
  auto made = run_shell("minisign -G -W -f -p " + shell_quote(keys.public_key_file) + " -s " +
                        shell_quote(keys.secret_key_file));
  if (made.status != 0) throw std::runtime_error("minisign -G failed: " + made.output);
  return keys;
}

std::string sign_file(const KeyPair& keys, const std::string& file, bool legacy, const std::string& trusted_comment) {
  // Legacy and regular signatures get different file names, so both kinds can sit side by side for
  // one file.
  std::string sig = file + (legacy ? ".legacy.minisig" : ".minisig");
  std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_quote(keys.secret_key_file) +
                    " -m " + shell_quote(file) + " -x " + shell_quote(sig);
  if (!trusted_comment.empty()) cmd += " -t " + shell_quote(trusted_comment);
  // Standard input comes from /dev/null, so the tool can never wait on the terminal for input.
  auto signed_ = run_shell(cmd + " </dev/null");
  if (signed_.status != 0) throw std::runtime_error("minisign -S failed: " + signed_.output);
  // The signature's text is returned; the signature file stays next to the signed file.
  return read_file(sig);
}

std::string snapshot_tree(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    // symlink_status looks at the entry itself, so a link is listed with its target and never
    // followed; the directory iterator does not descend through folder links either.
    auto st = e.symlink_status();
    if (fs::is_symlink(st)) {
      lines.push_back(rel + ": l " + fs::read_symlink(e.path()).string());
    } else if (fs::is_directory(st)) {
      lines.push_back(rel + ": d");
    } else {
      // Only the owner's exec bit is looked at; no other mode bit changes the line.
      bool exec = (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
      // The content is appended whole, so a file whose content has newlines spans several lines of
      // the output text.
      lines.push_back(rel + ": f" + (exec ? "755 " : "644 ") + read_file(e.path().string()));
    }
  }
  // The iterator's order is unspecified; sorting makes two snapshots of equal trees equal text.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

void make_program_tree(const std::string& dir, const std::string& version) {
  namespace fs = std::filesystem;
  fs::create_directories(dir + "/helpers");
  fs::create_directories(dir + "/web-extension/" + version);
  // The script prints the version, so running it tells which version's tree is in place.
  write_file(dir + "/tamvo", "#!/bin/sh\necho " + version + "\n", 0755);
  write_file(dir + "/helpers/ioreg", "#!/bin/sh\necho ioreg " + version + "\n", 0755);
  write_file(dir + "/helpers/only-" + version, version);
  // The padding makes this file 70000 bytes plus its prefix, more than 65536 bytes.
  write_file(dir + "/web-extension/libtamvo-extension.so", "extension " + version + std::string(70000, 'x'));
  write_file(dir + "/web-extension/" + version + "/data", version);
  // The relative target is resolved from helpers/, so it reaches the top-level tamvo and stays
  // inside the tree.
  fs::create_symlink("../tamvo", dir + "/helpers/tamvo");
}

void tar_tree(const std::string& dir, const std::string& archive) {
  // -C with . stores the folder's contents under ./ names, without the folder's own name.
  auto made = run_shell("tar -czf " + shell_quote(archive) + " -C " + shell_quote(dir) + " .");
  if (made.status != 0) throw std::runtime_error("tar failed: " + made.output);
}

std::string TestCertificates::ca_pem() const { return read_file(ca_file); }

TestCertificates make_certificates(const std::string& dir, const std::string& san) {
  TestCertificates c{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
  // openssl reads this file through -extfile: the server certificate gets the subject names, is
  // marked not a CA, and is usable for server authentication.
  write_file(dir + "/server.ext",
             "subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  const std::string q = shell_quote(dir);
  // Runs in dir so the relative names land there, leaving ca.key, server.csr and the serial file
  // beside the three returned files; each step runs only if the previous one succeeded, and both
  // certificates are valid for two days.
  auto made = run_shell(
      "cd " + q +
      " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
      " -days 2 -subj '/CN=Tamvo updater test CA' -addext 'basicConstraints=critical,CA:TRUE'"
      " -addext 'keyUsage=critical,keyCertSign,cRLSign'"
      " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr"
      " -subj '/CN=updater test server'"
      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
      " -extfile server.ext");
  if (made.status != 0) throw std::runtime_error("openssl failed: " + made.output);
  return c;
}

TestServer::TestServer(const std::string& root, const TestCertificates* tls) : scheme_(tls ? "https" : "http") {
  // Loopback requests never go through a proxy of the machine's.
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  // Set in both spellings because tools differ in which one they read.
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    // The child's standard output becomes the pipe, over which the server reports its port.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    if (tls) {
      execlp("python3", "python3", UPDATER_TEST_SERVER, "--root", root.c_str(), "--cert", tls->cert_file.c_str(),
             "--key", tls->key_file.c_str(), static_cast<char*>(nullptr));
    } else {
      execlp("python3", "python3", UPDATER_TEST_SERVER, "--root", root.c_str(), static_cast<char*>(nullptr));
    }
    // Reached only when exec failed; 127 is the shell's status for a command not found, and _exit
    // skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // Closing the parent's write end lets fgets see end of file if the child dies before printing,
  // instead of blocking forever.
  close(out[1]);
  FILE* from = fdopen(out[0], "r");
  char line[64] = {};
  // Only the first line is read, and it must have the form PORT n.
  bool got = fgets(line, sizeof line, from) != nullptr;
  fclose(from);
  if (!got || std::sscanf(line, "PORT %d", &port_) != 1) {
    // stop reaps the child whether its exec failed or it printed something else.
    stop();
    throw std::runtime_error("the test server did not start");
  }
}

TestServer::~TestServer() { stop(); }

std::string TestServer::url(std::string_view path) const {
  // Always the numeric loopback address, which matches the IP subject name that make_certificates
  // uses by default.
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
}

void TestServer::stop() {
  // pid_ is -1 before a successful fork and after a stop, so stop and the destructor can run any
  // number of times.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Waiting reaps the child, so no zombie process is left behind.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Each record is one 512-byte ustar header at the standard offsets, followed by its data padded
// with NULs to a whole block; uid, gid and mtime are zero.
std::string make_tar(const std::vector<TarRecord>& records, bool end_blocks) {
  std::string out;
  for (const auto& r : records) {
    std::string h(512, '\0');
    // put writes at most len bytes over the zeroed header, so a longer text is cut and a shorter
    // one keeps the NUL bytes after it.
    auto put = [&](std::size_t at, std::size_t len, const std::string& text) {
      h.replace(at, std::min(len, text.size()), text.substr(0, len));
    };
    auto octal = [](unsigned long long v, int width) {
      char buf[32];
      // Writes width - 1 zero-padded octal digits and leaves the field's last byte NUL: mode 0644
      // in the 8-byte field becomes "0000644".
      std::snprintf(buf, sizeof buf, "%0*llo", width - 1, v);
      return std::string(buf);
    };
    put(0, 100, r.name);
    put(100, 8, octal(r.mode, 8));
    put(108, 8, octal(0, 8));
    put(116, 8, octal(0, 8));
    put(124, 12, octal(r.data.size(), 12));
    put(136, 12, octal(0, 12));
    h[156] = r.type;
    put(157, 100, r.link);
    if (r.posix) {
      h.replace(257, 8, std::string("ustar\0" "00", 8));
    } else {
      h.replace(257, 8, std::string("ustar  \0", 8));
    }
    // The standard checksum is summed with its own field set to eight spaces.
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    // Six digits replace the first six spaces; the last two bytes stay spaces.
    put(148, 8, octal(sum, 7));
    out += h;
    out += r.data;
    // Pads the data to the next 512-byte boundary: 5 bytes add 507 NULs, while 512 or 0 bytes add
    // none.
    out.append((512 - r.data.size() % 512) % 512, '\0');
  }
  // Two zero blocks end a tar; without them the archive ends right after the last record.
  if (end_blocks) out.append(1024, '\0');
  return out;
}

std::string pax_record(const std::string& key, const std::string& value) {
  std::string body = " " + key + "=" + value + "\n";
  // The length counts its own digits, so it is raised until digits plus body equal it. For key
  // path and value a, the body " path=a\n" is 8 bytes, the start is 9, and 1 + 8 = 9 gives "9
  // path=a\n". A 9-byte body starts at 10, 2 + 9 = 11 moves it to 11, and it settles there.
  std::size_t len = body.size() + 1;
  while (std::to_string(len).size() + body.size() != len) ++len;
  return std::to_string(len) + body;
}

std::string gzip(std::string_view data) {
  z_stream z{};
  // Window bits of 16 + MAX_WBITS make zlib write a gzip header and trailer instead of a zlib one,
  // at compression level 6.
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the most the output can need, so the single Z_FINISH call below completes
  // the stream in one pass; total_out then trims the buffer to what was written.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace tamvo::updater::testing
