/*
 * Checks the build-time reading of manifests and capabilities against small inline JSON files. The
 * load helper builds a manifest map the way the build does, and each test then drives one stage:
 * manifest_from_json, check_set_members, resolve_capability, parse_source_json or fill_settings.
 * Most tests pair accepted input with a list of malformed texts, each of which must fail.
 */
#include "acl/catalogue_source.h"

#include <gtest/gtest.h>

namespace tamvo::acl {
namespace {

using nlohmann::json;

// Records a failing manifest as a test failure but keeps going, so later files still load.
TextMap<PermissionManifest> load(std::initializer_list<json> files) {
  TextMap<PermissionManifest> manifests;
  for (const json& file : files) {
    auto m = manifest_from_json(file);
    EXPECT_TRUE(m) << m.error();
    if (!m) continue;
    EXPECT_TRUE(add_manifest(manifests, m->first, m->second));
  }
  return manifests;
}

TEST(ManifestFromJson, AppliesThePairRuleAndKeepsTheRest) {
  const json file = json::parse(R"({
    "key": "core:demo",
    "default": {"description": "", "permissions": ["allow-set-size", "allow-go"]},
    "commands": ["go", "set_size"],
    "permissions": [{"identifier": "allow-all", "allow": ["go", "set_size"], "deny": ["x"],
                     "version": 2, "description": "both", "scope_allow": [{"path": "/a"}],
                     "platforms": ["linux", "macos"]}],
    "sets": [{"identifier": "moving", "description": "d", "permissions": ["allow-go"]}]
  })");
  auto m = manifest_from_json(file);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->first, "core:demo");
  const PermissionManifest& manifest = m->second;
  ASSERT_TRUE(manifest.default_permission);
  // An explicit empty description compares equal to the default group built with identifier
  // "default".
  EXPECT_EQ(*manifest.default_permission, (PermissionGroup{"default", "", {"allow-set-size", "allow-go"}}));

  std::vector<std::string> ids;
  for (const auto& [id, p] : manifest.permissions) ids.push_back(id);
  // The generated ids hyphenate the command, "set_size" becoming "allow-set-size", and the
  // expected order is sorted by key.
  EXPECT_EQ(ids, (std::vector<std::string>{"allow-all", "allow-go", "allow-set-size", "deny-go", "deny-set-size"}));
  EXPECT_EQ(manifest.permissions.at("allow-set-size"),
            (Permission{.identifier = "allow-set-size", .allowed_commands = {"set_size"}}));
  EXPECT_EQ(manifest.permissions.at("deny-set-size"),
            (Permission{.identifier = "deny-set-size", .denied_commands = {"set_size"}}));
  const Permission& all = manifest.permissions.at("allow-all");
  EXPECT_EQ(all.version, 2u);
  EXPECT_EQ(all.description, "both");
  EXPECT_EQ(all.denied_commands, std::vector<std::string>{"x"});
  EXPECT_EQ(all.scope_allow, (std::vector<json>{json{{"path", "/a"}}}));
  EXPECT_FALSE(all.scope_deny);
  EXPECT_EQ(all.platforms, (std::vector<TargetPlatform>{TargetPlatform::Linux, TargetPlatform::Macos}));
  EXPECT_EQ(manifest.permission_sets.at("moving").permissions, std::vector<std::string>{"allow-go"});

  // A manifest without "default" leaves the optional empty rather than holding an empty group.
  auto bare = manifest_from_json(json{{"key", "__app-acl__"}, {"commands", {"printers"}}});
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->second.default_permission);  // absent, not empty
}

TEST(ManifestFromJson, RefusesMalformedManifests) {
  // In order, these break: not an object, no key, empty key, unknown key "command", commands not a
  // list, empty command, repeated command, explicit permission clashing with a generated one,
  // version zero, unknown platform, default without permissions, further set named "default".
  const char* bad[] = {
      R"([])",
      R"({"commands": ["go"]})",
      R"({"key": ""})",
      R"({"key": "k", "command": ["go"]})",
      R"({"key": "k", "commands": "go"})",
      R"({"key": "k", "commands": [""]})",
      R"({"key": "k", "commands": ["go", "go"]})",
      R"({"key": "k", "commands": ["go"], "permissions": [{"identifier": "allow-go"}]})",
      R"({"key": "k", "permissions": [{"identifier": "p", "version": 0}]})",
      R"({"key": "k", "permissions": [{"identifier": "p", "platforms": ["beos"]}]})",
      R"({"key": "k", "default": {"description": ""}})",
      R"({"key": "k", "sets": [{"identifier": "default", "permissions": []}]})",
  };
  for (const char* text : bad) EXPECT_FALSE(manifest_from_json(json::parse(text))) << text;
}

TEST(CheckSetMembers, FindsMembersAcrossManifests) {
  auto good = load({
      json::parse(R"({"key": "core", "default": {"permissions": ["core:a:default"]}})"),
      json::parse(R"({"key": "core:a", "default": {"permissions": ["allow-x"]}, "commands": ["x"]})"),
  });
  EXPECT_TRUE(check_set_members(good));

  auto missing = load({json::parse(R"({"key": "core:a", "default": {"permissions": ["allow-y"]}, "commands": ["x"]})")});
  auto result = check_set_members(missing);
  ASSERT_FALSE(result);
  // The error names the missing reference, not just the set.
  EXPECT_NE(result.error().find("allow-y"), std::string::npos) << result.error();

  auto cycle = load({json::parse(R"({"key": "k", "sets": [{"identifier": "s", "permissions": ["k:s"]}]})")});
  EXPECT_FALSE(check_set_members(cycle));

  TextMap<PermissionManifest> twice;
  EXPECT_TRUE(add_manifest(twice, "k", {}));
  EXPECT_FALSE(add_manifest(twice, "k", {}));
}

// The window manifest's default yields close and title, "allow-close" names close again, bare
// "allow-printers" resolves to the "__app-acl__" manifest, and the deny reference fills the denied
// map.
TEST(ResolveCapability, GrantsEveryOriginToEveryNamedCommand) {
  auto manifests = load({
      json::parse(R"({"key": "__app-acl__", "commands": ["printers"]})"),
      json::parse(R"({"key": "core:window", "default": {"permissions": ["allow-close", "allow-title"]},
                      "commands": ["close", "title"]})"),
      json::parse(R"({"key": "updater", "commands": ["check"]})"),
  });
  const json capability = json::parse(R"({
    "identifier": "c", "windows": ["main"], "local": true,
    "remote": {"urls": ["https://${PUBLIC_SITE_DOMAIN}"]},
    "permissions": ["allow-printers", "core:window:default", "core:window:allow-close", "updater:deny-check"]
  })");
  CapabilityTemplate out;
  auto ok = resolve_capability(capability, manifests, out);
  ASSERT_TRUE(ok) << ok.error();
  // The local origin comes first, then the remote one with its setting still unfilled.
  const std::vector<GrantTemplate> grants = {
      {{true, ""}, {"main"}, {}},
      {{false, "https://${PUBLIC_SITE_DOMAIN}"}, {"main"}, {}},
  };
  std::vector<std::string> allowed;
  for (const auto& [command, list] : out.allowed) {
    allowed.push_back(command);
    EXPECT_EQ(list, grants) << command;  // "close" is named twice and still has its grants once
  }
  EXPECT_EQ(allowed, (std::vector<std::string>{"plugin:window|close", "plugin:window|title", "printers"}));
  ASSERT_EQ(out.denied.size(), 1u);
  EXPECT_EQ(out.denied.at("plugin:updater|check"), grants);
}

TEST(ResolveCapability, RefusesWhatItCannotResolve) {
  auto manifests = load({json::parse(R"({"key": "core:window", "commands": ["close"]})")});
  // In order, these fail for: no identifier, unknown permission, unknown manifest, a bare
  // reference with no app manifest loaded, no window or web view, bad glob, no origin, unknown
  // setting, unclosed "${", misspelled key "permission".
  const char* bad[] = {
      R"({"windows": ["main"], "permissions": []})",
      R"({"identifier": "c", "windows": ["main"], "permissions": ["core:window:allow-open"]})",
      R"({"identifier": "c", "windows": ["main"], "permissions": ["core:nothing:allow-close"]})",
      R"({"identifier": "c", "windows": ["main"], "permissions": ["allow-close"]})",
      R"({"identifier": "c", "permissions": ["core:window:allow-close"]})",
      R"({"identifier": "c", "windows": ["[main"], "permissions": ["core:window:allow-close"]})",
      R"({"identifier": "c", "windows": ["main"], "local": false, "permissions": ["core:window:allow-close"]})",
      R"({"identifier": "c", "windows": ["main"], "remote": {"urls": ["https://${NOT_A_SETTING}"]},
          "permissions": ["core:window:allow-close"]})",
      R"({"identifier": "c", "windows": ["main"], "remote": {"urls": ["https://${PUBLIC_SITE_DOMAIN"]},
          "permissions": ["core:window:allow-close"]})",
      R"({"identifier": "c", "windows": ["main"], "permission": ["core:window:allow-close"]})",
  };
  for (const char* text : bad) {
    CapabilityTemplate out;
    EXPECT_FALSE(resolve_capability(json::parse(text), manifests, out)) << text;
  }
}

TEST(ParseSourceJson, RefusesAKeyGivenTwice) {
  // The two set objects both use "identifier", which is allowed because each object keeps its own
  // key set.
  auto good = parse_source_json(R"({"key": "k", "commands": ["a"], "sets": [{"identifier": "s"}, {"identifier": "t"}]})");
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ((*good)["commands"], json::array({"a"}));
  const std::pair<const char*, const char*> bad[] = {
      {R"({"windows": ["main"], "windows": ["*"]})", "the key \"windows\" is given twice in one object"},
      {R"({"remote": {"urls": ["https://a.example"], "urls": []}})", "the key \"urls\" is given twice in one object"},
      {R"({"sets": [{"identifier": "s", "identifier": "t"}]})", "the key \"identifier\" is given twice in one object"},
      {R"({"key": )", "not valid JSON"},
  };
  // Each case must fail with exactly the given message; broken text reports the generic one.
  for (const auto& [text, error] : bad) {
    auto parsed = parse_source_json(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), error) << text;
  }
}

TEST(FillSettings, ReplacesNamedSettings) {
  const TextMap<std::string> values = {{"A", "one"}, {"B", "two"}};
  EXPECT_EQ(*fill_settings("https://${A}", values), "https://one");
  EXPECT_EQ(*fill_settings("${A}${B}/x", values), "onetwo/x");
  // A "$" not followed by "{" is copied as ordinary text.
  EXPECT_EQ(*fill_settings("plain $ text", values), "plain $ text");
  EXPECT_FALSE(fill_settings("${C}", values));
  // "x${A" has no closing brace, so it fails instead of being copied literally.
  EXPECT_FALSE(fill_settings("x${A", values));
}

}  // namespace
}  // namespace tamvo::acl
