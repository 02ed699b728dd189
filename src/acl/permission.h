#pragma once
// The permission catalogue's records: what permissions exist, per command set.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamvo::acl {

// Keyed by text in byte order: std::less<> compares through
// char_traits<char>, which orders like unsigned char, so bytes from 0x80 up
// sort after ASCII and a key that is a prefix of another sorts first.
template <class T>
using TextMap = std::map<std::string, T, std::less<>>;

/// The key of the program's own manifest.
inline constexpr const char* APP_MANIFEST_KEY = "__app-acl__";

enum class TargetPlatform { Linux, Macos, Windows, Android, Ios };

/// One named grant or refusal of commands.
struct Permission {
  std::string identifier{};
  std::optional<std::uint64_t> version{};  // positive when present
  std::optional<std::string> description{};
  std::vector<std::string> allowed_commands{};
  std::vector<std::string> denied_commands{};
  std::optional<std::vector<nlohmann::json>> scope_allow{};
  std::optional<std::vector<nlohmann::json>> scope_deny{};
  std::optional<std::vector<TargetPlatform>> platforms{};

  friend bool operator==(const Permission&, const Permission&) = default;
};

/// A named group of permissions; members keep their stored order.
struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;

  friend bool operator==(const PermissionGroup&, const PermissionGroup&) = default;
};

/// One command set's catalogue.
struct PermissionManifest {
  std::optional<PermissionGroup> default_permission;
  TextMap<Permission> permissions;
  TextMap<PermissionGroup> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;

  friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

/// The text a page sends to call `command` of the manifest `manifest_key`.
std::string command_text(std::string_view manifest_key, std::string_view command);

/// "allow-" / "deny-" followed by `command` with each "_" turned into "-".
std::string pair_permission_id(std::string_view prefix, std::string_view command);

}  // namespace tamvo::acl
