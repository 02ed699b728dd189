/*
 * Checks parse_manifest on both manifest forms and on malformed manifests, matching each exact
 * error text, and also covers is_rfc3339_date_time, is_update and current_target. The fixture
 * makes one key pair per suite and signs a small archive file in the prehashed form. Every valid
 * entry reuses the base64 of that one signature. Only parsing is tested here, not verification.
 */
#include "platform/updater/manifest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/updater/base64.h"
#include "platform/updater/test_util.h"

namespace tamvo::updater {
namespace {

using nlohmann::json;

// Dereferences without a check, so callers pass only valid version text.
config::Semver v(const char* text) { return *config::parse_semver(text); }

class ManifestTest : public ::testing::Test {
 protected:
  // Suite setup is static, so the directory and signature live behind static pointers made once
  // here; TearDownTestSuite deletes them.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    auto keys = testing::make_key_pair(dir_->path());
    testing::write_file(dir_->path() + "/archive", "archive");
    // Passing false requests the prehashed form, which the first test expects to read back as
    // SignatureAlgorithm::Prehashed.
    signature_ = new std::string(encode_base64(testing::sign_file(keys, dir_->path() + "/archive", false)));
  }
  static void TearDownTestSuite() {
    delete signature_;
    delete dir_;
  }
  // One platform entry carrying the suite's signature; the URL can vary so tests can tell entries
  // apart.
  static json entry(const std::string& url = "https://web.morlo.test/downloads/tamvo-0.7.0.tar.gz") {
    return {{"url", url}, {"signature", *signature_}};
  }
  static testing::TempDir* dir_;
  static std::string* signature_;
};
testing::TempDir* ManifestTest::dir_ = nullptr;
std::string* ManifestTest::signature_ = nullptr;

TEST_F(ManifestTest, PerPlatformAndTopLevelForms) {
  json per_platform = {{"version", "v0.7.0"},
                       {"notes", "Faster printing"},
                       {"pub_date", "2025-05-01T12:00:00Z"},
                       {"platforms", {{"darwin-x86_64", entry("https://x.test/mac")}, {"linux-x86_64", entry()}}}};
  // Two platforms share one manifest and each target gets its own URL; the leading 'v' of "v0.7.0"
  // is stripped.
  auto m = parse_manifest(per_platform.dump(), "linux-x86_64");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, v("0.7.0"));
  EXPECT_EQ(m->notes, "Faster printing");
  EXPECT_EQ(m->pub_date, "2025-05-01T12:00:00Z");
  EXPECT_EQ(m->url, "https://web.morlo.test/downloads/tamvo-0.7.0.tar.gz");
  EXPECT_EQ(m->signature.algorithm, SignatureAlgorithm::Prehashed);
  EXPECT_EQ(parse_manifest(per_platform.dump(), "darwin-x86_64")->url, "https://x.test/mac");

  // Top-level form: the entry object itself gains the version. A null notes member and an absent
  // pub_date both come back empty, and pre_release holds "beta.2" without the build metadata.
  json top = entry();
  top["version"] = "1.0.0-beta.2+build.7";
  top["notes"] = nullptr;
  m = parse_manifest(top.dump(), "linux-x86_64");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version.pre_release, "beta.2");
  EXPECT_FALSE(m->notes);
  EXPECT_FALSE(m->pub_date);
}

TEST_F(ManifestTest, MalformedManifestsSayWhatIsWrong) {
  const std::string p = "invalid update manifest: ";
  // Copies the base, replaces one member and serialises the result, so each case differs from a
  // valid manifest in one place.
  auto with = [](json base, const std::string& key, json value) {
    base[key] = std::move(value);
    return base.dump();
  };
  json good = {{"version", "0.7.0"}, {"platforms", {{"linux-x86_64", entry()}}}};
  json no_url = entry();
  no_url.erase("url");
  json no_sig = entry();
  no_sig.erase("signature");
  // Each case pairs manifest text with its exact error. Parsing stops at the first problem, so the
  // check order in parse_manifest decides the message. Only the two no-entry messages lack the
  // common prefix, and the last case, in top-level form, names `signature` with no path before it.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"version\": ", p + "the manifest is not JSON"},
      {"", p + "the manifest is not JSON"},
      {"<html>404</html>", p + "the manifest is not JSON"},
      {"[1]", p + "the manifest must be a JSON object"},
      {json{{"platforms", good["platforms"]}}.dump(), p + "`version` is missing"},
      {with(good, "version", 7), p + "`version` must be a text"},
      {with(good, "version", "seven"), p + "`version` is not a semantic version: invalid semantic version \"seven\": "
                                           "unexpected character 's' where the major version number should start"},
      {with(good, "version", "vv1.0.0"), p + "`version` is not a semantic version: invalid semantic version \"v1.0.0\": "
                                             "unexpected character 'v' where the major version number should start"},
      {with(good, "notes", json::array()), p + "`notes` must be a text"},
      {with(good, "pub_date", "yesterday"), p + "`pub_date` is not an RFC 3339 date-time: \"yesterday\""},
      {with(good, "platforms", "linux"), p + "`platforms` must be an object"},
      {with(good, "platforms", {{"darwin-x86_64", entry()}}), "the update manifest has no entry for this platform (linux-x86_64)"},
      {json{{"version", "0.7.0"}}.dump(), "the update manifest has no entry for this platform (linux-x86_64)"},
      {with(good, "platforms", {{"linux-x86_64", "x"}}), p + "`platforms.linux-x86_64` must be an object"},
      {with(good, "platforms", {{"linux-x86_64", no_url}}), p + "`platforms.linux-x86_64.url` is missing"},
      {with(good, "platforms", {{"linux-x86_64", no_sig}}), p + "`platforms.linux-x86_64.signature` is missing"},
      {with(good, "platforms", {{"linux-x86_64", {{"url", 1}, {"signature", "x"}}}}),
       p + "`platforms.linux-x86_64.url` must be a text"},
      {with(good, "platforms", {{"linux-x86_64", {{"url", "https://a.test/"}, {"signature", "%%"}}}}),
       p + "`platforms.linux-x86_64.signature` is not base64"},
      {with(good, "platforms", {{"linux-x86_64", {{"url", "https://a.test/"}, {"signature", encode_base64("junk")}}}}),
       p + "`platforms.linux-x86_64.signature`: invalid Minisign signature: expected four lines"},
      {json{{"version", "0.7.0"}, {"url", "https://a.test/"}}.dump(), p + "`signature` is missing"},
  };
  // Every case must fail for the target linux-x86_64.
  for (const auto& [text, error] : cases) {
    auto m = parse_manifest(text, "linux-x86_64");
    ASSERT_FALSE(m) << text;
    EXPECT_EQ(m.error(), error) << text;
  }
}

TEST(Rfc3339, DateTimes) {
  // Accepted: lower-case t and z, a space separator, a leap second on 29 February 2024, and a
  // fraction with a half-hour negative offset.
  for (const char* ok : {"2025-05-01T12:00:00Z", "2025-05-01t12:00:00z", "2025-05-01 12:00:00+02:00",
                         "2024-02-29T23:59:60.123456-11:30", "1999-12-31T00:00:00.0Z"}) {
    EXPECT_TRUE(is_rfc3339_date_time(ok)) << ok;
  }
  // Rejected: no offset, month 13, 29 February 2025, 31 April, hour 24, minute 60, a bare dot, a
  // one-digit offset hour, trailing text, offset hour 24 and slash separators.
  for (const char* bad : {"", "2025-05-01", "2025-05-01T12:00:00", "2025-13-01T12:00:00Z", "2025-02-29T12:00:00Z",
                          "2025-04-31T12:00:00Z", "2025-05-01T24:00:00Z", "2025-05-01T12:60:00Z",
                          "2025-05-01T12:00:00.Z", "2025-05-01T12:00:00+2:00", "2025-05-01T12:00:00+02:00x",
                          "2025-05-01T12:00:00+24:00", "2025/05/01T12:00:00Z"}) {
    EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
  }
}

TEST(IsUpdate, ComparesByPrecedence) {
  struct Case {
    const char* running;
    const char* offered;
    bool downgrades;
    bool update;
  };
  // Build metadata alone gives no update. A pre-release of the running version ranks below it, so
  // it counts only as a downgrade. "0.10.0" above "0.6.0" shows the ordering is numeric, not
  // textual.
  const Case cases[] = {
      {"0.6.0", "0.7.0", false, true},       {"0.6.0", "0.6.1", false, true},
      {"0.6.0", "1.0.0", false, true},       {"0.6.0", "0.6.0", false, false},
      {"0.6.0", "0.6.0", true, false},       {"0.6.0", "0.5.9", false, false},
      {"0.6.0", "0.5.9", true, true},        {"0.6.0", "0.6.0+build.2", false, false},
      {"0.6.0", "0.7.0-beta.1", false, true}, {"0.6.0", "0.6.0-rc.1", false, false},
      {"0.6.0", "0.6.0-rc.1", true, true},   {"0.6.0", "0.10.0", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_update(v(c.running), v(c.offered), c.downgrades), c.update)
        << c.running << " -> " << c.offered << (c.downgrades ? " (downgrades)" : "");
  }
  // This expectation holds only when the tests are built for Linux on x86-64.
  EXPECT_EQ(current_target(), "linux-x86_64");
}

}  // namespace
}  // namespace tamvo::updater
