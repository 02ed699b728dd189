/*
 * Tests placeholder expansion, duplicate-key refusal and the host-setting rules. error_of turns a
 * thrown ConfigError into its message so each case can compare the text.
 */
#include "config/gen/config_reader.h"

#include <gtest/gtest.h>

namespace tamvo::config::gen {
namespace {

using nlohmann::json;

// Returns "" when nothing is thrown. Exceptions other than ConfigError pass through and fail the
// test.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const ConfigError& e) {
    return e.what();
  }
  return "";
}

TEST(ConfigReader, PlaceholdersExpandFromKnownNamesOnly) {
  const std::map<std::string, std::string> values = {{"A", "x"}, {"WEB_APP_ORIGIN", "https://web.example.test"}};
  EXPECT_EQ(expand_placeholders("no placeholder", values, "f"), "no placeholder");
  EXPECT_EQ(expand_placeholders("${A}", values, "f"), "x");
  // Adjacent placeholders expand one after the other, and the final "$" without "{" is kept as
  // literal text.
  EXPECT_EQ(expand_placeholders("(+${WEB_APP_ORIGIN}) ${A}${A}$", values, "f"), "(+https://web.example.test) xx$");
  EXPECT_EQ(error_of([&] { expand_placeholders("${B}", values, "app.json: build"); }),
            "app.json: build: unknown placeholder ${B}");
  // An unclosed "${" must throw, whatever the exact message.
  EXPECT_NE(error_of([&] { expand_placeholders("${A", values, "f"); }), "");

  json tree = json::parse(R"({"a": ["${A}", 1, {"b": "${A}/y"}], "c": true})");
  expand_placeholders_in(tree, values, "f");
  EXPECT_EQ(tree, json::parse(R"({"a": ["x", 1, {"b": "x/y"}], "c": true})"));
}

TEST(ConfigReader, RefusesAKeyGivenTwiceAnywhere) {
  // The same key "b" in separate objects, including objects inside one array, is allowed.
  EXPECT_NO_THROW(parse_strict_json(R"({"a": {"b": 1}, "c": [{"b": 2}, {"b": 3}]})", "f"));
  EXPECT_EQ(error_of([] { parse_strict_json(R"({"a": 1, "a": 2})", "app.json"); }),
            "app.json: the key \"a\" is given twice in one object");
  // A repeat inside an object nested in an array is still found, because the key sets are tracked
  // per open object.
  EXPECT_NE(error_of([] { parse_strict_json(R"({"a": [{"b": 1, "b": 1}]})", "f"); }), "");
  // Truncated text fails as a JSON syntax error.
  EXPECT_NE(error_of([] { parse_strict_json(R"({"a": )", "f"); }), "");
}

TEST(ConfigReader, HostSettingsMustHaveTheirForm) {
  const json good = {{"PRODUCT_DOMAIN", "morlo.app"},
                     {"WEB_APP_ORIGIN", "https://web.morlo.app"},
                     {"PUBLIC_SITE_DOMAIN", "tamvo.app"},
                     {"DEV_SERVER_URL", "http://localhost:3001/"}};
  HostSettings h = read_host_settings(good, "hosts");
  EXPECT_EQ(h.frontend_url(), "https://web.morlo.app/");
  EXPECT_EQ(h.update_manifest_url(), "https://web.morlo.app/downloads/update.json");

  // Each pair breaks one rule: the scheme, a trailing "/", a port, a host outside the domain, the
  // origin equal to the domain, a scheme in a domain, a path, a wrong port, https for the dev
  // server, a non-loopback host, or an extra path.
  const std::pair<const char*, const char*> bad[] = {
      {"WEB_APP_ORIGIN", "http://web.morlo.app"},   {"WEB_APP_ORIGIN", "https://web.morlo.app/"},
      {"WEB_APP_ORIGIN", "https://web.morlo.app:443"}, {"WEB_APP_ORIGIN", "https://web.other.app"},
      {"WEB_APP_ORIGIN", "https://morlo.app"},      {"PRODUCT_DOMAIN", "https://morlo.app"},
      {"PUBLIC_SITE_DOMAIN", "tamvo.app/"},         {"DEV_SERVER_URL", "http://localhost:3000/"},
      {"DEV_SERVER_URL", "https://localhost:3001/"}, {"DEV_SERVER_URL", "http://example.test:3001/"},
      {"DEV_SERVER_URL", "http://localhost:3001/app/"},
  };
  for (const auto& [key, value] : bad) {
    SCOPED_TRACE(std::string(key) + "=" + value);
    // Each case starts from the good settings and changes one key, so only that rule can fail.
    json hosts = good;
    hosts[key] = value;
    EXPECT_NE(error_of([&] { read_host_settings(hosts, "hosts"); }), "");
  }
  json extra = good;
  extra["OTHER"] = "x";
  EXPECT_EQ(error_of([&] { read_host_settings(extra, "hosts"); }), "hosts: unknown key \"OTHER\"");
  json missing = good;
  missing.erase("PRODUCT_DOMAIN");
  // A missing key is reported by the read itself, before finish looks for extra keys.
  EXPECT_EQ(error_of([&] { read_host_settings(missing, "hosts"); }), "hosts: missing key \"PRODUCT_DOMAIN\"");
}

}  // namespace
}  // namespace tamvo::config::gen
