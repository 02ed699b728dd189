// Runs the generator as the build does, on configurations written by the test.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/gen/window_emit.h"

namespace tamvo::config::gen {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Unlike the generator's read_file, this never throws: a missing file gives an empty text, so the
// find checks fail instead of aborting the test.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a fresh temporary folder and a copy of the checked-in app.json, which it may edit
// before generating.
class ConfigGenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_mkdtemp replaces the XXXXXX in place, so after the call tmpl holds the created folder's
    // path.
    char tmpl[] = "/tmp/tamvo-config-gen-XXXXXX";
    ASSERT_TRUE(g_mkdtemp(tmpl));
    dir_ = tmpl;
    config_ = json::parse(read_file(fs::path(TAMVO_CONFIG_DIR) / "app.json"));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the generator on `config_`; returns its exit status and fills `errors_`.
  int generate(std::vector<std::string> extra = {}) {
    // The edited configuration is written on every call, so the generator reads it from a file as
    // the build does. The temporary ofstream is flushed and closed at the end of the statement.
    std::ofstream(dir_ / "app.json") << config_.dump(2);
    std::vector<std::string> args = {TAMVO_CONFIG_GEN, "--config", (dir_ / "app.json").string(), "--page-api"};
    for (const char* f : {"core.js", "global_shortcut.js", "process.js", "updater.js"})
      args.push_back(std::string(TAMVO_PAGE_API_DIR) + "/" + f);
    // The extra options go after the four scripts. The --page-api loop stops at the first token
    // starting with "--", so an extra list must begin with an option. Otherwise its first entry
    // would be taken as a fifth script and rejected.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("--out-dir");
    args.push_back((dir_ / "out").string());
    std::vector<char*> argv;
    // g_spawn_sync takes mutable gchar pointers, hence a.data(). The args strings outlive argv,
    // because both live until generate returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    // Without G_SPAWN_SEARCH_PATH the first argument is used as the program's path. The
    // generator's stdout is discarded, and its stderr, where it reports faults, is captured in
    // err.
    bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                            &err, &status, &error);
    EXPECT_TRUE(ran) << (error ? error->message : "");
    g_clear_error(&error);
    errors_ = err ? err : "";
    g_free(err);
    // A generator killed by a signal yields -1, which never equals the 0 or 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
  json config_;
  std::string errors_;
};

// A release build must name no test host anywhere in hosts.h and must mark TEST_BUILD false.
TEST_F(ConfigGenTest, WritesTheThreeFilesForTheReleaseConfiguration) {
  ASSERT_EQ(generate(), 0) << errors_;
  std::string hosts = read_file(dir_ / "out" / "hosts.h");
  EXPECT_NE(hosts.find("WEB_APP_ORIGIN = \"https://web.morlo.app\";"), std::string::npos);
  EXPECT_NE(hosts.find("TEST_BUILD = false;"), std::string::npos);
  EXPECT_EQ(hosts.find(".test"), std::string::npos);
  EXPECT_NE(read_file(dir_ / "out" / "config.cc").find("plugins.emplace(\"updater\""), std::string::npos);
  EXPECT_NE(read_file(dir_ / "out" / "config.h").find("PRODUCT_NAME = \"tamvo\";"), std::string::npos);
}

TEST_F(ConfigGenTest, RefusesAFaultyConfigurationNamingThePlace) {
  struct Case {
    const char* pointer;
    json value;
    const char* error;
  };
  // Each case sets one value through a JSON pointer. error is a substring of the expected message,
  // which names the key path after the file name.
  const Case cases[] = {
      {"/app/windows/0/minWidth", "wide", "app.windows[0]: invalid type for field `minWidth`: string \"wide\""},
      {"/app/windows/0/MinWidth", 900, "app.windows[0]: unknown field `MinWidth`"},
      {"/build/frontendUrl", "index.html", "build.frontendUrl: "},
      {"/package/version", "0.6", "package.version: invalid semantic version \"0.6\""},
      {"/version", "six", "version: invalid semantic version"},
      {"/userAgent", "UA ${NOT_A_SETTING}", "userAgent: unknown placeholder ${NOT_A_SETTING}"},
      {"/hosts/WEB_APP_ORIGIN", "https://web.morlo.app/", "hosts: WEB_APP_ORIGIN must be"},
      {"/bundle/unknownKey", true, "bundle: unknown key \"unknownKey\""},
      {"/app/security/pattern", "isolation", "\"pattern\" must be \"plain\""},
  };
  const json original = config_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    // Restoring the original each time keeps a single fault per run; a fault left over from an
    // earlier case could otherwise be reported first.
    config_ = original;
    // Assigning through a json_pointer creates missing keys, which is how the unknown keys
    // MinWidth and unknownKey get added.
    config_[json::json_pointer(c.pointer)] = c.value;
    EXPECT_EQ(generate(), 1);
    EXPECT_NE(errors_.find(c.error), std::string::npos) << errors_;
  }
}

// parse_options rejects each of these option combinations before any file is read.
TEST_F(ConfigGenTest, ATestBuildNeedsItsCertificateAndUpdaterKey) {
  const std::string hosts = std::string(TAMVO_CONFIG_DIR) + "/test-hosts.json";
  EXPECT_EQ(generate({"--hosts", hosts}), 1);
  EXPECT_NE(errors_.find("needs --tls-ca, --tls-server and --updater-pubkey"), std::string::npos) << errors_;
  EXPECT_EQ(generate({"--hosts", hosts, "--tls-ca", "/dev/null", "--tls-server", "/dev/null"}), 1);
  EXPECT_NE(errors_.find("needs --tls-ca, --tls-server and --updater-pubkey"), std::string::npos) << errors_;
  EXPECT_EQ(generate({"--tls-ca", "/dev/null", "--tls-server", "/dev/null"}), 1);
  EXPECT_NE(errors_.find("a test certificate belongs to a test build"), std::string::npos) << errors_;
  EXPECT_EQ(generate({"--updater-pubkey", "/dev/null"}), 1);
  EXPECT_NE(errors_.find("a test updater key belongs to a test build"), std::string::npos) << errors_;
}

TEST_F(ConfigGenTest, ATestBuildTakesItsUpdaterKeyFromTheKeyFile) {
  const std::string key_file = (dir_ / "updater.pub").string();
  const std::string key_text =
      "untrusted comment: minisign public key 642BBC651A8ED54C\n"
      "RWRM1Y4aZbwrZDRq26IHxfVidiFIdrHWR9/eLDw11gktwuD85UrL8YnI\n";
  std::ofstream(key_file) << key_text;
  std::ofstream(dir_ / "cert.pem") << "test certificate";
  const std::vector<std::string> test_build = {"--hosts", std::string(TAMVO_CONFIG_DIR) + "/test-hosts.json",
                                               "--tls-ca", (dir_ / "cert.pem").string(),
                                               "--tls-server", (dir_ / "cert.pem").string(),
                                               "--updater-pubkey", key_file};
  // The product's key is replaced with a marker text, so the test can show it no longer appears in
  // config.cc.
  config_["plugins"]["updater"]["pubkey"] = "the product's key";
  ASSERT_EQ(generate(test_build), 0) << errors_;
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(key_text.data()), key_text.size());
  const std::string expected = encoded;
  g_free(encoded);
  const std::string code = read_file(dir_ / "out" / "config.cc");
  // Checks a prefix of the expected base64 of the whole key file, comment line included.
  EXPECT_NE(code.find(expected.substr(0, 90)), std::string::npos) << code;
  EXPECT_EQ(code.find("the product's key"), std::string::npos);

  // Each of these breaks one of updater_pubkey_of_file's rules: the comment prefix, the
  // 57-character key line, or the decoded algorithm bytes.
  const std::string bad_keys[] = {
      "",
      "RWRM1Y4aZbwrZDRq26IHxfVidiFIdrHWR9/eLDw11gktwuD85UrL8YnI\n",
      "untrusted comment: minisign public key 642BBC651A8ED54C\nRWRM1Y4aZbwrZDRq26IHxfVidiFIdrHWR9\n",
      "untrusted comment: minisign public key 642BBC651A8ED54C\nAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n",
      "untrusted comment: minisign secret key\nRWQAAEIyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n",
  };
  for (const std::string& bad : bad_keys) {
    SCOPED_TRACE(bad);
    std::ofstream(key_file, std::ios::trunc) << bad;
    EXPECT_EQ(generate(test_build), 1);
    EXPECT_NE(errors_.find("updater.pub: not a Minisign public-key file"), std::string::npos) << errors_;
  }
  // The valid key file is restored, so the only fault left is the missing "pubkey".
  std::ofstream(key_file, std::ios::trunc) << key_text;
  config_["plugins"]["updater"].erase("pubkey");
  EXPECT_EQ(generate(test_build), 1);
  EXPECT_NE(errors_.find("a test build needs the updater's settings with a \"pubkey\""), std::string::npos) << errors_;
}

// The emitter writes members in its own fixed order, not the input's. It accepts "min-width" and
// an upper-case style, writes a null theme as std::nullopt, and reads "#0102037f" as Color{1, 2,
// 3, 127} (0x7f is 127).
TEST(WindowEmit, WritesOnlyTheGivenKeysWithTheirTypes) {
  json given = json::parse(R"({
    "label": "side", "min-width": 10.5, "titleBarStyle": "TRANSPARENT", "backgroundColor": "#0102037f",
    "preventOverflow": {"width": 1, "height": 2}, "theme": null, "dataStoreIdentifier": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16],
    "proxyUrl": "http://127.0.0.1:8080/", "windowEffects": {"radius": 4}
  })");
  Expected<WindowSettings> s = read_window_settings(given);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(cpp_window_assignments(*s, given, "w"),
            "  w.label = std::string(\"side\");\n"
            "  w.min_width = 10.5;\n"
            "  w.prevent_overflow = PreventOverflow{true, LogicalSize{1.0, 2.0}};\n"
            "  w.theme = std::nullopt;\n"
            "  w.title_bar_style = TitleBarStyle::Transparent;\n"
            "  w.window_effects = nlohmann::json::object({{\"radius\", nlohmann::json(std::uint64_t{4u})}});\n"
            "  w.proxy_url = ParsedUrl{\"http://127.0.0.1:8080/\", \"http\", true, \"127.0.0.1\", std::optional<int>(8080)};\n"
            "  w.background_color = Color{1, 2, 3, 127};\n"
            "  w.data_store_identifier = std::array<std::uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};\n");
}

}  // namespace
}  // namespace tamvo::config::gen
