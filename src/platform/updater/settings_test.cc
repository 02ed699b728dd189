/*
 * Tests read_updater_settings against a valid base entry and against variants of it made by
 * replacing one key. One temporary directory and key pair are made once for the whole suite and
 * shared by every test through static pointers; program_entry builds the base entry from that key.
 * The tests cover defaults, every key set at once, the exact error text for each kind of bad
 * input, and when the TLS switches are accepted.
 */
#include "platform/updater/settings.h"

#include <gtest/gtest.h>

#include "platform/updater/base64.h"
#include "platform/updater/test_util.h"

namespace tamvo::updater {
namespace {

using nlohmann::json;

class SettingsTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The key pair is written under the temporary
  // directory, so the directory is made first.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    keys_ = new testing::KeyPair(testing::make_key_pair(dir_->path()));
  }
  // Deletes in the reverse order of creation, the keys before the directory they live in.
  static void TearDownTestSuite() {
    delete keys_;
    delete dir_;
  }
  // The program's own entry: one endpoint, the key as base64 of the .pub file, passive.
  static json program_entry() {
    return {{"endpoints", {"https://web.morlo.test/downloads/update.json"}},
            {"pubkey", encode_base64(keys_->public_key_text())},
            {"windows", {{"installMode", "passive"}}}};
  }
  // Takes `base` by value and returns the changed copy, so a case can add or overwrite a key
  // without touching the entry it started from.
  static json with(json base, const std::string& key, json value) {
    base[key] = std::move(value);
    return base;
  }
  static testing::TempDir* dir_;
  static testing::KeyPair* keys_;
};
testing::TempDir* SettingsTest::dir_ = nullptr;
testing::KeyPair* SettingsTest::keys_ = nullptr;

TEST_F(SettingsTest, ReadsTheProgramsEntryWithDefaults) {
  // Passes false because the plain entry needs no TLS switch, so it must read even in a build that
  // refuses them.
  auto s = read_updater_settings(program_entry(), false);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->endpoints, std::vector<std::string>{"https://web.morlo.test/downloads/update.json"});
  // The base64-wrapped key text must yield the same key bytes as the bare key line.
  EXPECT_EQ(s->pubkey.key, parse_public_key(keys_->public_key_line())->key);
  EXPECT_EQ(s->install_mode, InstallMode::Passive);
  EXPECT_TRUE(s->installer_args.empty());
  EXPECT_FALSE(s->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(s->dangerous_accept_invalid_certs);
  EXPECT_FALSE(s->dangerous_accept_invalid_hostnames);
  EXPECT_FALSE(s->require_signed_version);
  EXPECT_FALSE(s->allow_downgrades);
}

TEST_F(SettingsTest, ReadsEveryKey) {
  json all = program_entry();
  all["endpoints"] = {"http://a.test/u.json", "https://b.test/u.json"};
  // Uses the bare key line, unlike the base64 text in program_entry, which shows both forms are
  // accepted.
  all["pubkey"] = keys_->public_key_line();
  all["windows"] = {{"installMode", "quiet"}, {"installerArgs", {"/S", "/D=x"}}};
  for (const char* flag : {"dangerousInsecureTransportProtocol", "dangerousAcceptInvalidCerts",
                           "dangerousAcceptInvalidHostnames", "requireSignedVersion", "allowDowngrades"}) {
    all[flag] = true;
  }
  // Passes true because the two TLS switches are set here. The http endpoint passes only because
  // dangerousInsecureTransportProtocol is also on.
  auto s = read_updater_settings(all, true);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->endpoints.size(), 2u);
  EXPECT_EQ(s->install_mode, InstallMode::Quiet);
  EXPECT_EQ(s->installer_args, (std::vector<std::string>{"/S", "/D=x"}));
  EXPECT_TRUE(s->dangerous_insecure_transport_protocol && s->dangerous_accept_invalid_certs &&
              s->dangerous_accept_invalid_hostnames && s->require_signed_version && s->allow_downgrades);
  // basicUi is the one mode not checked above, so it gets its own small read.
  auto basic = read_updater_settings(with(program_entry(), "windows", {{"installMode", "basicUi"}}), false);
  ASSERT_TRUE(basic);
  EXPECT_EQ(basic->install_mode, InstallMode::BasicUi);
}

TEST_F(SettingsTest, ErrorsNameTheKey) {
  const std::string p = "invalid updater settings: ";
  json no_endpoints = program_entry();
  no_endpoints.erase("endpoints");
  json no_key = program_entry();
  no_key.erase("pubkey");
  // Each case pairs an input with the exact message expected. Dropping a single key from an
  // otherwise valid entry isolates the one check under test.
  const std::pair<json, std::string> cases[] = {
      {json(), p + "the plugin has no settings"},
      {json::array(), p + "the settings must be an object"},
      {with(program_entry(), "endpoint", json::array()), p + "unknown key `endpoint`"},
      {with(program_entry(), "windows", {{"installMode", "passive"}, {"silent", true}}), p + "unknown key `windows.silent`"},
      {no_endpoints, p + "`endpoints` is missing"},
      {no_key, p + "`pubkey` is missing"},
      {with(program_entry(), "endpoints", "https://a.test/"), p + "`endpoints` must be an array of texts"},
      {with(program_entry(), "endpoints", {1}), p + "`endpoints` must be an array of texts"},
      {with(program_entry(), "endpoints", json::array()), p + "`endpoints` must name at least one URL"},
      {with(program_entry(), "endpoints", {"not a url"}), p + "`endpoints[0]` is not an absolute URL: \"not a url\""},
      {with(program_entry(), "endpoints", {"https://a.test/", "ftp://a.test/u.json"}),
       p + "`endpoints[1]` must be an https URL: \"ftp://a.test/u.json\""},
      {with(program_entry(), "endpoints", {"http://a.test/u.json"}),
       p + "`endpoints[0]` uses plain http, which is refused unless `dangerousInsecureTransportProtocol` is on"},
      {with(program_entry(), "pubkey", 5), p + "`pubkey` must be a text"},
      {with(program_entry(), "pubkey", "RWQ"), p + "`pubkey` is not a Minisign public key: invalid Minisign public key: wrong length"},
      {with(program_entry(), "windows", "passive"), p + "`windows` must be an object"},
      {with(program_entry(), "windows", {{"installMode", "silent"}}),
       p + "`windows.installMode` must be one of \"basicUi\", \"quiet\", \"passive\""},
      {with(program_entry(), "windows", {{"installerArgs", "/S"}}), p + "`windows.installerArgs` must be an array of texts"},
      {with(program_entry(), "allowDowngrades", "yes"), p + "`allowDowngrades` must be true or false"},
      {with(program_entry(), "requireSignedVersion", 1), p + "`requireSignedVersion` must be true or false"},
      {with(program_entry(), "dangerousInsecureTransportProtocol", nullptr),
       p + "`dangerousInsecureTransportProtocol` must be true or false"},
  };
  for (const auto& [settings, error] : cases) {
    // Passing true keeps the TLS refusal out of the way, so each case fails only for its own
    // reason.
    auto s = read_updater_settings(settings, true);
    ASSERT_FALSE(s) << settings.dump();
    EXPECT_EQ(s.error(), error);
  }
}

TEST_F(SettingsTest, TlsSwitchesOnlyWhereAllowed) {
  for (const char* flag : {"dangerousAcceptInvalidCerts", "dangerousAcceptInvalidHostnames"}) {
    // A switch set to true is refused when not allowed, and the message names the key.
    auto refused = read_updater_settings(with(program_entry(), flag, true), false);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("invalid updater settings: `" + std::string(flag) + "` is refused"))
        << refused.error();
    // A switch that is present but false is accepted even where switches are refused.
    EXPECT_TRUE(read_updater_settings(with(program_entry(), flag, false), false));
    EXPECT_TRUE(read_updater_settings(with(program_entry(), flag, true), true));
  }
  // Plain http is governed by its own flag, which stays allowed when allow_tls_switches is false.
  auto plain = with(program_entry(), "endpoints", {"http://a.test/u.json"});
  plain["dangerousInsecureTransportProtocol"] = true;
  EXPECT_TRUE(read_updater_settings(plain, false));
}

}  // namespace
}  // namespace tamvo::updater
