// Turns the build-time configuration into C++ constants:
//   tamvo_config_gen --config app.json
//                    [--hosts test-hosts.json --tls-ca ca.pem --tls-server server.pem --updater-pubkey key.pub]
//                    --page-api core.js global_shortcut.js process.js updater.js --out-dir DIR
// writes DIR/hosts.h, DIR/config.h and DIR/config.cc. Any fault in the
// configuration stops the build with a message naming the file and key.

#include <cstdio>
#include <glib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/gen/config_reader.h"
#include "config/gen/cpp_emit.h"
#include "config/gen/window_emit.h"
#include "config/semver.h"
#include "config/window_settings.h"
#include "core/url.h"

namespace tamvo::config::gen {
namespace {

using nlohmann::json;

struct Options {
  std::string config;
  std::string hosts;
  std::string tls_ca;
  std::string tls_server;
  std::string updater_pubkey;
  std::vector<std::string> page_api;
  std::string out_dir;
};

[[noreturn]] void usage(const std::string& what) {
  throw ConfigError("usage: " + what);
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--config") o.config = value();
    else if (arg == "--hosts") o.hosts = value();
    else if (arg == "--tls-ca") o.tls_ca = value();
    else if (arg == "--tls-server") o.tls_server = value();
    else if (arg == "--updater-pubkey") o.updater_pubkey = value();
    else if (arg == "--out-dir") o.out_dir = value();
    else if (arg == "--page-api") {
      while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) o.page_api.push_back(argv[++i]);
    } else usage("unknown option " + arg);
  }
  if (o.config.empty() || o.out_dir.empty()) usage("--config and --out-dir are required");
  if (o.page_api.size() != 4) usage("--page-api takes the four page API scripts");
  if (!o.hosts.empty() && (o.tls_ca.empty() || o.tls_server.empty() || o.updater_pubkey.empty()))
    usage("--hosts (a test build) needs --tls-ca, --tls-server and --updater-pubkey");
  if (o.hosts.empty() && (!o.tls_ca.empty() || !o.tls_server.empty()))
    usage("a test certificate belongs to a test build (--hosts)");
  if (o.hosts.empty() && !o.updater_pubkey.empty())
    usage("a test updater key belongs to a test build (--hosts)");
  return o;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ConfigError(path + ": cannot be read");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw ConfigError(path.string() + ": cannot be written");
}

std::string constant(std::string_view name, std::string_view text) {
  return "inline constexpr std::string_view " + std::string(name) + " = " + cpp_string_literal(text) + ";\n";
}

const char* kBanner = "// Generated from the configuration folder by tamvo_config_gen; do not edit.\n";

struct Generated {
  std::string hosts_h;
  std::string config_h;
  std::string config_cc;
};

std::string optional_text(const json* v, const std::string& where, std::string_view key) {
  if (!v || v->is_null()) return "std::nullopt";
  if (!v->is_string()) throw ConfigError(where + ": \"" + std::string(key) + "\" must be a text or null");
  return "std::string(" + cpp_string_literal(v->get_ref<const std::string&>()) + ")";
}

std::string emit_security(Section s) {
  std::string csp = optional_text(s.take_optional("csp"), s.where(), "csp");
  std::string dev_csp = optional_text(s.take_optional("devCsp"), s.where(), "devCsp");
  bool freeze = s.flag("freezePrototype");
  if (s.text("pattern") != "plain")
    throw ConfigError(s.where() + ": \"pattern\" must be \"plain\"; no isolation stage is built in");
  s.finish();
  return "SecuritySettings security() {\n  SecuritySettings s;\n  s.content_security_policy = " + csp +
         ";\n  s.dev_content_security_policy = " + dev_csp + ";\n  s.freeze_prototype = " +
         (freeze ? "true" : "false") + ";\n  s.pattern = PagePattern::Plain;\n  return s;\n}\n\n";
}

std::string emit_windows(const json& windows, const std::string& where) {
  if (!windows.is_array()) throw ConfigError(where + ": expected a list of window records");
  std::string out = "std::vector<WindowSettings> windows() {\n  std::vector<WindowSettings> list;\n";
  for (std::size_t i = 0; i < windows.size(); ++i) {
    std::string at = where + "[" + std::to_string(i) + "]";
    Expected<WindowSettings> w = read_window_settings(windows[i]);
    if (!w) throw ConfigError(at + ": " + w.error());
    out += "  {\n    WindowSettings w;\n";
    std::string body = cpp_window_assignments(*w, windows[i], "w");
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) out += "  " + line + "\n";
    out += "    list.push_back(std::move(w));\n  }\n";
  }
  return out + "  return list;\n}\n\n";
}

std::string text_list(const json& v, const std::string& where) {
  if (!v.is_array()) throw ConfigError(where + ": expected a list of texts");
  std::string out = "{";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!v[i].is_string()) throw ConfigError(where + ": expected a list of texts");
    out += std::string(i ? ", " : "") + cpp_string_literal(v[i].get_ref<const std::string&>());
  }
  return out + "}";
}

std::string emit_packaging(Section s) {
  std::string out = "PackagingSettings packaging() {\n  PackagingSettings p;\n";
  out += std::string("  p.active = ") + (s.flag("active") ? "true" : "false") + ";\n";
  out += "  p.icons = " + text_list(s.take("icons"), s.where() + ".icons") + ";\n";
  out += "  p.bundle_version = " + cpp_string_literal(s.text("bundleVersion")) + ";\n";
  out += "  p.sdk_version = " + cpp_string_literal(s.text("sdkVersion")) + ";\n";
  out += "  p.min_sdk_version = " + std::to_string(s.integer("minSdkVersion")) + ";\n";
  out += std::string("  p.create_updater_artifacts = ") + (s.flag("createUpdaterArtifacts") ? "true" : "false") + ";\n";
  out += std::string("  p.hardened_runtime = ") + (s.flag("hardenedRuntime") ? "true" : "false") + ";\n";
  out += std::string("  p.use_local_tools_dir = ") + (s.flag("useLocalToolsDir") ? "true" : "false") + ";\n";
  Section macos = s.object("macos");
  out += "  p.macos_minimum_system_version = " + cpp_string_literal(macos.text("minimumSystemVersion")) + ";\n";
  Section dmg = macos.object("diskImage");
  Section size = dmg.object("windowSize");
  out += "  p.disk_image.window_width = " + std::to_string(size.integer("width")) + ";\n";
  out += "  p.disk_image.window_height = " + std::to_string(size.integer("height")) + ";\n";
  size.finish();
  for (auto [key, member] : {std::pair{"appPosition", "app_position"},
                             std::pair{"applicationFolderPosition", "application_folder_position"}}) {
    Section at = dmg.object(key);
    out += std::string("  p.disk_image.") + member + " = Point{" + std::to_string(at.integer("x")) + ", " +
           std::to_string(at.integer("y")) + "};\n";
    at.finish();
  }
  dmg.finish();
  macos.finish();
  s.finish();
  return out + "  return p;\n}\n\n";
}

std::string emit_plugins(const json& plugins, const std::string& where) {
  if (!plugins.is_object()) throw ConfigError(where + ": expected an object of plugin settings");
  std::string out = "PluginSettings plugin_settings() {\n  PluginSettings plugins;\n";
  for (const auto& [name, value] : plugins.items())
    out += "  plugins.emplace(" + cpp_string_literal(name) + ", " + cpp_json(value) + ");\n";
  return out + "  return plugins;\n}\n\n";
}

std::string emit_page_api(const std::vector<std::string>& files) {
  const char* names[] = {"kCoreScript", "kGlobalShortcutScript", "kProcessScript", "kUpdaterScript"};
  std::string out = "namespace {\n";
  for (std::size_t i = 0; i < 4; ++i)
    out += std::string("const char ") + names[i] + "[] =\n    " + cpp_string_literal(read_file(files[i])) + ";\n";
  out += "}  // namespace\n\nPageApiScripts page_api_scripts() {\n  return PageApiScripts{\n";
  for (std::size_t i = 0; i < 4; ++i)
    out += std::string("      std::string_view(") + names[i] + ", sizeof " + names[i] + " - 1),\n";
  return out + "  };\n}\n\n";
}

// The updater's "pubkey" form: the base64 of a whole public-key file as `minisign -G` writes it.
std::string updater_pubkey_of_file(const std::string& path) {
  const std::string text = read_file(path);
  const std::size_t line_end = text.find('\n');
  const std::string key_line = line_end == std::string::npos ? "" : text.substr(line_end + 1);
  bool ok = text.rfind("untrusted comment: minisign public key ", 0) == 0 && key_line.size() == 57 &&
            key_line.back() == '\n';
  if (ok) {
    gsize length = 0;
    guchar* key = g_base64_decode(key_line.c_str(), &length);
    ok = length == 42 && key[0] == 'E' && key[1] == 'd';  // algorithm, key id (8), Ed25519 key (32)
    g_free(key);
  }
  if (!ok) throw ConfigError(path + ": not a Minisign public-key file as minisign -G writes it");
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
  std::string out = encoded;
  g_free(encoded);
  return out;
}

// A test build's updater checks archives against the test key, never the product's.
void use_test_updater_key(json& plugins, const std::string& where, const std::string& pubkey_file) {
  if (!plugins.is_object() || !plugins.contains("updater") || !plugins["updater"].is_object() ||
      !plugins["updater"].contains("pubkey"))
    throw ConfigError(where + ": a test build needs the updater's settings with a \"pubkey\" to replace");
  plugins["updater"]["pubkey"] = updater_pubkey_of_file(pubkey_file);
}

void check_semver(const std::string& text, const std::string& where) {
  if (Expected<Semver> v = parse_semver(text); !v) throw ConfigError(where + ": " + v.error());
}

void check_url(const std::string& text, const std::string& where) {
  if (Expected<ParsedUrl> u = try_parse_url(text); !u) throw ConfigError(where + ": " + u.error());
}

Generated generate(const Options& o) {
  json app = parse_strict_json(read_file(o.config), o.config);
  json hosts_json;
  std::vector<std::string> tls_hosts;
  bool test_build = !o.hosts.empty();
  {
    Section root(app, o.config);
    hosts_json = root.take("hosts");
  }
  if (test_build) {
    json test = parse_strict_json(read_file(o.hosts), o.hosts);
    Section s(test, o.hosts);
    hosts_json = s.take("hosts");
    const json& names = s.take("tlsNames");
    if (!names.is_array() || names.empty()) throw ConfigError(o.hosts + ": \"tlsNames\" must be a list of host names");
    for (const json& n : names) {
      if (!n.is_string()) throw ConfigError(o.hosts + ": \"tlsNames\" must be a list of host names");
      if (n.get<std::string>().rfind("*.", 0) != 0) tls_hosts.push_back(n.get<std::string>());
    }
    s.finish();
  }
  HostSettings hosts = read_host_settings(hosts_json, test_build ? o.hosts + ": hosts" : o.config + ": hosts");

  Section root(app, o.config);
  root.take("hosts");
  std::string product_name = root.text("productName");
  std::string version = root.text("version");
  std::string identifier = root.text("identifier");
  check_semver(version, o.config + ": version");

  std::map<std::string, std::string> values = {
      {"WEB_APP_ORIGIN", hosts.web_app_origin},   {"FRONTEND_URL", hosts.frontend_url()},
      {"UPDATE_MANIFEST_URL", hosts.update_manifest_url()}, {"PUBLIC_SITE_DOMAIN", hosts.public_site_domain},
      {"PRODUCT_DOMAIN", hosts.product_domain},   {"DEV_SERVER_URL", hosts.dev_server_url},
      {"PRODUCT_NAME", product_name},
  };
  std::string user_agent = expand_placeholders(root.text("userAgent"), values, o.config + ": userAgent");
  values["USER_AGENT"] = user_agent;

  // Every other text may name the settings above as "${NAME}".
  json rest = json::object();
  for (const char* key : {"package", "app", "build", "bundle", "plugins"}) {
    rest[key] = root.take(key);
    expand_placeholders_in(rest[key], values, o.config + ": " + key);
  }
  root.finish();
  if (test_build) use_test_updater_key(rest["plugins"], o.config + ": plugins", o.updater_pubkey);

  Section package(rest["package"], o.config + ": package");
  std::string package_name = package.text("name");
  std::string package_version = package.text("version");
  std::string authors = package.text("authors");
  std::string description = package.text("description");
  package.finish();
  check_semver(package_version, package.where() + ".version");

  Section build(rest["build"], o.config + ": build");
  std::string dev_url = build.text("devUrl");
  std::string frontend_url = build.text("frontendUrl");
  build.finish();
  check_url(dev_url, build.where() + ".devUrl");
  check_url(frontend_url, build.where() + ".frontendUrl");

  Section app_part(rest["app"], o.config + ": app");
  bool private_window_api = app_part.flag("privateWindowApi");
  bool global_page_api = app_part.flag("globalPageApi");
  bool app_id_from_identifier = app_part.flag("appIdFromIdentifier");
  std::string security = emit_security(app_part.object("security"));
  std::string windows = emit_windows(app_part.take("windows"), app_part.where() + ".windows");
  app_part.finish();

  Generated g;
  g.hosts_h = std::string("#pragma once\n") + kBanner + "\n#include <array>\n#include <string_view>\n\n" +
              "namespace tamvo::config::generated {\n\n" + constant("PRODUCT_DOMAIN", hosts.product_domain) +
              constant("WEB_APP_ORIGIN", hosts.web_app_origin) + constant("FRONTEND_URL", hosts.frontend_url()) +
              constant("UPDATE_MANIFEST_URL", hosts.update_manifest_url()) +
              constant("PUBLIC_SITE_DOMAIN", hosts.public_site_domain) +
              constant("DEV_SERVER_URL", hosts.dev_server_url) + constant("USER_AGENT", user_agent) + "\n" +
              "inline constexpr bool TEST_BUILD = " + (test_build ? "true" : "false") + ";\n" +
              constant("TEST_TLS_CA_PEM", test_build ? read_file(o.tls_ca) : "") +
              constant("TEST_TLS_SERVER_CERT_PEM", test_build ? read_file(o.tls_server) : "");
  std::string host_list;
  for (const std::string& h : tls_hosts) host_list += (host_list.empty() ? "" : ", ") + cpp_string_literal(h);
  g.hosts_h += "inline constexpr std::array<std::string_view, " + std::to_string(tls_hosts.size()) +
               "> TEST_TLS_HOSTS = {" + host_list + "};\n\n}  // namespace tamvo::config::generated\n";

  g.config_h = std::string("#pragma once\n") + kBanner +
               "\n#include <string_view>\n#include <vector>\n\n#include \"config/app_config.h\"\n"
               "#include \"config/page_api_scripts.h\"\n\nnamespace tamvo::config::generated {\n\n" +
               constant("PRODUCT_NAME", product_name) + constant("VERSION", version) +
               constant("IDENTIFIER", identifier) + constant("BUILD_DEV_URL", dev_url) +
               constant("BUILD_FRONTEND_URL", frontend_url) + constant("PACKAGE_NAME", package_name) +
               constant("PACKAGE_VERSION", package_version) + constant("PACKAGE_AUTHORS", authors) +
               constant("PACKAGE_DESCRIPTION", description) + "\n" +
               "inline constexpr AppSwitches APP_SWITCHES{" + (private_window_api ? "true" : "false") + ", " +
               (global_page_api ? "true" : "false") + ", " + (app_id_from_identifier ? "true" : "false") + "};\n\n" +
               "/// The window records, in the configuration's order.\n"
               "std::vector<WindowSettings> windows();\n"
               "/// The security settings of the pages.\n"
               "SecuritySettings security();\n"
               "/// The building and packaging settings.\n"
               "PackagingSettings packaging();\n"
               "/// Each plugin's settings, built member by member.\n"
               "PluginSettings plugin_settings();\n"
               "/// The four page API scripts, embedded byte for byte.\n"
               "PageApiScripts page_api_scripts();\n\n"
               "}  // namespace tamvo::config::generated\n";

  g.config_cc = std::string(kBanner) +
                "\n#include \"tamvo_generated/config.h\"\n\n#include <cstdint>\n#include <limits>\n"
                "#include <optional>\n#include <string>\n#include <utility>\n\n"
                "namespace tamvo::config::generated {\n\n" +
                windows + security + emit_packaging(Section(rest["bundle"], o.config + ": bundle")) +
                emit_plugins(rest["plugins"], o.config + ": plugins") + emit_page_api(o.page_api) +
                "}  // namespace tamvo::config::generated\n";
  return g;
}

}  // namespace
}  // namespace tamvo::config::gen

int main(int argc, char** argv) {
  using namespace tamvo::config::gen;
  try {
    Options options = parse_options(argc, argv);
    Generated g = generate(options);
    std::filesystem::path dir(options.out_dir);
    std::filesystem::create_directories(dir);
    write_file(dir / "hosts.h", g.hosts_h);
    write_file(dir / "config.h", g.config_h);
    write_file(dir / "config.cc", g.config_cc);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "tamvo_config_gen: " << e.what() << "\n";
    return 1;
  }
}
