/*
 * Drives the updater plugin end to end against a local HTTPS server. The suite builds a test
 * certificate set, a key pair, a packed and signed 0.7.0 program tree, and the server for them
 * once. Each test gets its own folder with a 0.6.0 tree and rewrites the shared manifest. Call
 * sends one command and turns the resolver's answer into a future, RecordingChannel keeps progress
 * messages, and tree snapshots show whether an install happened.
 */
#include "platform/updater/updater_plugin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>

#include "config/host_settings.h"
#include "platform/updater/base64.h"
#include "platform/updater/test_util.h"
#include "tamvo_generated/config.h"

namespace tamvo::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A page channel that keeps what it is sent.
class RecordingChannel : public Channel {
 public:
  // Matches the "__CHANNEL__:7" name that Call's open_channel accepts.
  std::uint64_t id() const override { return 7; }
  bool send(std::string message) override {
    std::lock_guard lock(mu_);
    // Each message is parsed, so one that is not JSON throws inside the plugin's task.
    messages_.push_back(json::parse(message));
    return true;
  }
  std::vector<json> messages() {
    std::lock_guard lock(mu_);
    return messages_;
  }

 private:
  std::mutex mu_;
  std::vector<json> messages_;
};

struct Answer {
  bool ok = false;
  std::string body;
};

// One call of a command and its answer.
class Call {
 public:
  Call(Plugin& plugin, std::string command, json args = json::object(),
       std::shared_ptr<RecordingChannel> channel = nullptr) {
    CommandInvocation inv;
    inv.command = "plugin:updater|" + command;
    inv.body = std::move(args);
    // The resolver fills a promise; a second answer to the same call would make set_value throw
    // std::future_error.
    inv.resolver = InvocationResolver([this](bool ok, std::string body) { answer_.set_value({ok, std::move(body)}); });
    inv.open_channel = [channel](const std::string& arg) -> std::shared_ptr<Channel> {
      // Only this name opens the given channel. Any other name, or this one with no channel
      // passed, yields nullptr, which the plugin reports as an invalid value.
      return arg == "__CHANNEL__:7" ? channel : nullptr;
    };
    known_ = plugin.handle(command, std::move(inv));
    // Taken after handle; an answer set before then waits in the promise's shared state.
    future_ = answer_.get_future();
  }
  bool known() const { return known_; }
  // Waits for the answer; a call left unanswered that long is a failure.
  Answer get(std::chrono::seconds wait = std::chrono::minutes(2)) {
    // A timeout reads as a rejected call with the body "no answer".
    if (future_.wait_for(wait) != std::future_status::ready) return {false, "no answer"};
    return future_.get();
  }

 private:
  std::promise<Answer> answer_;
  std::future<Answer> future_;
  bool known_ = false;
};

class UpdaterPluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Suite-wide fixtures live on the heap behind static pointers, built once and deleted in
    // TearDownTestSuite.
    shared_ = new testing::TempDir();
    fs::create_directories(shared_->path() + "/www");
    fs::create_directories(shared_->path() + "/tls");
    certs_ = new testing::TestCertificates(testing::make_certificates(shared_->path() + "/tls"));
    keys_ = new testing::KeyPair(testing::make_key_pair(shared_->path()));
    testing::make_program_tree(shared_->path() + "/new", "0.7.0");
    testing::tar_tree(shared_->path() + "/new", shared_->path() + "/www/tamvo-0.7.0.tar.gz");
    signature_ = new std::string(testing::sign_file(*keys_, shared_->path() + "/www/tamvo-0.7.0.tar.gz", false));
    new_snapshot_ = new std::string(testing::snapshot_tree(shared_->path() + "/new"));
    server_ = new testing::TestServer(shared_->path() + "/www", certs_);
  }
  static void TearDownTestSuite() {
    // The server goes first, before the certificates it was built with.
    delete server_;
    delete new_snapshot_;
    delete signature_;
    delete keys_;
    delete certs_;
    delete shared_;
  }

  void SetUp() override {
    // Each test starts from a 0.6.0 tree in its own folder; old_snapshot_ later proves that
    // nothing was installed.
    testing::make_program_tree(dir_ / "inst/bin", "0.6.0");
    old_snapshot_ = testing::snapshot_tree(dir_ / "inst/bin");
    write_manifest("0.7.0");
  }

  void write_manifest(const std::string& version, const std::string& archive = "tamvo-0.7.0.tar.gz") {
    // One linux-x86_64 entry whose URL names archive on the test server; the slow-download test
    // passes other paths.
    json manifest = {{"version", version},
                     {"notes", "Faster printing"},
                     {"pub_date", "2025-05-01T12:00:00Z"},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", server_->url(archive)}, {"signature", encode_base64(*signature_)}}}}}};
    testing::write_file(shared_->path() + "/www/update.json", manifest.dump());
  }

  // Version 0.6.0 against the manifest's 0.7.0, the test CA added through extra_ca_pem, and
  // downloads placed in dir_ so open_files_in can look for leftovers.
  UpdaterEnvironment environment(StepHook hook = {}) {
    UpdaterEnvironment env;
    env.current_version = *config::parse_semver("0.6.0");
    env.target = "linux-x86_64";
    env.install = {dir_ / "inst/bin", "tamvo"};
    env.http.user_agent = "TamvoTest";
    env.http.extra_ca_pem = certs_->ca_pem();
    env.temp_dir = dir_.path();
    env.on_install_step = std::move(hook);
    return env;
  }

  static json settings() {
    // A single endpoint, so a check's error comes back unwrapped.
    return {{"endpoints", {server_->url("update.json")}},
            {"pubkey", encode_base64(keys_->public_key_text())},
            {"windows", {{"installMode", "passive"}}}};
  }

  std::unique_ptr<Plugin> ready_plugin(StepHook hook = {}) {
    auto plugin = make_updater_plugin(environment(std::move(hook)));
    auto init = plugin->initialize(settings(), nullptr);
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(init) << init.error();
    return plugin;
  }

  std::string installed() { return testing::snapshot_tree(dir_ / "inst/bin"); }

  testing::TempDir dir_;
  std::string old_snapshot_;
  static testing::TempDir* shared_;
  static testing::TestCertificates* certs_;
  static testing::KeyPair* keys_;
  static std::string* signature_;
  static std::string* new_snapshot_;
  static testing::TestServer* server_;
};
testing::TempDir* UpdaterPluginTest::shared_ = nullptr;
testing::TestCertificates* UpdaterPluginTest::certs_ = nullptr;
testing::KeyPair* UpdaterPluginTest::keys_ = nullptr;
std::string* UpdaterPluginTest::signature_ = nullptr;
std::string* UpdaterPluginTest::new_snapshot_ = nullptr;
testing::TestServer* UpdaterPluginTest::server_ = nullptr;

TEST_F(UpdaterPluginTest, InitialisationAndUnknownCommands) {
  auto plugin = make_updater_plugin(environment());
  EXPECT_EQ(plugin->name(), "updater");
  EXPECT_EQ(Call(*plugin, "check").get().body, "the updater is not initialised");
  // A null settings value and an unknown key both fail initialize, and the same plugin accepts
  // valid settings afterwards.
  EXPECT_EQ(plugin->initialize(nullptr, nullptr).error(), "invalid updater settings: the plugin has no settings");
  json unknown = settings();
  unknown["endpoint"] = true;
  EXPECT_EQ(plugin->initialize(unknown, nullptr).error(), "invalid updater settings: unknown key `endpoint`");
  ASSERT_TRUE(plugin->initialize(settings(), nullptr));
  // Commands the plugin does not handle, even ones close to its own, return false from handle.
  EXPECT_FALSE(Call(*plugin, "restart").known());
  EXPECT_FALSE(Call(*plugin, "check_and_install").known());
}

TEST_F(UpdaterPluginTest, CheckDownloadThenInstall) {
  auto plugin = ready_plugin();
  // A download before any check, and an install before any download, are refused with their own
  // texts.
  EXPECT_EQ(Call(*plugin, "download").get().body, "no update to download: check for one first");
  auto check = Call(*plugin, "check").get();
  ASSERT_TRUE(check.ok) << check.body;
  EXPECT_EQ(json::parse(check.body), (json{{"available", true},
                                           {"currentVersion", "0.6.0"},
                                           {"version", "0.7.0"},
                                           {"date", "2025-05-01T12:00:00Z"},
                                           {"notes", "Faster printing"}}));
  EXPECT_EQ(Call(*plugin, "install").get().body, "no downloaded update to install: download one first");

  auto channel = std::make_shared<RecordingChannel>();
  auto download = Call(*plugin, "download", {{"onEvent", "__CHANNEL__:7"}}, channel).get();
  ASSERT_TRUE(download.ok) << download.body;
  EXPECT_EQ(download.body, "null");
  EXPECT_EQ(installed(), old_snapshot_);  // downloading installs nothing

  const auto size = fs::file_size(shared_->path() + "/www/tamvo-0.7.0.tar.gz");
  auto messages = channel->messages();
  // At least started, one progress message and finished.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(), (json{{"event", "started"}, {"contentLength", size}}));
  EXPECT_EQ(messages.back(), (json{{"event", "finished"}}));
  // The last progress message carries the full size, whether a 64 KiB step or the flush in
  // finished sent it.
  EXPECT_EQ(messages[messages.size() - 2], (json{{"event", "progress"}, {"downloaded", size}, {"contentLength", size}}));
  // Every message between the first and last is progress, with counts growing from one message to
  // the next.
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    EXPECT_EQ(messages[i]["event"], "progress");
    if (i > 1) {
      EXPECT_GT(messages[i]["downloaded"], messages[i - 1]["downloaded"]);
    }
  }

  auto install = Call(*plugin, "install").get();
  ASSERT_TRUE(install.ok) << install.body;
  EXPECT_EQ(installed(), *new_snapshot_);
  // A successful install drops the kept download, so a second install finds none.
  EXPECT_EQ(Call(*plugin, "install").get().body, "no downloaded update to install: download one first");
}

TEST_F(UpdaterPluginTest, SameVersionIsNoUpdate) {
  write_manifest("v0.6.0");
  auto plugin = ready_plugin();
  auto check = Call(*plugin, "check").get();
  ASSERT_TRUE(check.ok) << check.body;
  EXPECT_EQ(json::parse(check.body)["available"], false);
  EXPECT_EQ(json::parse(check.body)["version"], "0.6.0");
  // No offer was kept, so download_and_install fails as if no check had run.
  EXPECT_EQ(Call(*plugin, "download_and_install").get().body, "no update to download: check for one first");
  EXPECT_EQ(installed(), old_snapshot_);
}

TEST_F(UpdaterPluginTest, ProgressChannelArgument) {
  auto plugin = ready_plugin();
  ASSERT_TRUE(Call(*plugin, "check").get().ok);
  const std::string p = "invalid args `onEvent` for command `download_and_install`: ";
  // A non-string onEvent is a type error; a string naming no channel of the page is a value error.
  EXPECT_EQ(Call(*plugin, "download_and_install", {{"onEvent", 5}}).get().body,
            p + "invalid type: integer `5`, expected a string");
  EXPECT_EQ(Call(*plugin, "download_and_install", {{"onEvent", "__CHANNEL__:8"}}).get().body,
            p + "invalid value: string \"__CHANNEL__:8\", expected a channel of the page");
  // Without a channel the call runs, reporting to no one.
  auto done = Call(*plugin, "download_and_install", {{"onEvent", nullptr}}).get();
  ASSERT_TRUE(done.ok) << done.body;
  EXPECT_EQ(installed(), *new_snapshot_);
}

TEST_F(UpdaterPluginTest, OneDownloadOrInstallAtATime) {
  std::mutex mu;
  std::condition_variable cv;
  bool reached = false, release = false;
  // The hook runs on the plugin's task at each install step. At "staged" it signals the test and
  // blocks until release, keeping the busy mark set.
  auto plugin = ready_plugin([&](std::string_view step) {
    if (step != "staged") return;
    std::unique_lock lock(mu);
    reached = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  ASSERT_TRUE(Call(*plugin, "check").get().ok);
  // Not waited on yet: its answer can only come after release.
  Call running(*plugin, "download_and_install");
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return reached; });
  }
  // While the first call is blocked, download and install are refused but check still answers.
  EXPECT_EQ(Call(*plugin, "download").get().body, "an update is already being downloaded or installed");
  EXPECT_EQ(Call(*plugin, "install").get().body, "an update is already being downloaded or installed");
  EXPECT_TRUE(Call(*plugin, "check").get().ok);  // checking never waits
  {
    std::lock_guard lock(mu);
    release = true;
  }
  // Notified after the lock is dropped; the hook's wait rechecks release under the lock.
  cv.notify_all();
  auto done = running.get();
  ASSERT_TRUE(done.ok) << done.body;
  EXPECT_EQ(installed(), *new_snapshot_);
}

// The files of `dir` that this process holds open, the unnamed temporary ones included.
std::vector<std::string> open_files_in(const std::string& dir) {
  std::vector<std::string> out;
  // Each /proc/self/fd entry links to an open file; entries whose link cannot be read are skipped.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(entry.path(), error).string();
    // The trailing "/" keeps a sibling folder whose name merely starts the same from matching.
    if (!error && target.starts_with(dir + "/")) out.push_back(target);
  }
  return out;
}

TEST_F(UpdaterPluginTest, ASlowOrEndlessDownloadEndsAndTheNextOneWorks) {
  // The shipped limits (1 KiB/s over 30 s, 30 minutes) are shortened here so that the
  // test takes seconds; download_pace_test checks the shipped ones against a clock.
  struct Case {
    std::string archive;
    PaceLimits limits;
    std::string why;
    std::chrono::seconds within;
  };
  // Both cases set a floor of 1024 bytes a second measured over 2 seconds. The first expects that
  // floor to end the download, and the second a 3-second total limit, each within 6 seconds.
  const Case cases[] = {
      {"slow/2/tamvo-0.7.0.tar.gz", {1024, std::chrono::seconds(2), std::chrono::seconds(60)},
       "the download was slower than 1024 bytes a second over 2 seconds", std::chrono::seconds(6)},
      {"slow/8192/padding.bin", {1024, std::chrono::seconds(2), std::chrono::seconds(3)},
       "the download did not finish within 3 seconds", std::chrono::seconds(6)},
  };
  testing::write_file(shared_->path() + "/www/padding.bin", std::string(256 * 1024, 'p'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    auto env = environment();
    env.http.download_pace = c.limits;
    auto plugin = make_updater_plugin(env);
    ASSERT_TRUE(plugin->initialize(settings(), nullptr));
    write_manifest("0.7.0", c.archive);
    ASSERT_TRUE(Call(*plugin, "check").get().ok);

    const auto start = std::chrono::steady_clock::now();
    // Waits 10 seconds beyond the bound, so a late answer still arrives and the elapsed-time check
    // reports it.
    auto failed = Call(*plugin, "download").get(c.within + std::chrono::seconds(10));
    EXPECT_LE(std::chrono::steady_clock::now() - start, c.within);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.body, "cannot download " + server_->url(c.archive) + ": " + c.why);
    // After the failure, no file under dir_, the temporary download included, is still held open.
    EXPECT_EQ(open_files_in(dir_.path()), std::vector<std::string>{});
    EXPECT_EQ(installed(), old_snapshot_);

    // Nothing is left busy: the next check and download work.
    write_manifest("0.7.0");
    ASSERT_TRUE(Call(*plugin, "check").get().ok);
    auto again = Call(*plugin, "download").get();
    EXPECT_TRUE(again.ok) << again.body;
  }
}

TEST_F(UpdaterPluginTest, AFailedInstallKeepsTheVerifiedDownload) {
  auto plugin = ready_plugin();
  ASSERT_TRUE(Call(*plugin, "check").get().ok);
  ASSERT_TRUE(Call(*plugin, "download").get().ok);
  int held = open((dir_ / "inst").c_str(), O_RDONLY | O_DIRECTORY);
  // An exclusive flock on the parent of the install folder makes the installer report another
  // install in progress.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_EQ(Call(*plugin, "install").get().body, "cannot install the update: another update is being installed");
  close(held);
  // The failed install leaves the old tree and keeps the verified download, so the retry after
  // close needs no new download.
  EXPECT_EQ(installed(), old_snapshot_);
  auto again = Call(*plugin, "install").get();
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(installed(), *new_snapshot_);
}

TEST(ProgramsUpdaterPlugin, InitialisesWithTheProgramsOwnSettings) {
  // The build's generated plugin settings, which hold exactly the updater entry.
  auto settings = config::generated::plugin_settings();
  ASSERT_EQ(settings.size(), 1u);
  auto plugin = make_updater_plugin();
  // No environment is given, so it is built from the running test binary's folder and the build's
  // version.
  auto init = plugin->initialize(settings.at("updater"), nullptr);
  ASSERT_TRUE(init) << init.error();
  // The only endpoint is the build's manifest URL.
  EXPECT_EQ(settings.at("updater")["endpoints"], json::array({std::string(config::UPDATE_MANIFEST_URL)}));
}

}  // namespace
}  // namespace tamvo::updater
