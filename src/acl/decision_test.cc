/*
 * Tests decide_invocation against one authority built once per suite from testing::test_hosts(),
 * and against hand-made authorities for rules that one does not cover. The decide helper builds a
 * PageCall whose window and web-view labels are the same and decides it with this run's key kKey.
 * The tables cross commands, caller URLs and window labels. Each combination must be refused as
 * not allowed, or handed on with exactly one grant from the expected capability entry.
 */
#include "acl/decision.h"

#include <gtest/gtest.h>

#include "acl/test_hosts.h"

namespace tamvo::acl {
namespace {

// Both keys have the same length, so a mismatch between them reaches the byte comparison rather
// than the length check.
constexpr std::string_view kKey = "rT7&x0<Zp!Q2w.e9+Y]b";
constexpr std::string_view kOtherKey = "Lm3^k8(Vq@N1s/d6=Hc{";

class Decide : public ::testing::Test {
 protected:
  // Created with new and deleted after the last test of the suite; tests that need other rules
  // pass their own authority to decide instead.
  static void SetUpTestSuite() { authority_ = new PermissionAuthority(build_permission_authority(testing::test_hosts())); }
  static void TearDownTestSuite() { delete authority_; }
  static const PermissionAuthority* authority() { return authority_; }

  static Decision decide(std::string_view command, std::string_view url, std::string_view window = "main",
                         std::string_view key = kKey, const PermissionAuthority* authority = nullptr) {
    const std::string frontend = testing::test_hosts().frontend_url;
    // The window label also serves as the web-view label, so the window patterns and the web-view
    // patterns see the same text.
    const PageCall call{command, window, window, url, key};
    return decide_invocation(authority ? *authority : *authority_, call, BridgeFacts{kKey, frontend});
  }

 private:
  static inline PermissionAuthority* authority_ = nullptr;
};

// Which capability entry a grant is: 0 Local, 1 public site, 2 web app.
int entry_of(const CommandGrant& grant) {
  if (std::holds_alternative<LocalOrigin>(grant.origin)) return 0;
  const std::string& text = std::get<RemoteOrigin>(grant.origin).text;
  return text == "https://tamvo.example" ? 1 : text == "https://app.tamvo-cloud.example" ? 2 : -1;
}

// The local entry takes the web app's own address on the default port (with or without ":443") and
// the app scheme. The same host on another port is remote and falls to the web-app entry. The
// public site on any port is entry 1. Other hosts, plain http and a host followed by ";" match
// nothing.
TEST_F(Decide, CommandsByOriginsByWindows) {
  struct Command {
    const char* text;
    bool granted;        // in the resolved capability
    const char* plugin;  // null: the program's own command
    const char* name;
  };
  const Command commands[] = {
      {"print_page", true, nullptr, nullptr},
      {"printers", true, nullptr, nullptr},
      {"plugin:window|close", true, "window", "close"},
      {"plugin:window|start_dragging", true, "window", "start_dragging"},
      {"plugin:event|listen", true, "event", "listen"},
      {"plugin:process|restart", true, "process", "restart"},
      {"plugin:updater|download_and_install", true, "updater", "download_and_install"},
      {"plugin:window|maximize", false, nullptr, nullptr},
      {"plugin:window|title", false, nullptr, nullptr},
      {"plugin:event|emit", false, nullptr, nullptr},
      {"plugin:app|version", false, nullptr, nullptr},
      {"plugin:global-shortcut|register", false, nullptr, nullptr},
      {"plugin:process|exit", false, nullptr, nullptr},
      {"plugin:resources|close", false, nullptr, nullptr},
      {"plugin:nosuchplugin|close", false, nullptr, nullptr},  // not-allowed, never plugin-not-found
      {"plugin:window|close|more", false, nullptr, nullptr},
      {"Print_Page", false, nullptr, nullptr},
      {"PRINTERS", false, nullptr, nullptr},
      {"plugin:Window|close", false, nullptr, nullptr},
      {"plugin:window|Close", false, nullptr, nullptr},
      {"", false, nullptr, nullptr},
  };
  struct Origin {
    const char* url;
    int entry;  // the capability entry it matches, -1 for none
  };
  const Origin origins[] = {
      {"https://app.tamvo-cloud.example/", 0},
      {"https://app.tamvo-cloud.example/orders/7?tab=2#items", 0},
      {"https://app.tamvo-cloud.example:443/x", 0},
      {"tamvo://localhost/index.html", 0},
      {"https://tamvo.example/", 1},
      {"https://tamvo.example/pricing?plan=pro#faq", 1},
      {"https://tamvo.example:8443/pricing", 1},
      {"https://app.tamvo-cloud.example:9443/", 2},  // not local: another port
      {"https://shop.tamvo.example/", -1},
      {"https://x.app.tamvo-cloud.example/", -1},
      {"http://tamvo.example/", -1},
      {"http://app.tamvo-cloud.example/", -1},
      {"https://signin.quelto.com/", -1},
      // A "%" that starts no escape, as the web view keeps it in a page's URL.
      {"https://app.tamvo-cloud.example/orders?q=100%", 0},
      {"https://app.tamvo-cloud.example/#done-50%", 0},
      {"https://app.tamvo-cloud.example/a%zz", 0},
      {"https://tamvo.example/pricing?off=50%", 1},
      {"https://app.tamvo-cloud.example:9443/?q=100%", 2},
      {"https://shop.tamvo.example/?q=100%", -1},
      {"http://app.tamvo-cloud.example/?q=100%", -1},
      // A ";" belongs to the host, never ends it.
      {"https://tamvo.example;.evil.example/", -1},
      {"https://tamvo.example;.evil.example/?q=100%", -1},
      {"about:blank", -1},
      {"", -1},
  };
  // Only the exact label "main" passes, so the window patterns are case-sensitive and must match
  // the whole label.
  const std::pair<const char*, bool> windows[] = {{"main", true}, {"Main", false}, {"main2", false}, {"other", false}};

  for (const auto& command : commands) {
    for (const auto& origin : origins) {
      for (const auto& [window, window_ok] : windows) {
        SCOPED_TRACE(std::string(command.text) + " from " + origin.url + " in " + window);
        const Decision d = decide(command.text, origin.url, window);
        // Refused unless all three hold: the command is granted, the URL matches an entry, and the
        // window is "main". An unknown plugin is refused with the same not-allowed text.
        if (!(command.granted && origin.entry >= 0 && window_ok)) {
          ASSERT_TRUE(std::holds_alternative<Refuse>(d));
          EXPECT_EQ(std::get<Refuse>(d).message, "Command " + std::string(command.text) + " not allowed by ACL");
          continue;
        }
        const std::vector<CommandGrant>* grants = nullptr;
        if (command.plugin) {
          ASSERT_TRUE(std::holds_alternative<ToPlugin>(d));
          const auto& to = std::get<ToPlugin>(d);
          EXPECT_EQ(to.plugin, command.plugin);
          EXPECT_EQ(to.command, command.name);
          grants = &to.grants;
        } else {
          ASSERT_TRUE(std::holds_alternative<ToHandler>(d));
          grants = &std::get<ToHandler>(d).grants;
        }
        // Each allowed call must resolve to exactly one grant, from the entry its URL matches.
        ASSERT_EQ(grants->size(), 1u);
        EXPECT_EQ(entry_of(grants->front()), origin.entry);
      }
    }
  }
}

TEST_F(Decide, WrongKeyIsDroppedWithALineThatNamesNoKey) {
  // The given keys are another key of equal length, an empty key, a prefix one byte short and a
  // single character. Each must be dropped, the channel fetch included.
  for (std::string_view given : {kOtherKey, std::string_view(""), kKey.substr(0, 19), std::string_view("x")}) {
    for (const char* command : {"printers", "plugin:window|maximize", CHANNEL_FETCH_COMMAND.data()}) {
      const Decision d = decide(command, "https://app.tamvo-cloud.example/", "main", given);
      ASSERT_TRUE(std::holds_alternative<Drop>(d)) << command << " key " << given;
      const std::string& line = std::get<Drop>(d).stderr_line;
      EXPECT_FALSE(line.empty());
      // The drop line must name neither key and must stay on one line.
      EXPECT_EQ(line.find(kKey), std::string::npos);
      EXPECT_EQ(line.find(kOtherKey), std::string::npos);
      EXPECT_EQ(line.find('\n'), std::string::npos);
    }
  }
  // An empty expected key rejects everything, even an empty given key.
  EXPECT_FALSE(invocation_keys_match("", ""));  // an unset key never matches
  EXPECT_TRUE(invocation_keys_match(kKey, kKey));
}

// Expects ToPlugin with empty grants for the channel fetch from any window, whatever the URL (the
// web app, "about:blank", an unrelated site).
TEST_F(Decide, ChannelFetchIsLetThroughWithoutGrants) {
  for (const char* url : {"https://app.tamvo-cloud.example/", "about:blank", "https://signin.quelto.com/"}) {
    for (const char* window : {"main", "other"}) {
      const Decision d = decide(CHANNEL_FETCH_COMMAND, url, window);
      ASSERT_TRUE(std::holds_alternative<ToPlugin>(d)) << url << " " << window;
      EXPECT_EQ(std::get<ToPlugin>(d).plugin, "__channel__");
      EXPECT_EQ(std::get<ToPlugin>(d).command, "fetch");
      EXPECT_TRUE(std::get<ToPlugin>(d).grants.empty());
    }
  }
  // Compared byte for byte.
  EXPECT_TRUE(std::holds_alternative<Refuse>(decide("plugin:__channel__|Fetch", "https://app.tamvo-cloud.example/")));
}

// A sandboxed document's origin is opaque: whatever its address, it is refused every command
// as not allowed, the channel-data fetch included; a wrong key is still dropped unanswered.
TEST_F(Decide, OpaqueOriginIsRefusedWhateverItsAddress) {
  // Covers granted commands, an ungranted one and the channel fetch, from the web app, the public
  // site and "about:srcdoc". An opaque origin refuses all of them.
  const std::string frontend = testing::test_hosts().frontend_url;
  const char* commands[] = {"printers", "print_page", "plugin:window|close", "plugin:event|listen",
                            "plugin:updater|check", "plugin:window|maximize", CHANNEL_FETCH_COMMAND.data()};
  for (const char* url : {"https://app.tamvo-cloud.example/", "https://tamvo.example/a", "about:srcdoc"}) {
    for (const char* command : commands) {
      const PageCall opaque{command, "main", "main", url, kKey, /*opaque_origin=*/true};
      const Decision d = decide_invocation(*authority(), opaque, BridgeFacts{kKey, frontend});
      ASSERT_TRUE(std::holds_alternative<Refuse>(d)) << url << " " << command;
      EXPECT_EQ(std::get<Refuse>(d).message, not_allowed_error(command));

      // The key check comes before the opaque-origin check, so this call is dropped rather than
      // refused.
      const PageCall wrong_key{command, "main", "main", url, kOtherKey, /*opaque_origin=*/true};
      EXPECT_TRUE(std::holds_alternative<Drop>(decide_invocation(*authority(), wrong_key, BridgeFacts{kKey, frontend})));
    }
  }
  // The same address with an origin of its own is the web application.
  const PageCall own{"printers", "main", "main", "https://app.tamvo-cloud.example/", kKey, false};
  EXPECT_TRUE(std::holds_alternative<ToHandler>(decide_invocation(*authority(), own, BridgeFacts{kKey, frontend})));
}

// A hand-made authority for the rules that the program's capability does not exercise.
PermissionAuthority custom_authority(bool own_manifest) {
  // allowed_commands and denied_commands are keyed by the whole command text. "printers" is
  // allowed from local pages and the public site but denied from the public site. "panel_only" has
  // a single grant with only a web-view pattern.
  PermissionAuthority a;
  const GlobPattern any = *GlobPattern::compile("*");
  const CommandGrant local{LocalOrigin{}, {any}, {}, std::nullopt};
  const CommandGrant site{RemoteOrigin{"https://tamvo.example", *UrlPattern::compile("https://tamvo.example")},
                          {any}, {}, std::nullopt};
  // No window patterns, so only the web-view label can satisfy this grant.
  const CommandGrant by_webview{LocalOrigin{}, {}, {*GlobPattern::compile("panel-?")}, std::nullopt};
  a.allowed_commands["plugin:bare"] = {local};
  a.allowed_commands["plugin:a|b|c"] = {local};
  a.allowed_commands["printers"] = {local, site};
  a.allowed_commands["panel_only"] = {by_webview};
  a.denied_commands["printers"] = {site};
  a.has_app_manifest = own_manifest;
  return a;
}

// Window "w" still matches, because the local grant's window pattern is "*".
TEST_F(Decide, PluginNameAndCommandSplitAtTheBars) {
  const PermissionAuthority a = custom_authority(true);
  const Decision bare = decide("plugin:bare", "https://app.tamvo-cloud.example/", "w", kKey, &a);
  ASSERT_TRUE(std::holds_alternative<ToPlugin>(bare));
  EXPECT_EQ(std::get<ToPlugin>(bare).plugin, "bare");
  EXPECT_EQ(std::get<ToPlugin>(bare).command, "");
  const Decision more = decide("plugin:a|b|c", "https://app.tamvo-cloud.example/", "w", kKey, &a);
  ASSERT_TRUE(std::holds_alternative<ToPlugin>(more));
  EXPECT_EQ(std::get<ToPlugin>(more).plugin, "a");
  EXPECT_EQ(std::get<ToPlugin>(more).command, "b");
}

// The matching denied entry refuses the public-site caller; the local caller, whose origin the
// denied entry does not match, is still handed on.
TEST_F(Decide, DeniedMapAndWebviewPatterns) {
  const PermissionAuthority a = custom_authority(true);
  // A denied entry whose origin matches wins over the allowed map; other origins are unaffected.
  EXPECT_TRUE(std::holds_alternative<Refuse>(decide("printers", "https://tamvo.example/", "w", kKey, &a)));
  EXPECT_TRUE(std::holds_alternative<ToHandler>(decide("printers", "https://app.tamvo-cloud.example/", "w", kKey, &a)));

  const auto from_webview = [&](std::string_view webview) {
    // "some-window" is irrelevant, because the grant has no window patterns.
    const PageCall call{"panel_only", "some-window", webview, "https://app.tamvo-cloud.example/", kKey};
    const std::string frontend = testing::test_hosts().frontend_url;
    return decide_invocation(a, call, BridgeFacts{kKey, frontend});
  };
  EXPECT_TRUE(std::holds_alternative<ToHandler>(from_webview("panel-1")));
  // "?" takes exactly one character, so "panel-10" with two characters after the dash does not
  // match "panel-?".
  EXPECT_TRUE(std::holds_alternative<Refuse>(from_webview("panel-10")));
}

// With has_app_manifest false, a local call to a command with no grant at all reaches the handler
// with no grants. A remote caller is still refused, and so is a plugin command even from a local
// page.
TEST_F(Decide, WithoutOwnManifestLocalAppCommandsSkipTheCheck) {
  const PermissionAuthority a = custom_authority(false);
  const Decision local = decide("anything", "https://app.tamvo-cloud.example/", "w", kKey, &a);
  ASSERT_TRUE(std::holds_alternative<ToHandler>(local));
  EXPECT_TRUE(std::get<ToHandler>(local).grants.empty());
  EXPECT_TRUE(std::holds_alternative<Refuse>(decide("anything", "https://tamvo.example/", "w", kKey, &a)));
  EXPECT_TRUE(std::holds_alternative<Refuse>(decide("plugin:x|y", "https://app.tamvo-cloud.example/", "w", kKey, &a)));
}

// The same decision, variant and texts, whether the origin is worked out before and whether
// grants are handed on; without them, a decision to hand the call on carries none.
TEST_F(Decide, OriginWorkedOutBeforeAndNoGrantsDecideAlike) {
  const PermissionAuthority custom = custom_authority(true);
  const std::string frontend = testing::test_hosts().frontend_url;
  const char* commands[] = {"printers", "print_page", "plugin:window|close", "plugin:event|unlisten",
                            "plugin:window|maximize", "panel_only", "plugin:__channel__|fetch", "nothing"};
  const char* urls[] = {"https://app.tamvo-cloud.example/", "https://app.tamvo-cloud.example/a?b#c",
                        "https://tamvo.example/", "tamvo://localhost/index.html", "https://elsewhere.example/",
                        "about:blank", "not a url", ""};
  const std::string_view keys[] = {kKey, kOtherKey};
  for (const PermissionAuthority* a : {authority(), &custom}) {
    for (const char* command : commands) {
      for (const char* url : urls) {
        for (std::string_view key : keys) {
          for (bool opaque : {false, true}) {
            SCOPED_TRACE(std::string(command) + " " + url + (opaque ? " opaque" : ""));
            // Web view "panel-1" lets the custom authority's "panel_only" grant match through its
            // web-view pattern.
            const PageCall call{command, "main", "panel-1", url, key, opaque};
            BridgeFacts facts{kKey, frontend};
            const Decision whole = decide_invocation(*a, call, facts);
            // The facts are changed only after the first decision, so each decision sees its own
            // hand_grants value.
            facts.hand_grants = false;
            const Decision lean = decide_invocation(*a, call, facts, classify_call_origin(url, facts));
            ASSERT_EQ(whole.index(), lean.index());
            if (const auto* drop = std::get_if<Drop>(&whole)) {
              EXPECT_EQ(drop->stderr_line, std::get<Drop>(lean).stderr_line);
            }
            if (const auto* refuse = std::get_if<Refuse>(&whole)) {
              EXPECT_EQ(refuse->message, std::get<Refuse>(lean).message);
            }
            if (const auto* plugin = std::get_if<ToPlugin>(&whole)) {
              EXPECT_EQ(plugin->plugin, std::get<ToPlugin>(lean).plugin);
              EXPECT_EQ(plugin->command, std::get<ToPlugin>(lean).command);
              EXPECT_TRUE(std::get<ToPlugin>(lean).grants.empty());
            }
            if (std::holds_alternative<ToHandler>(whole)) {
              EXPECT_TRUE(std::get<ToHandler>(lean).grants.empty());
            }
          }
        }
      }
    }
  }
}

// These texts are compared byte for byte.
TEST(RefusalTexts, Exact) {
  EXPECT_EQ(not_allowed_error("plugin:window|maximize"), "Command plugin:window|maximize not allowed by ACL");
  EXPECT_EQ(plugin_not_found_error("window"), "plugin window not found");
  EXPECT_EQ(command_not_found_error("print_page"), "Command print_page not found");
}

}  // namespace
}  // namespace tamvo::acl
