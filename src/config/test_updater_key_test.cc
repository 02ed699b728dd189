// The updater's public key: the product's in a release build, the build's own
// test key in a test build, whose secret half stays in the build folder.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>


#include "config/app_context.h"
#include "config/host_settings.h"
#include "config/read_file_test_util.h"

namespace tamvo::config {
namespace {

using testing::read_file;

std::string base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = encoded;
  g_free(encoded);
  return out;
}

std::string configured_pubkey() {
  const nlohmann::json app = nlohmann::json::parse(read_file(std::string(TAMVO_CONFIG_DIR) + "/app.json"));
  return app["plugins"]["updater"]["pubkey"].get<std::string>();
}

std::string embedded_pubkey() {
  static const AppContext context = build_app_context(PageAssets{});
  return context.config.plugins.at("updater")["pubkey"].get<std::string>();
}

TEST(TestUpdaterKey, ReleaseBuildChecksAgainstTheConfiguredKey) {
  if (kTestBuild) GTEST_SKIP() << "a test build";
  EXPECT_EQ(embedded_pubkey(), configured_pubkey());
}

TEST(TestUpdaterKey, TestBuildChecksAgainstItsOwnKey) {
  if (!kTestBuild) GTEST_SKIP() << "a release build";
  const std::string dir = TAMVO_TEST_UPDATER_KEY_DIR;
  const std::string public_file = read_file(dir + "/updater.pub");
  ASSERT_EQ(public_file.rfind("untrusted comment: minisign public key ", 0), 0u) << public_file;
  EXPECT_EQ(embedded_pubkey(), base64(public_file));
  EXPECT_EQ(embedded_pubkey().size(), 152u);
  EXPECT_NE(embedded_pubkey(), configured_pubkey());

  // The secret half is the owner's alone, and has no password for the tests to type.
  struct stat st {};
  ASSERT_EQ(stat((dir + "/updater.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string secret = read_file(dir + "/updater.key");
  const std::string key_line = secret.substr(secret.find('\n') + 1);
  gsize length = 0;
  guchar* decoded = g_base64_decode(key_line.c_str(), &length);
  const std::string key(reinterpret_cast<const char*>(decoded), length);
  g_free(decoded);
  ASSERT_GE(key.size(), 4u);
  EXPECT_EQ(key.substr(0, 2), "Ed");                   // signature algorithm
  EXPECT_EQ(key.substr(2, 2), std::string("\0\0", 2));  // key derivation: none, so no password
}

}  // namespace
}  // namespace tamvo::config
