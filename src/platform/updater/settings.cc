/*
 * Checks the updater's JSON settings entry and turns it into an UpdaterSettings value, or into one
 * Error whose text names the offending key. read_updater_settings walks the top-level keys and
 * passes each to a small reader that both checks the type and stores into the shared
 * UpdaterSettings. It stops at the first failure. Checks that span keys run only after the walk:
 * both required keys are present, the TLS switches are allowed, and the endpoint URLs are checked
 * against the plain-http flag, so key order in the object does not matter.
 */
#include "platform/updater/settings.h"

#include "core/url.h"

namespace tamvo::updater {
namespace {

using nlohmann::json;

// Every message starts with the same prefix and puts the key in backticks, e.g. bad("pubkey", "is
// missing") gives "invalid updater settings: `pubkey` is missing".
Error bad(const std::string& key, const std::string& what) {
  return Error{"invalid updater settings: `" + key + "` " + what};
}

// Only a JSON boolean passes, so 1, "yes" and null are all errors, and `out` is left as it was on
// failure.
std::optional<Error> read_flag(const json& value, const std::string& key, bool& out) {
  if (!value.is_boolean()) return bad(key, "must be true or false");
  out = value.get<bool>();
  return std::nullopt;
}

// Appends to `out` rather than replacing it. The first non-string item fails the whole array, and
// an empty array passes here; empty endpoints are rejected later by check_endpoints.
std::optional<Error> read_texts(const json& value, const std::string& key, std::vector<std::string>& out) {
  if (!value.is_array()) return bad(key, "must be an array of texts");
  for (const auto& item : value) {
    if (!item.is_string()) return bad(key, "must be an array of texts");
    out.push_back(item.get<std::string>());
  }
  return std::nullopt;
}

std::optional<Error> read_windows(const json& value, UpdaterSettings& s) {
  if (!value.is_object()) return bad("windows", "must be an object");
  for (const auto& [key, item] : value.items()) {
    if (key == "installMode") {
      // A non-string mode becomes the empty text, so it falls to the same error as an unknown mode
      // name.
      std::string mode = item.is_string() ? item.get<std::string>() : "";
      if (mode == "basicUi") {
        s.install_mode = InstallMode::BasicUi;
      } else if (mode == "quiet") {
        s.install_mode = InstallMode::Quiet;
      } else if (mode == "passive") {
        s.install_mode = InstallMode::Passive;
      } else {
        return bad("windows.installMode", "must be one of \"basicUi\", \"quiet\", \"passive\"");
      }
    } else if (key == "installerArgs") {
      if (auto err = read_texts(item, "windows.installerArgs", s.installer_args)) return err;
    } else {
      // Unknown keys inside the object are named with their full dotted path, e.g.
      // `windows.silent`.
      return Error{"invalid updater settings: unknown key `windows." + key + "`"};
    }
  }
  return std::nullopt;
}

std::optional<Error> check_endpoints(const UpdaterSettings& s) {
  if (s.endpoints.empty()) return bad("endpoints", "must name at least one URL");
  for (std::size_t i = 0; i < s.endpoints.size(); ++i) {
    const std::string key = "endpoints[" + std::to_string(i) + "]";
    auto url = parse_url(s.endpoints[i]);
    // A relative or host-less text such as "not a url" is refused before its scheme is looked at.
    if (!url || !url->has_host) return bad(key, "is not an absolute URL: \"" + s.endpoints[i] + "\"");
    if (url->scheme == "http") {
      if (!s.dangerous_insecure_transport_protocol) {
        return bad(key, "uses plain http, which is refused unless `dangerousInsecureTransportProtocol` is on");
      }
    } else if (url->scheme != "https") {
      return bad(key, "must be an https URL: \"" + s.endpoints[i] + "\"");
    }
  }
  return std::nullopt;
}

}  // namespace

Expected<UpdaterSettings> read_updater_settings(const json& settings, bool allow_tls_switches) {
  if (settings.is_null()) return Error{"invalid updater settings: the plugin has no settings"};
  if (!settings.is_object()) return Error{"invalid updater settings: the settings must be an object"};
  UpdaterSettings s;
  bool have_endpoints = false, have_pubkey = false;
  for (const auto& [key, value] : settings.items()) {
    std::optional<Error> err;
    if (key == "endpoints") {
      have_endpoints = true;
      err = read_texts(value, key, s.endpoints);
    } else if (key == "pubkey") {
      have_pubkey = true;
      // Key errors return at once, while the other branches set `err` for the shared check below.
      if (!value.is_string()) return bad(key, "must be a text");
      auto parsed = parse_public_key(value.get<std::string>());
      if (!parsed) return bad(key, "is not a Minisign public key: " + parsed.error());
      s.pubkey = *parsed;
    } else if (key == "windows") {
      err = read_windows(value, s);
    } else if (key == "dangerousInsecureTransportProtocol") {
      err = read_flag(value, key, s.dangerous_insecure_transport_protocol);
    } else if (key == "dangerousAcceptInvalidCerts") {
      err = read_flag(value, key, s.dangerous_accept_invalid_certs);
    } else if (key == "dangerousAcceptInvalidHostnames") {
      err = read_flag(value, key, s.dangerous_accept_invalid_hostnames);
    } else if (key == "requireSignedVersion") {
      err = read_flag(value, key, s.require_signed_version);
    } else if (key == "allowDowngrades") {
      err = read_flag(value, key, s.allow_downgrades);
    } else {
      return Error{"invalid updater settings: unknown key `" + key + "`"};
    }
    if (err) return *err;
  }
  // A missing endpoints key is reported before a missing pubkey, and both checks run before the
  // TLS and URL checks.
  if (!have_endpoints) return bad("endpoints", "is missing");
  if (!have_pubkey) return bad("pubkey", "is missing");
  // The flags are read in every build, so a stray value still has its type checked; only setting
  // them to true is refused. The plain-http flag is not one of these switches.
  if (!allow_tls_switches) {
    if (s.dangerous_accept_invalid_certs) return bad("dangerousAcceptInvalidCerts", "is refused: this build always verifies TLS certificates");
    if (s.dangerous_accept_invalid_hostnames) return bad("dangerousAcceptInvalidHostnames", "is refused: this build always verifies TLS host names");
  }
  if (auto err = check_endpoints(s)) return *err;
  return s;
}

}  // namespace tamvo::updater
