#pragma once
// Reading the build-time configuration files: strict JSON, host settings and
// "${NAME}" placeholders. Every failure throws ConfigError naming the place.

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamvo::config::gen {

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Parses JSON text, refusing a key given twice in any object.
nlohmann::json parse_strict_json(std::string_view text, std::string_view file);

/// The four host settings a configuration gives; the other two follow from them.
struct HostSettings {
  std::string product_domain;
  std::string web_app_origin;
  std::string public_site_domain;
  std::string dev_server_url;

  /// WEB_APP_ORIGIN followed by "/".
  std::string frontend_url() const { return web_app_origin + "/"; }
  /// WEB_APP_ORIGIN followed by "/downloads/update.json".
  std::string update_manifest_url() const { return web_app_origin + "/downloads/update.json"; }
};

/// Reads the "hosts" object and checks the form of every setting.
HostSettings read_host_settings(const nlohmann::json& hosts, std::string_view where);

/// Replaces each "${NAME}" in `text` by its value; an unknown name or an unclosed "${" throws.
std::string expand_placeholders(std::string_view text, const std::map<std::string, std::string>& values,
                                std::string_view where);

/// Expands the placeholders of every text in `value`, members and elements included.
void expand_placeholders_in(nlohmann::json& value, const std::map<std::string, std::string>& values,
                            const std::string& where);

/// A JSON object read key by key; `finish` refuses the keys nobody took.
class Section {
 public:
  Section(const nlohmann::json& object, std::string where);

  /// The value of a required key.
  const nlohmann::json& take(std::string_view key);
  /// The value of an optional key, or null when it is not given.
  const nlohmann::json* take_optional(std::string_view key);
  std::string text(std::string_view key);
  bool flag(std::string_view key);
  int integer(std::string_view key);
  /// A sub-object as a section of its own.
  Section object(std::string_view key);
  /// Throws when a key was not taken.
  void finish() const;

  const std::string& where() const { return where_; }

 private:
  const nlohmann::json& object_;
  std::string where_;
  std::map<std::string, bool, std::less<>> taken_;
};

}  // namespace tamvo::config::gen
