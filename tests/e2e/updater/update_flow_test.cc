// Updates of an installed program folder, as the page drives them: check,
// download and install, then the restart. Every failure leaves the
// installed version as it was.

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/updater/base64.h"
#include "platform/updater/test_util.h"

namespace tamvo::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::shell_quote;

class UpdateFlow : public ::testing::Test {
 protected:
  // The static pointers let these objects live across every test of the suite; they are created
  // once here and deleted in TearDownTestSuite.
  static void SetUpTestSuite() {
    shared_ = new testing::TempDir();
    const std::string& d = shared_->path();
    fs::create_directories(d + "/www");
    fs::create_directories(d + "/tls");
    certs_ = new testing::TestCertificates(testing::make_certificates(d + "/tls"));
    keys_ = new testing::KeyPair(testing::make_key_pair(d, "release"));
    other_keys_ = new testing::KeyPair(testing::make_key_pair(d, "stranger"));

    // The new tree's snapshot is taken before packing, so a finished install can be compared with
    // it.
    testing::make_program_tree(d + "/new", "0.7.0");
    new_snapshot_ = new std::string(testing::snapshot_tree(d + "/new"));
    const std::string archive = d + "/www/tamvo-0.7.0.tar.gz";
    testing::tar_tree(d + "/new", archive);
    // Three signatures of one archive: the prehashed form with a trusted comment, the legacy form,
    // and one made with the foreign key.
    signatures_ = new std::map<std::string, std::string>{
        {"prehashed", testing::sign_file(*keys_, archive, false, "timestamp:1 version:0.7.0")},
        {"legacy", testing::sign_file(*keys_, archive, true)},
        {"stranger", testing::sign_file(*other_keys_, archive, false)},
    };
    // The same archive with one byte changed, served under the good signature.
    std::string bytes = testing::read_file(archive);
    // XOR with 0x20 flips one bit of the middle byte, enough to break the match with the good
    // signature.
    bytes[bytes.size() / 2] ^= 0x20;
    testing::write_file(d + "/www/tampered.tar.gz", bytes);
    // The server starts last, once every file it serves exists.
    server_ = new testing::TestServer(d + "/www", certs_);
  }
  // The server is deleted first because it holds certs_ and serves files under shared_; the rest
  // follows in reverse order of creation.
  static void TearDownTestSuite() {
    delete server_;
    delete signatures_;
    delete new_snapshot_;
    delete other_keys_;
    delete keys_;
    delete certs_;
    delete shared_;
  }

  void SetUp() override { reset(); }

  // A fresh installed copy of version 0.6.0, and the program's own settings.
  void reset() {
    // remove_all on a missing path just returns zero, so the first reset of a test works.
    fs::remove_all(dir_ / "inst");
    fs::remove_all(dir_ / "tmp");
    testing::make_program_tree(dir_ / "inst/bin", "0.6.0");
    fs::create_directories(dir_ / "tmp");
    // Recorded so that expect_untouched can compare the tree byte for byte after a failed update.
    old_snapshot_ = testing::snapshot_tree(dir_ / "inst/bin");
    // Default settings point at the shared server; a test can replace them with write_settings
    // before update().
    write_settings(server_->url("update.json"));
  }

  void write_settings(const std::string& endpoint) {
    // The trusted public key goes in base64, so only signatures by keys_ should verify.
    json settings = {{"endpoints", {endpoint}},
                     {"pubkey", encode_base64(keys_->public_key_text())},
                     {"windows", {{"installMode", "passive"}}}};
    testing::write_file(dir_ / "settings.json", settings.dump());
  }

  // Builds a manifest with a single linux-x86_64 entry; the raw signature is base64-encoded inside
  // it.
  static json manifest(const std::string& version, const std::string& path, const std::string& signature) {
    return {{"version", version},
            {"notes", "Printing fixes"},
            {"pub_date", "2025-06-01T09:30:00+02:00"},
            {"platforms", {{"linux-x86_64", {{"url", server_->url(path)}, {"signature", encode_base64(signature)}}}}}};
  }

  // All tests share one www folder, so each test writes update.json again before running the
  // driver.
  void serve_manifest(const std::string& text) { testing::write_file(shared_->path() + "/www/update.json", text); }

  // Runs the driver: check, download and install, restart.
  testing::CommandResult update() {
    // TMPDIR points at dir_/tmp so that the driver's temporary files land where expect_untouched
    // checks for leftovers; each path is shell-quoted.
    return testing::run_shell("TMPDIR=" + shell_quote(dir_ / "tmp") + " " + UPDATER_TEST_DRIVER + " update " +
                              shell_quote(dir_ / "inst/bin") + " " + shell_quote(dir_ / "settings.json") + " " +
                              shell_quote(certs_->ca_file));
  }

  // The installed version is still the old one, and nothing was left behind.
  void expect_untouched() {
    // Both the file contents and the program's own answer must still be the old version.
    EXPECT_EQ(testing::snapshot_tree(dir_ / "inst/bin"), old_snapshot_);
    EXPECT_EQ(testing::run_shell(dir_ / "inst/bin/tamvo").output, "0.6.0\n");
    std::vector<std::string> beside;
    // After a failure inst must hold only bin: nothing may be left beside it.
    for (auto& e : fs::directory_iterator(dir_ / "inst")) beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"bin"});
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  }

  testing::TempDir dir_;
  std::string old_snapshot_;
  static testing::TempDir* shared_;
  static testing::TestCertificates* certs_;
  static testing::KeyPair* keys_;
  static testing::KeyPair* other_keys_;
  static std::string* new_snapshot_;
  static std::map<std::string, std::string>* signatures_;
  static testing::TestServer* server_;
};
testing::TempDir* UpdateFlow::shared_ = nullptr;
testing::TestCertificates* UpdateFlow::certs_ = nullptr;
testing::KeyPair* UpdateFlow::keys_ = nullptr;
testing::KeyPair* UpdateFlow::other_keys_ = nullptr;
std::string* UpdateFlow::new_snapshot_ = nullptr;
std::map<std::string, std::string>* UpdateFlow::signatures_ = nullptr;
testing::TestServer* UpdateFlow::server_ = nullptr;

// Splits on newlines and drops any text after the last one, so "a\nb" gives {"a"}.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

TEST_F(UpdateFlow, AnAvailableUpdateInstallsAndTheRestartedProgramIsNew) {
  // Both signature forms must install; each starts from a fresh 0.6.0 copy, since the previous
  // pass replaced it.
  for (const char* form : {"prehashed", "legacy"}) {
    SCOPED_TRACE(form);
    reset();
    serve_manifest(manifest("0.7.0", "tamvo-0.7.0.tar.gz", signatures_->at(form)).dump());
    auto run = update();
    ASSERT_EQ(run.status, 0) << run.output;
    auto lines = lines_of(run.output);
    ASSERT_GE(lines.size(), 5u) << run.output;
    // substr(6) skips the six-character tag in front of the check answer's JSON.
    EXPECT_EQ(json::parse(lines[0].substr(6)), (json{{"available", true},
                                                     {"currentVersion", "0.6.0"},
                                                     {"version", "0.7.0"},
                                                     {"date", "2025-06-01T09:30:00+02:00"},
                                                     {"notes", "Printing fixes"}}));
    // The expected contentLength and the final downloaded count are both the archive's size on
    // disk.
    const auto size = fs::file_size(shared_->path() + "/www/tamvo-0.7.0.tar.gz");
    const json started = {{"event", "started"}, {"contentLength", size}};
    const json all_in = {{"event", "progress"}, {"downloaded", size}, {"contentLength", size}};
    EXPECT_EQ(lines[1], "progress " + started.dump());
    // The output ends with four fixed lines: the full progress, finished, installed, and the
    // restarted program's version.
    EXPECT_EQ(lines[lines.size() - 4], "progress " + all_in.dump());
    EXPECT_EQ(lines[lines.size() - 3], "progress {\"event\":\"finished\"}");
    EXPECT_EQ(lines[lines.size() - 2], "installed");
    EXPECT_EQ(lines.back(), "0.7.0");  // what the restarted program says
    EXPECT_EQ(testing::snapshot_tree(dir_ / "inst/bin"), *new_snapshot_);
    auto log = testing::read_file(shared_->path() + "/www/requests.log");
    // Each requests.log line is a path, a tab and the user agent, and both requests must carry the
    // installed version.
    EXPECT_NE(log.find("/update.json\tTamvoUpdaterTest/0.6.0"), std::string::npos);
    EXPECT_NE(log.find("/tamvo-0.7.0.tar.gz\tTamvoUpdaterTest/0.6.0"), std::string::npos);
  }
}

TEST_F(UpdateFlow, TheSameVersionIsNoUpdate) {
  // A leading "v" still counts as the installed 0.6.0, so no update is offered and the answer
  // reports "0.6.0".
  serve_manifest(manifest("v0.6.0", "tamvo-0.7.0.tar.gz", signatures_->at("prehashed")).dump());
  auto run = update();
  ASSERT_EQ(run.status, 0) << run.output;
  auto lines = lines_of(run.output);
  ASSERT_EQ(lines.size(), 1u) << run.output;
  auto answer = json::parse(lines[0].substr(6));
  EXPECT_EQ(answer["available"], false);
  EXPECT_EQ(answer["version"], "0.6.0");
  expect_untouched();
}

TEST_F(UpdateFlow, FailuresLeaveTheInstalledVersionUntouched) {
  json no_target = manifest("0.7.0", "tamvo-0.7.0.tar.gz", signatures_->at("prehashed"));
  // Keeps the same entry but files it under another platform only, so this platform has none.
  no_target["platforms"] = {{"darwin-x86_64", no_target["platforms"]["linux-x86_64"]}};
  struct Case {
    std::string what;
    std::string manifest;
    std::string error;
  };
  const Case cases[] = {
      {"tampered archive", manifest("0.7.0", "tampered.tar.gz", signatures_->at("prehashed")).dump(),
       "signature verification failed: the archive does not match its signature"},
      {"tampered archive, legacy signature", manifest("0.7.0", "tampered.tar.gz", signatures_->at("legacy")).dump(),
       "signature verification failed: the archive does not match its signature"},
      {"another key's signature", manifest("0.7.0", "tamvo-0.7.0.tar.gz", signatures_->at("stranger")).dump(),
       "signature verification failed: the archive is signed by another key"},
      {"truncated download", manifest("0.7.0", "cut/tamvo-0.7.0.tar.gz", signatures_->at("prehashed")).dump(),
       "cannot download " + server_->url("cut/tamvo-0.7.0.tar.gz") + ": Transferred a partial file"},
      {"missing archive", manifest("0.7.0", "gone.tar.gz", signatures_->at("prehashed")).dump(),
       "cannot download " + server_->url("gone.tar.gz") + ": the server answered HTTP 404"},
      {"manifest without this target", no_target.dump(),
       "the update manifest has no entry for this platform (linux-x86_64)"},
      {"malformed JSON", "{\"version\": \"0.7.0\", \"platforms\": {", "invalid update manifest: the manifest is not JSON"},
  };
  // Each case starts from a fresh install and must exit with status 1, with its last output line
  // starting with "error " and the expected message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    serve_manifest(c.manifest);
    auto run = update();
    EXPECT_EQ(run.status, 1) << run.output;
    auto lines = lines_of(run.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("error " + c.error)) << run.output;
    expect_untouched();
  }
}

TEST_F(UpdateFlow, AServerThatIsDown) {
  // A second server is started only to get a valid URL, then stopped, so connecting to that URL
  // fails.
  testing::TestServer gone(shared_->path() + "/www", certs_);
  const std::string endpoint = gone.url("update.json");
  gone.stop();
  write_settings(endpoint);
  auto run = update();
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(run.output.starts_with("error cannot fetch " + endpoint + ": Couldn't connect to server")) << run.output;
  expect_untouched();
}

TEST_F(UpdateFlow, PlainHttpEndpointIsRefusedAtInitialisation) {
  // The http endpoint is refused while the settings are read, so the output is that single error
  // line.
  write_settings("http://127.0.0.1:1/update.json");
  auto run = update();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output,
            "error invalid updater settings: `endpoints[0]` uses plain http, which is refused unless "
            "`dangerousInsecureTransportProtocol` is on\n");
  expect_untouched();
}

}  // namespace
}  // namespace tamvo::updater
