/*
 * Checks that build_app_context turns the generated constants into the expected context, from
 * configuration texts and plugin settings to the window entry, icon pixels, assets and page
 * scripts. It also checks that the host constants, user agent and parse helpers follow their
 * rules. One context is built and shared by the fixture's tests.
 */
#include "config/app_context.h"

#include <glib.h>
#include <gtest/gtest.h>


#include "config/gen/window_emit.h"
#include "config/host_settings.h"
#include "config/read_file_test_util.h"
#include "config/user_agent.h"
#include "core/panic.h"

namespace tamvo::config {
namespace {

using testing::read_file;

class AppContextTest : public ::testing::Test {
 protected:
  // A function-local static is built on first use and then shared, so build_app_context runs once
  // for all fixture tests; PageAssets{} supplies no assets.
  static const AppContext& context() {
    static const AppContext built = build_app_context(PageAssets{});
    return built;
  }
};

TEST_F(AppContextTest, ConfigurationTexts) {
  const AppConfig& c = context().config;
  EXPECT_EQ(c.product_name, "tamvo");
  EXPECT_EQ(c.version, "0.6.0");
  EXPECT_EQ(c.identifier, "app.morlo.desktop");
  EXPECT_FALSE(c.switches.private_window_api);
  EXPECT_TRUE(c.switches.global_page_api);
  EXPECT_FALSE(c.switches.app_id_from_identifier);
  // No content security policy is set in either mode.
  EXPECT_FALSE(c.security.content_security_policy);
  EXPECT_FALSE(c.security.dev_content_security_policy);
  EXPECT_FALSE(c.security.freeze_prototype);
  EXPECT_EQ(c.security.pattern, PagePattern::Plain);
}

TEST_F(AppContextTest, PackageVersionIsTheConfiguredVersion) {
  const PackageInfo& p = context().package_info;
  EXPECT_EQ(p.version, (Semver{0, 6, 0, "", ""}));
  // The package version, parsed separately, must print back as the configured version text.
  EXPECT_EQ(to_string(p.version), *context().config.version);
  EXPECT_EQ(p.name, "tamvo");
  EXPECT_EQ(p.package_name, "morlo-desktop");
  EXPECT_TRUE(p.authors.empty());
  EXPECT_EQ(p.description,
            std::string("Morlo desktop — a lightweight shell that always opens the latest ") +
                std::string(PUBLIC_SITE_DOMAIN));
}

TEST_F(AppContextTest, UpdaterHasOneEndpointAndThePassiveInstallMode) {
  const PluginSettings& plugins = context().config.plugins;
  // Only one plugin entry is expected, so begin() is the updater.
  ASSERT_EQ(plugins.size(), 1u);
  ASSERT_EQ(plugins.begin()->first, "updater");
  const nlohmann::json& updater = plugins.begin()->second;
  ASSERT_TRUE(updater.is_object());
  // The three keys are the endpoints, windows and pubkey read below.
  EXPECT_EQ(updater.size(), 3u);
  ASSERT_TRUE(updater["endpoints"].is_array());
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  std::string endpoint = updater["endpoints"][0].get<std::string>();
  EXPECT_EQ(endpoint, UPDATE_MANIFEST_URL);
  // The endpoint is built from the web app origin, so it follows the build kind.
  EXPECT_EQ(endpoint, std::string(WEB_APP_ORIGIN) + "/downloads/update.json");
  EXPECT_EQ(updater["windows"], (nlohmann::json{{"installMode", "passive"}}));

  // The key is the base64 of a whole Minisign public-key file.
  std::string pubkey = updater["pubkey"].get<std::string>();
  EXPECT_EQ(pubkey.size(), 152u);
  gsize length = 0;
  // g_base64_decode allocates the result and reports its length; the bytes are copied into a
  // string before g_free releases them.
  guchar* decoded = g_base64_decode(pubkey.c_str(), &length);
  std::string text(reinterpret_cast<char*>(decoded), length);
  g_free(decoded);
  // rfind(text, 0) == 0 is a prefix test: it only looks for a match at position 0.
  EXPECT_EQ(text.rfind("untrusted comment: minisign public key ", 0), 0u) << text;
  // The key line is everything after the first line break.
  std::string key_line = text.substr(text.find('\n') + 1);
  EXPECT_EQ(key_line.size(), 57u);  // 56 base64 characters of "Ed" + key id + key, and the line end
  EXPECT_EQ(key_line.rfind("RW", 0), 0u);
}

TEST_F(AppContextTest, TheWindowEntryOpensTheFrontendUrlAsConfigured) {
  const AppConfig& c = context().config;
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowSettings& w = c.windows[0];
  // The twelve keys the program sets.
  EXPECT_EQ(w.label, MAIN_WINDOW_LABEL);
  EXPECT_FALSE(w.create);
  EXPECT_EQ(w.url, (WebviewUrl{WebviewUrl::Kind::App, "index.html"}));
  EXPECT_EQ(w.title, "tamvo");
  EXPECT_EQ(w.user_agent, USER_AGENT);
  EXPECT_TRUE(w.center);
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 900.0);
  EXPECT_EQ(w.min_height, 600.0);
  EXPECT_TRUE(w.hidden_title);
  EXPECT_EQ(w.title_bar_style, TitleBarStyle::Overlay);
  // A few that keep their defaults.
  EXPECT_FALSE(w.max_width);
  EXPECT_FALSE(w.max_height);
  EXPECT_FALSE(w.x);
  EXPECT_TRUE(w.resizable);
  EXPECT_TRUE(w.decorations);
  EXPECT_FALSE(w.fullscreen);
  EXPECT_FALSE(w.maximized);

  // Every other key keeps its default.
  WindowSettings expected;
  expected.create = false;
  expected.user_agent = std::string(USER_AGENT);
  expected.center = true;
  expected.width = 1280;
  expected.height = 800;
  expected.min_width = 900;
  expected.min_height = 600;
  expected.title = "tamvo";
  expected.title_bar_style = TitleBarStyle::Overlay;
  expected.hidden_title = true;
  // The same object, naming every field of window_settings_field_names with null, is passed for
  // both settings, so the comparison rests on the settings alone.
  nlohmann::json every = nlohmann::json::object();
  for (std::string_view name : window_settings_field_names()) every[std::string(name)] = nullptr;
  EXPECT_EQ(gen::cpp_window_assignments(w, every, "w"), gen::cpp_window_assignments(expected, every, "w"));

  EXPECT_EQ(c.build.frontend_url.text, FRONTEND_URL);
  EXPECT_EQ(c.build.dev_url.text, DEV_SERVER_URL);
  // The app path "index.html" opens as the frontend URL itself; the next check rules out simple
  // joining.
  std::string opened = window_page_url(w.url, c.build.frontend_url.text);
  EXPECT_EQ(opened, FRONTEND_URL);
  EXPECT_NE(opened, std::string(FRONTEND_URL) + "index.html");
}

TEST_F(AppContextTest, DefaultWindowIconCensus) {
  EXPECT_FALSE(context().app_icon);
  ASSERT_TRUE(context().default_window_icon);
  const WindowIcon& icon = *context().default_window_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // 4096 bytes are 32 by 32 pixels of four RGBA bytes each.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  int opaque = 0, transparent = 0, partial = 0, white = 0;
  // i walks the start of each pixel; i / 4 is that pixel's index in the failure message.
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    std::uint8_t r = icon.rgba[i], g = icon.rgba[i + 1], b = icon.rgba[i + 2], a = icon.rgba[i + 3];
    if (a == 255) {
      ++opaque;
      bool is_red = r == 220 && g == 38 && b == 38;
      bool is_white = r == 255 && g == 255 && b == 255;
      // Opaque pixels may only be the red or pure white, and at least one must be white.
      EXPECT_TRUE(is_red || is_white) << "pixel " << i / 4;
      white += is_white;
    } else if (a == 0) {
      ++transparent;
    } else {
      ++partial;
      // Straight alpha: the soft edge keeps the full red, not a darkened one.
      EXPECT_EQ(r, 220);
      EXPECT_EQ(g, 38);
      EXPECT_EQ(b, 38);
    }
  }
  // The three counts total 1024, which is all 32 × 32 pixels.
  EXPECT_EQ(opaque, 692);
  EXPECT_EQ(transparent, 264);
  EXPECT_EQ(partial, 68);
  EXPECT_GT(white, 0);
  // The two-pixel margin is transparent; the square's straight edges are opaque.
  EXPECT_EQ(icon.rgba[(1 * 32 + 16) * 4 + 3], 0);
  EXPECT_EQ(icon.rgba[(2 * 32 + 16) * 4 + 3], 255);
  EXPECT_EQ(icon.rgba[(16 * 32 + 29) * 4 + 3], 255);
  EXPECT_EQ(icon.rgba[(16 * 32 + 30) * 4 + 3], 0);
  // The context refers to the constant pixels rather than a copy.
  EXPECT_EQ(icon.rgba.data(), default_window_icon().rgba.data());
}

TEST_F(AppContextTest, PageAssetsFindNothing) {
  const PageAssets& assets = context().page_assets;
  EXPECT_TRUE(assets.empty());
  // A leading slash, the root and empty paths find nothing either, and neither do content hashes.
  for (const char* path : {"index.html", "/index.html", "/", "", "assets/app.js"}) {
    EXPECT_FALSE(assets.find(path)) << path;
    EXPECT_TRUE(assets.content_hashes(path).empty()) << path;
  }
}

TEST_F(AppContextTest, PageApiScriptsAreTheFilesByteForByte) {
  const PageApiScripts& s = context().page_api_scripts;
  const std::string dir = TAMVO_PAGE_API_DIR;
  EXPECT_EQ(s.core, read_file(dir + "/core.js"));
  EXPECT_EQ(s.global_shortcut, read_file(dir + "/global_shortcut.js"));
  EXPECT_EQ(s.process, read_file(dir + "/process.js"));
  EXPECT_EQ(s.updater, read_file(dir + "/updater.js"));
  // in_order yields views of the same strings, core first and updater fourth, which the data
  // pointers confirm.
  EXPECT_EQ(s.in_order()[0].data(), s.core.data());
  EXPECT_EQ(s.in_order()[3].data(), s.updater.data());
}

TEST(HostSettings, FollowTheOriginAndTheBuildKind) {
  // The frontend and update URLs derive from the origin in every build; only the domains differ by
  // build kind.
  EXPECT_EQ(FRONTEND_URL, std::string(WEB_APP_ORIGIN) + "/");
  EXPECT_EQ(UPDATE_MANIFEST_URL, std::string(WEB_APP_ORIGIN) + "/downloads/update.json");
  EXPECT_EQ(DEV_SERVER_URL, "http://localhost:3001/");
  // kTestBuild picks which set of domains the host constants take.
  if (kTestBuild) {
    EXPECT_EQ(PRODUCT_DOMAIN, "morlo.test");
    EXPECT_EQ(WEB_APP_ORIGIN, "https://web.morlo.test");
    EXPECT_EQ(PUBLIC_SITE_DOMAIN, "tamvo.test");
  } else {
    EXPECT_EQ(PRODUCT_DOMAIN, "morlo.app");
    EXPECT_EQ(WEB_APP_ORIGIN, "https://web.morlo.app");
    EXPECT_EQ(PUBLIC_SITE_DOMAIN, "tamvo.app");
  }
}

TEST(UserAgent, IsTheFixedTextWithTheOrigin) {
  // The user agent ends with the web app origin, so it varies with the build kind.
  EXPECT_EQ(USER_AGENT,
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            "Safari/605.1.15 MorloDesktop/0.6.0 (+" + std::string(WEB_APP_ORIGIN) + ")");
  // The literal origin is fixed only for the non-test build.
  if (!kTestBuild) {
    EXPECT_EQ(USER_AGENT,
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
              "Safari/605.1.15 MorloDesktop/0.6.0 (+https://web.morlo.app)");
  }
}

TEST(ConfigurationParses, AFailedParsePanicsWithTheParsersError) {
  try {
    parse_url_or_panic("frontend URL", "index.html");
    FAIL() << "no panic";
  } catch (const Panic& p) {
    // Only the prefix is fixed; the parser's error text follows it.
    EXPECT_EQ(std::string(p.what()).rfind("invalid frontend URL \"index.html\": ", 0), 0u) << p.what();
  }
  try {
    parse_semver_or_panic("package version", "0.6");
    FAIL() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(std::string(p.what()).rfind("invalid package version: invalid semantic version \"0.6\"", 0), 0u)
        << p.what();
  }
  // Valid input returns the parsed value, here the port 3001 and the version 0.6.0 fields.
  EXPECT_EQ(parse_url_or_panic("development URL", "http://localhost:3001/").port, 3001);
  EXPECT_EQ(parse_semver_or_panic("version", "0.6.0"), (Semver{0, 6, 0, "", ""}));
}

}  // namespace
}  // namespace tamvo::config
