/*
 * Checks the authority built from the catalogue with the test host texts. The fixture builds it
 * once for the suite, and the tests compare its fourteen manifests with a hand-written table of
 * counts, default sets and commands. They hold every permission to the allow/deny pair rule and
 * pin the resolved capability to fifteen commands that share the same three grants. Separate tests
 * build their own authorities to check the byte order of TextMap keys, that copies and moves get a
 * lock of their own, and that host texts which break an origin pattern fail the build.
 */
#include "acl/authority.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "acl/test_hosts.h"
#include "core/panic.h"

namespace tamvo::acl {
namespace {

// The platform manifests as the catalogue gives them: permission count,
// default set in stored order, and the pair-rule commands in manifest order.
struct ManifestFacts {
  const char* key;
  // Counts both halves of each pair, so it is twice the number of commands: core:event lists 4
  // commands and has 8 permissions.
  std::size_t permissions;
  // Compared in stored order, which can differ from the sorted order of the manifest's
  // permissions.
  std::vector<std::string> default_set;
  // Listed so that their pair ids come out in byte order, because the expected key list is derived
  // from this list.
  std::vector<std::string> commands;
};

// Built once on first call. "core" lists no commands and no permissions; its default set names the
// other core manifests' defaults.
const std::vector<ManifestFacts>& platform_manifests() {
  static const std::vector<ManifestFacts> facts = {
      {"core", 0, {
           "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
           "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
           "core:tray:default"}, {}},
      {"core:app", 32, {
           "allow-version", "allow-name", "allow-platform-version", "allow-identifier", "allow-bundle-type",
           "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}, {
           "app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
           "fetch_data_store_identifiers", "identifier", "name", "platform_version", "register_listener",
           "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
           "supports_multiple_windows", "version"}},
      {"core:event", 8, {
           "allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}, {
           "emit", "emit_to", "listen", "unlisten"}},
      {"core:image", 10, {
           "allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}, {
           "from_bytes", "from_path", "new", "rgba", "size"}},
      {"core:menu", 44, {
           "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
           "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
           "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled",
           "allow-set-enabled", "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp",
           "allow-set-as-help-menu-for-nsapp", "allow-is-checked", "allow-set-checked", "allow-set-icon"}, {
           "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
           "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
           "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
           "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"core:path", 16, {
           "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
           "allow-extname", "allow-basename", "allow-is-absolute"}, {
           "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
           "resolve_directory"}},
      {"core:resources", 2, {
           "allow-close"}, {
           "close"}},
      {"core:tray", 24, {
           "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
           "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
           "allow-set-icon-as-template", "allow-set-icon-with-as-template",
           "allow-set-show-menu-on-left-click"}, {
           "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
           "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
           "set_title", "set_tooltip", "set_visible"}},
      {"core:webview", 36, {
           "allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
           "allow-internal-toggle-devtools"}, {
           "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
           "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
           "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
           "set_webview_zoom", "webview_close", "webview_hide", "webview_position", "webview_show",
           "webview_size"}},
      {"core:window", 158, {
           "allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
           "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized",
           "allow-is-maximized", "allow-is-focused", "allow-is-decorated", "allow-is-resizable",
           "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable", "allow-is-visible",
           "allow-is-enabled", "allow-title", "allow-current-monitor", "allow-primary-monitor",
           "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position", "allow-theme",
           "allow-is-always-on-top", "allow-activity-name", "allow-scene-identifier",
           "allow-internal-toggle-maximize"}, {
           "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
           "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
           "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
           "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
           "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point", "outer_position",
           "outer_size", "primary_monitor", "request_user_attention", "scale_factor", "scene_identifier",
           "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
           "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
           "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
           "set_focus", "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor", "set_icon",
           "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
           "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
           "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme",
           "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
           "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"}},
      {"global-shortcut", 10, {}, {
           "is_registered", "register", "register_all", "unregister", "unregister_all"}},
      {"process", 4, {
           "allow-exit", "allow-restart"}, {
           "exit", "restart"}},
      {"updater", 8, {
           "allow-check", "allow-download", "allow-install", "allow-download-and-install"}, {
           "check", "download", "download_and_install", "install"}},
  };
  return facts;
}

// Compares as unsigned bytes. Where plain char is signed, "\x80" would otherwise sort before "a",
// unlike the map's order.
bool byte_less(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// Returns the keys in the map's iteration order, so comparing with a list checks order as well as
// membership.
std::vector<std::string> keys_of(const auto& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

class Authority : public ::testing::Test {
 protected:
  // Built once and kept through a raw pointer for all tests of the suite. If the build panics, the
  // whole suite fails in setup.
  static void SetUpTestSuite() { authority_ = new PermissionAuthority(build_permission_authority(testing::test_hosts())); }
  static void TearDownTestSuite() { delete authority_; }
  static const PermissionAuthority& authority() { return *authority_; }

 private:
  static inline PermissionAuthority* authority_ = nullptr;
};

TEST_F(Authority, HoldsTheFourteenManifests) {
  // Byte order puts "__app-acl__" first ('_' is 0x5f, below 'c'), "core" before "core:app" as its
  // prefix, and "global-shortcut" after every "core" key.
  EXPECT_EQ(keys_of(authority().manifests),
            (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                                      "core:path", "core:resources", "core:tray", "core:webview", "core:window",
                                      "global-shortcut", "process", "updater"}));
  EXPECT_TRUE(authority().has_app_manifest);
}

TEST_F(Authority, OwnManifestHasFourPermissionsAndNoDefaultSet) {
  const PermissionManifest& own = authority().manifests.at("__app-acl__");
  EXPECT_FALSE(own.default_permission.has_value());
  EXPECT_TRUE(own.permission_sets.empty());
  EXPECT_FALSE(own.global_scope_schema.has_value());
  // Each permission carries one command on one side and nothing else.
  const TextMap<Permission> expected = {
      {"allow-print-page", Permission{.identifier = "allow-print-page", .allowed_commands = {"print_page"}}},
      {"allow-printers", Permission{.identifier = "allow-printers", .allowed_commands = {"printers"}}},
      {"deny-print-page", Permission{.identifier = "deny-print-page", .denied_commands = {"print_page"}}},
      {"deny-printers", Permission{.identifier = "deny-printers", .denied_commands = {"printers"}}},
  };
  EXPECT_EQ(own.permissions, expected);
  EXPECT_EQ(keys_of(own.permissions),
            (std::vector<std::string>{"allow-print-page", "allow-printers", "deny-print-page", "deny-printers"}));
}

TEST_F(Authority, PlatformManifestsMatchTheCatalogue) {
  std::size_t core_permissions = 0, core_commands = 0, plugin_permissions = 0, plugin_commands = 0;
  for (const ManifestFacts& facts : platform_manifests()) {
    SCOPED_TRACE(facts.key);
    const PermissionManifest& m = authority().manifests.at(facts.key);
    EXPECT_EQ(m.permissions.size(), facts.permissions);
    // ASSERT returns from the whole test body, so a missing default set ends the test rather than
    // just this manifest.
    ASSERT_TRUE(m.default_permission.has_value());
    EXPECT_EQ(*m.default_permission, (PermissionGroup{"default", "", facts.default_set}));
    EXPECT_TRUE(m.permission_sets.empty());
    EXPECT_FALSE(m.global_scope_schema.has_value());

    // Byte order: the "allow-" permissions in command order, then the "deny-" ones.
    std::vector<std::string> expected_ids;
    // The prefix is the outer loop, so every "allow-" id precedes every "deny-" id, as 'a' < 'd'.
    for (const char* prefix : {"allow-", "deny-"}) {
      for (const std::string& c : facts.commands) expected_ids.push_back(pair_permission_id(prefix, c));
    }
    const std::vector<std::string> ids = keys_of(m.permissions);
    EXPECT_EQ(ids, expected_ids);
    // Checks the stored order by direct byte comparison, independently of how the table lists the
    // commands.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end(), byte_less));

    // The nine core manifests are "core" and its command sets other than the window's.
    const std::string_view key = facts.key;
    // core:window enters neither sum; its count is checked on its own below.
    if (key == "core:window") continue;
    if (key.starts_with("core")) {
      core_permissions += m.permissions.size();
      core_commands += facts.commands.size();
    } else {
      plugin_permissions += m.permissions.size();
      plugin_commands += facts.commands.size();
    }
  }
  EXPECT_EQ(authority().manifests.at("core:window").permissions.size(), 158u);
  EXPECT_EQ(authority().manifests.at("core:menu").permissions.size(), 44u);
  // Worked from the table: 0+32+8+10+44+16+2+24+36 = 172 permissions, from 16+4+5+22+8+1+12+18 =
  // 86 commands.
  EXPECT_EQ(core_permissions, 172u);
  EXPECT_EQ(core_commands, 86u);
  // Plugins: 10+4+8 = 22 permissions from 5+2+4 = 11 commands.
  EXPECT_EQ(plugin_permissions, 22u);
  EXPECT_EQ(plugin_commands, 11u);
}

TEST_F(Authority, EveryPermissionFollowsThePairRule) {
  // No permission of any manifest falls outside the rule: each names exactly
  // its one command, in full, on its own side, and carries nothing else.
  for (const auto& [key, manifest] : authority().manifests) {
    for (const auto& [id, p] : manifest.permissions) {
      SCOPED_TRACE(key + " " + id);
      EXPECT_EQ(p.identifier, id);
      const bool allow = id.starts_with("allow-");
      // An id with neither prefix ends the test here, because ASSERT returns from the test body.
      ASSERT_TRUE(allow || id.starts_with("deny-"));
      const std::vector<std::string>& named = allow ? p.allowed_commands : p.denied_commands;
      const std::vector<std::string>& other = allow ? p.denied_commands : p.allowed_commands;
      ASSERT_EQ(named.size(), 1u);
      EXPECT_TRUE(other.empty());
      EXPECT_EQ(pair_permission_id(allow ? "allow-" : "deny-", named[0]), id);
      // Every optional field is empty: the pair permissions carry no version, description, scope
      // or platforms.
      EXPECT_FALSE(p.version || p.description || p.scope_allow || p.scope_deny || p.platforms);
      // Both halves of the pair exist.
      const std::string twin = pair_permission_id(allow ? "deny-" : "allow-", named[0]);
      EXPECT_TRUE(manifest.permissions.contains(twin)) << twin;
    }
  }
}

TEST_F(Authority, PermissionsNameTheirOneCommandInFull) {
  struct Case {
    const char* manifest;
    const char* permission;
    const char* allows;
  };
  // Most cases are commands that are prefixes of others, such as set_icon and
  // set_icon_as_template, or resolve and resolve_directory. A permission must name its one command
  // exactly, not a family of names sharing a prefix.
  const Case cases[] = {
      {"core:tray", "allow-set-icon", "set_icon"},
      {"core:tray", "allow-set-icon-as-template", "set_icon_as_template"},
      {"updater", "allow-download", "download"},
      {"updater", "allow-download-and-install", "download_and_install"},
      {"core:path", "allow-resolve", "resolve"},
      {"core:path", "allow-resolve-directory", "resolve_directory"},
      {"core:menu", "allow-remove", "remove"},
      {"core:window", "allow-set-fullscreen", "set_fullscreen"},
      {"core:window", "allow-set-size", "set_size"},
      {"core:window", "allow-title", "title"},
      {"global-shortcut", "allow-register", "register"},
      {"core:app", "allow-platform-version", "platform_version"},
      {"core:image", "allow-new", "new"},
      {"core:resources", "allow-close", "close"},
  };
  for (const auto& c : cases) {
    const Permission& p = authority().manifests.at(c.manifest).permissions.at(c.permission);
    EXPECT_EQ(p.allowed_commands, std::vector<std::string>{c.allows}) << c.manifest << " " << c.permission;
    EXPECT_TRUE(p.denied_commands.empty()) << c.manifest << " " << c.permission;
  }
  // Same identifiers, separate manifests.
  for (const char* key : {"core:image", "core:menu", "core:tray"}) {
    EXPECT_TRUE(authority().manifests.at(key).permissions.contains("deny-new")) << key;
  }
}

TEST_F(Authority, DefaultSetsKeepStoredOrderAndHaveNoOtherRole) {
  const auto& updater = authority().manifests.at("updater");
  // The default set keeps its stored order, with allow-install before allow-download-and-install.
  EXPECT_EQ(updater.default_permission->permissions,
            (std::vector<std::string>{"allow-check", "allow-download", "allow-install", "allow-download-and-install"}));
  const std::vector<std::string> ids = keys_of(updater.permissions);
  // Among the stored permissions, byte order puts "allow-download-and-install" first ('d' < 'i'),
  // the reverse of the default set.
  EXPECT_LT(std::find(ids.begin(), ids.end(), "allow-download-and-install"),
            std::find(ids.begin(), ids.end(), "allow-install"));
  // Present and empty, unlike the own manifest's absent set.
  const auto& shortcut = authority().manifests.at("global-shortcut").default_permission;
  ASSERT_TRUE(shortcut.has_value());
  EXPECT_TRUE(shortcut->permissions.empty());
  // Default membership grants nothing: the capability alone does.
  for (const char* command : {"plugin:event|emit", "plugin:app|version", "plugin:process|exit", "plugin:window|title"}) {
    EXPECT_FALSE(authority().allowed_commands.contains(command)) << command;
  }
}

TEST_F(Authority, ResolvedCapabilityIsTheFifteenCommands) {
  // The fifteen keys in byte order. The "plugin:" keys precede "print_page" because 'l' < 'r' at
  // the third byte.
  EXPECT_EQ(keys_of(authority().allowed_commands),
            (std::vector<std::string>{
                "plugin:event|listen", "plugin:event|unlisten", "plugin:process|restart", "plugin:updater|check",
                "plugin:updater|download", "plugin:updater|download_and_install", "plugin:updater|install",
                "plugin:window|close", "plugin:window|is_fullscreen", "plugin:window|minimize",
                "plugin:window|set_fullscreen", "plugin:window|start_dragging", "plugin:window|toggle_maximize",
                "print_page", "printers"}));
  const auto main = GlobPattern::compile("main");
  ASSERT_TRUE(main);
  const auto remote = [&](const char* text) {
    auto pattern = UrlPattern::compile(text);
    EXPECT_TRUE(pattern) << text;
    // A remote grant for the window label "main", with no webview patterns and no scope.
    return CommandGrant{RemoteOrigin{text, *pattern}, {*main}, {}, std::nullopt};
  };
  const std::vector<CommandGrant> expected = {
      CommandGrant{LocalOrigin{}, {*main}, {}, std::nullopt},
      remote("https://tamvo.example"),
      remote("https://app.tamvo-cloud.example"),
  };
  // Every command carries exactly these three grants, in this order: the local one first, then the
  // two remote origins.
  for (const auto& [command, grants] : authority().allowed_commands) EXPECT_EQ(grants, expected) << command;

  const auto& site = std::get<RemoteOrigin>(expected[1].origin).pattern.components();
  // The scheme is https and the host is tamvo.example; every other part is a wildcard.
  EXPECT_EQ(site, (UrlParts{"https", "*", "*", "tamvo.example", "*", "*", "*", "*"}));

  // The capability resolves to no denials, and no entry adds a scope.
  EXPECT_TRUE(authority().denied_commands.empty());
  EXPECT_TRUE(authority().scopes.empty());
}

TEST(TextMap, KeysAreInByteOrder) {
  // Byte values: 'B' 0x42 < 'a' 0x61; "a-b" < "ab" because '-' is 0x2d; "a\x7f" follows "ab"
  // because 0x7f > 'b'; then 0x80 and 0xff.
  TextMap<int> map = {{"\x80", 0}, {"a", 0}, {"ab", 0}, {"a-b", 0}, {"B", 0}, {"\xff", 0}, {"a\x7f", 0}};
  EXPECT_EQ(keys_of(map), (std::vector<std::string>{"B", "a", "a-b", "ab", "a\x7f", "\x80", "\xff"}));
}

TEST(BuildPermissionAuthority, MovesAndCopiesWithALockOfItsOwn) {
  PermissionAuthority built = build_permission_authority(testing::test_hosts());
  // The source's lock stays held while it is copied. If the copy shared that mutex, the later
  // lock() on the moved object would block on a lock this thread already holds.
  const auto held = built.lock();  // a copy or move never shares a held lock
  PermissionAuthority copy = built;
  PermissionAuthority moved = std::move(copy);
  const auto also_held = moved.lock();
  EXPECT_EQ(moved.allowed_commands.size(), 15u);
  EXPECT_EQ(moved.manifests.size(), 14u);
  EXPECT_TRUE(moved.has_app_manifest);
}

TEST(BuildPermissionAuthority, HostTextsThatBreakAPatternFailTheBuild) {
  HostTexts hosts = testing::test_hosts();
  // A wildcard host filled into an origin makes its URL pattern fail to compile, and the error
  // quotes the filled text.
  hosts.public_site_domain = "*.tamvo.example";
  auto result = try_build_permission_authority(hosts);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("*.tamvo.example"), std::string::npos) << result.error();
  // build_permission_authority's panic surfaces here as a thrown Panic.
  EXPECT_THROW(build_permission_authority(hosts), Panic);

  hosts = testing::test_hosts();
  // An origin without a scheme fails the build as well.
  hosts.web_app_origin = "app.tamvo-cloud.example";  // no scheme
  EXPECT_FALSE(try_build_permission_authority(hosts));
}

}  // namespace
}  // namespace tamvo::acl
