/*
 * Turns the catalogue's JSON source files into typed manifests and capability grant templates at
 * build time. parse_source_json reads raw text and refuses a key repeated in one object;
 * manifest_from_json builds one manifest, adding an allow and a deny permission for each listed
 * command, and add_manifest collects manifests under unique keys. check_set_members then walks
 * every default and named set through expand, so a dangling or self-containing reference fails
 * before any capability is read. resolve_capability expands a capability's references against the
 * collected manifests and gives each named command one grant per origin, and fill_settings
 * substitutes "${NAME}" settings.
 */
#include "acl/catalogue_source.h"

#include <algorithm>
#include <functional>
#include <set>

#include "acl/glob.h"

namespace tamvo::acl {
namespace {

using nlohmann::json;

// Wraps the text in double quotes for error messages only; inner quotes are not escaped.
std::string quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Fails on a value that is not an object or on any key outside `known`; a missing key is not an
// error here, so callers check required keys themselves.
Expected<bool> only_keys(const json& object, std::initializer_list<std::string_view> known, const std::string& where) {
  if (!object.is_object()) return Error{where + " is not a JSON object"};
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) return Error{where + " has an unknown key " + quote(key)};
  }
  return true;
}

// The list of texts under `key`, or empty when the key is absent and not required.
Expected<std::vector<std::string>> text_list(const json& object, std::string_view key, const std::string& where,
                                             bool required = false) {
  const auto it = object.find(key);
  if (it == object.end()) {
    if (required) return Error{where + " has no " + quote(key)};
    return std::vector<std::string>{};
  }
  if (!it->is_array()) return Error{where + ": " + quote(key) + " is not a list"};
  std::vector<std::string> out;
  for (const json& item : *it) {
    // An empty string is refused like a non-string, so "commands": [""] fails the whole manifest.
    if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
      return Error{where + ": " + quote(key) + " holds an entry that is not a non-empty text"};
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

// An absent optional key yields an empty text, which the caller cannot tell apart from an explicit
// "".
Expected<std::string> text_value(const json& object, std::string_view key, const std::string& where, bool required) {
  const auto it = object.find(key);
  if (it == object.end()) {
    if (required) return Error{where + " has no " + quote(key)};
    return std::string();
  }
  if (!it->is_string()) return Error{where + ": " + quote(key) + " is not a text"};
  return it->get<std::string>();
}

// The identifier comes from the caller, not from `data`; an "identifier" key is tolerated but read
// only by the caller. "permissions" is required, though an empty list passes, so a default set
// with only a description fails.
Expected<PermissionGroup> group_from_json(const json& data, std::string identifier, const std::string& where) {
  if (auto ok = only_keys(data, {"identifier", "description", "permissions"}, where); !ok) return Error{ok.error()};
  auto description = text_value(data, "description", where, false);
  if (!description) return Error{description.error()};
  auto members = text_list(data, "permissions", where, true);
  if (!members) return Error{members.error()};
  return PermissionGroup{std::move(identifier), std::move(*description), std::move(*members)};
}

// Exact, case-sensitive match against the lowercase names, so "Linux" or "beos" fails.
Expected<std::optional<TargetPlatform>> platform_from_text(const std::string& text) {
  static const std::pair<const char*, TargetPlatform> kNames[] = {
      {"linux", TargetPlatform::Linux},     {"macos", TargetPlatform::Macos}, {"windows", TargetPlatform::Windows},
      {"android", TargetPlatform::Android}, {"ios", TargetPlatform::Ios},
  };
  for (const auto& [name, platform] : kNames) {
    if (text == name) return std::optional<TargetPlatform>(platform);
  }
  return Error{"unknown platform " + quote(text)};
}

// Only "identifier" is required; every other field keeps its default when absent, and each present
// field is type-checked before it is stored.
Expected<Permission> permission_from_json(const json& data, const std::string& where) {
  if (auto ok = only_keys(data, {"identifier", "version", "description", "allow", "deny", "scope_allow", "scope_deny",
                                 "platforms"},
                          where);
      !ok) {
    return Error{ok.error()};
  }
  Permission p;
  auto id = text_value(data, "identifier", where, true);
  if (!id) return Error{id.error()};
  if (id->empty()) return Error{where + " has an empty identifier"};
  p.identifier = *id;
  const std::string here = where + " " + quote(p.identifier);
  if (const auto v = data.find("version"); v != data.end()) {
    // is_number_unsigned rejects negatives and fractions, and the zero test rejects 0, so only 1,
    // 2, 3 … pass.
    if (!v->is_number_unsigned() || v->get<std::uint64_t>() == 0) return Error{here + ": version is not a positive integer"};
    p.version = v->get<std::uint64_t>();
  }
  // Read with required=true only after contains(), so a present value that is not a text is an
  // error rather than being taken as empty.
  if (data.contains("description")) {
    auto d = text_value(data, "description", here, true);
    if (!d) return Error{d.error()};
    p.description = *d;
  }
  auto allow = text_list(data, "allow", here);
  if (!allow) return Error{allow.error()};
  auto deny = text_list(data, "deny", here);
  if (!deny) return Error{deny.error()};
  p.allowed_commands = std::move(*allow);
  p.denied_commands = std::move(*deny);
  // Scope entries are copied as raw JSON without checking their contents; an absent key leaves the
  // optional empty, which the tests tell apart from an empty list.
  for (const auto& [key, field] : {std::pair{"scope_allow", &p.scope_allow}, std::pair{"scope_deny", &p.scope_deny}}) {
    if (const auto s = data.find(key); s != data.end()) {
      if (!s->is_array()) return Error{here + ": " + quote(key) + " is not a list"};
      *field = std::vector<json>(s->begin(), s->end());
    }
  }
  // A present but empty list still engages p.platforms, so it stays distinguishable from an absent
  // key.
  if (data.contains("platforms")) {
    auto names = text_list(data, "platforms", here, true);
    if (!names) return Error{names.error()};
    p.platforms.emplace();
    for (const auto& name : *names) {
      auto platform = platform_from_text(name);
      if (!platform) return Error{here + ": " + platform.error()};
      p.platforms->push_back(**platform);
    }
  }
  return p;
}

// Splits "KEY:ID" at its last ":"; a bare ID belongs to `own_key`.
std::pair<std::string, std::string> split_reference(std::string_view reference, std::string_view own_key) {
  // Splitting at the last colon lets manifest keys contain colons: "core:window:allow-close" gives
  // ("core:window", "allow-close"), while "allow-go" gives (own_key, "allow-go").
  const std::size_t colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {std::string(own_key), std::string(reference)};
  return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

const PermissionGroup* find_set(const PermissionManifest& manifest, std::string_view id) {
  // "default" goes to default_permission first; manifest_from_json refuses a further set by that
  // name, so the map lookup cannot shadow it.
  if (id == "default" && manifest.default_permission) return &*manifest.default_permission;
  const auto it = manifest.permission_sets.find(id);
  return it == manifest.permission_sets.end() ? nullptr : &it->second;
}

// `permission` points into the manifests map and stays valid only while that map is not changed.
struct ResolvedPermission {
  std::string manifest_key;
  const Permission* permission;
};

// Expands a permission or set reference into its permissions, following set
// members into other manifests; `visiting` catches sets that contain themselves.
Expected<bool> expand(const TextMap<PermissionManifest>& manifests, std::string_view reference, std::string_view own_key,
                      std::set<std::string>& visiting, std::vector<ResolvedPermission>& out) {
  const auto [key, id] = split_reference(reference, own_key);
  const auto manifest = manifests.find(key);
  if (manifest == manifests.end()) return Error{"permission " + quote(reference) + " names no known manifest"};
  // Permissions are looked up before sets, so an id used for both resolves to the permission.
  if (const auto p = manifest->second.permissions.find(id); p != manifest->second.permissions.end()) {
    out.push_back({key, &p->second});
    return true;
  }
  const PermissionGroup* group = find_set(manifest->second, id);
  if (!group) return Error{"permission " + quote(reference) + " does not exist"};
  const std::string full = key + ":" + id;
  // `visiting` holds only the chain of sets currently being expanded, as "key:id"; erasing it on
  // the way out lets two paths reach the same set without error, and only a real cycle fails.
  if (!visiting.insert(full).second) return Error{"permission set " + quote(full) + " contains itself"};
  for (const std::string& member : group->permissions) {
    // Members default to the set's own manifest key, so a bare member names a permission of that
    // manifest, not of the caller.
    if (auto ok = expand(manifests, member, key, visiting, out); !ok) return ok;
  }
  visiting.erase(full);
  return true;
}

}  // namespace

Expected<json> parse_source_json(std::string_view text) {
  // One set of seen keys per object currently open, pushed on object_start and popped on
  // object_end, so sibling and nested objects may reuse a key.
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  const auto check = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) open_objects.emplace_back();
    if (event == json::parse_event_t::object_end && !open_objects.empty()) open_objects.pop_back();
    // Only the first repeated key is recorded; later ones leave `duplicate` unchanged.
    if (event == json::parse_event_t::key && !open_objects.empty() && duplicate.empty() &&
        !open_objects.back().insert(parsed.get<std::string>()).second) {
      duplicate = parsed.get<std::string>();
    }
    // Returning true keeps every value, so the callback only observes and never prunes.
    return true;
  };
  // With exceptions turned off, a syntax error yields a discarded value instead of throwing.
  json data = json::parse(text.begin(), text.end(), check, false);
  // Invalidity is tested first, so broken text reports "not valid JSON" even if a repeated key
  // came before the error.
  if (data.is_discarded()) return Error{"not valid JSON"};
  if (!duplicate.empty()) return Error{"the key " + quote(duplicate) + " is given twice in one object"};
  return data;
}

Expected<std::pair<std::string, PermissionManifest>> manifest_from_json(const json& data) {
  if (auto ok = only_keys(data, {"key", "default", "commands", "permissions", "sets", "global_scope_schema"},
                          "manifest");
      !ok) {
    return Error{ok.error()};
  }
  auto key = text_value(data, "key", "manifest", true);
  if (!key) return Error{key.error()};
  if (key->empty()) return Error{"manifest has an empty key"};
  const std::string where = "manifest " + quote(*key);
  PermissionManifest manifest;

  if (const auto d = data.find("default"); d != data.end()) {
    auto group = group_from_json(*d, "default", where + ": default set");
    if (!group) return Error{group.error()};
    manifest.default_permission = std::move(*group);
  }

  // Shared by the generated pairs and the explicit permissions, so an explicit "allow-go" next to
  // the command "go" is a duplicate.
  const auto add = [&](Permission p) -> Expected<bool> {
    const std::string id = p.identifier;
    if (!manifest.permissions.emplace(id, std::move(p)).second) {
      return Error{where + ": permission " + quote(id) + " is defined twice"};
    }
    return true;
  };

  // Commands are handled before explicit permissions, so the generated ids claim their names
  // first; a command listed twice collides with its own pair.
  auto commands = text_list(data, "commands", where);
  if (!commands) return Error{commands.error()};
  for (const std::string& command : *commands) {
    Permission allow{.identifier = pair_permission_id("allow-", command), .allowed_commands = {command}};
    Permission deny{.identifier = pair_permission_id("deny-", command), .denied_commands = {command}};
    if (auto ok = add(std::move(allow)); !ok) return Error{ok.error()};
    if (auto ok = add(std::move(deny)); !ok) return Error{ok.error()};
  }

  if (const auto list = data.find("permissions"); list != data.end()) {
    if (!list->is_array()) return Error{where + ": \"permissions\" is not a list"};
    for (const json& entry : *list) {
      auto p = permission_from_json(entry, where + ": permission");
      if (!p) return Error{p.error()};
      if (auto ok = add(std::move(*p)); !ok) return Error{ok.error()};
    }
  }

  if (const auto sets = data.find("sets"); sets != data.end()) {
    if (!sets->is_array()) return Error{where + ": \"sets\" is not a list"};
    for (const json& entry : *sets) {
      // A non-object entry is replaced by an empty object, so it is reported as having no
      // identifier.
      auto id = text_value(entry.is_object() ? entry : json::object(), "identifier", where + ": set", true);
      if (!id) return Error{id.error()};
      // "default" is reserved because find_set maps that id to default_permission.
      if (*id == "default" || id->empty()) return Error{where + ": a further set may not be called " + quote(*id)};
      auto group = group_from_json(entry, *id, where + ": set " + quote(*id));
      if (!group) return Error{group.error()};
      if (!manifest.permission_sets.emplace(*id, std::move(*group)).second) {
        return Error{where + ": set " + quote(*id) + " is defined twice"};
      }
    }
  }

  // The schema is stored as given, without validation.
  if (const auto schema = data.find("global_scope_schema"); schema != data.end()) manifest.global_scope_schema = *schema;
  return std::pair{std::move(*key), std::move(manifest)};
}

Expected<bool> add_manifest(TextMap<PermissionManifest>& manifests, std::string key, PermissionManifest manifest) {
  if (manifests.contains(key)) return Error{"manifest " + quote(key) + " is defined twice"};
  manifests.emplace(std::move(key), std::move(manifest));
  return true;
}

// Results go to a throwaway vector; only success or the first error matters here.
Expected<bool> check_set_members(const TextMap<PermissionManifest>& manifests) {
  for (const auto& [key, manifest] : manifests) {
    std::vector<const PermissionGroup*> groups;
    if (manifest.default_permission) groups.push_back(&*manifest.default_permission);
    for (const auto& [id, group] : manifest.permission_sets) groups.push_back(&group);
    for (const PermissionGroup* group : groups) {
      // Seeding with the group's own full name makes a set that lists itself, e.g. "k:s" inside
      // set s of manifest k, fail at its first member.
      std::set<std::string> visiting{key + ":" + group->identifier};
      std::vector<ResolvedPermission> unused;
      for (const std::string& member : group->permissions) {
        if (auto ok = expand(manifests, member, key, visiting, unused); !ok) {
          return Error{"manifest " + quote(key) + ", set " + quote(group->identifier) + ": " + ok.error()};
        }
      }
    }
  }
  return true;
}

Expected<bool> resolve_capability(const json& capability, const TextMap<PermissionManifest>& manifests,
                                  CapabilityTemplate& into) {
  if (auto ok = only_keys(capability, {"identifier", "description", "windows", "webviews", "local", "remote",
                                       "permissions"},
                          "capability");
      !ok) {
    return Error{ok.error()};
  }
  auto id = text_value(capability, "identifier", "capability", true);
  if (!id) return Error{id.error()};
  const std::string where = "capability " + quote(*id);
  // The description is only type-checked, not kept.
  if (auto d = text_value(capability, "description", where, false); !d) return Error{d.error()};

  auto windows = text_list(capability, "windows", where);
  if (!windows) return Error{windows.error()};
  auto webviews = text_list(capability, "webviews", where);
  if (!webviews) return Error{webviews.error()};
  if (windows->empty() && webviews->empty()) return Error{where + " names no window and no web view"};
  // Patterns are compiled only to reject bad syntax such as "[main"; the grants keep the raw
  // texts.
  for (const auto* list : {&*windows, &*webviews}) {
    for (const std::string& pattern : *list) {
      if (auto glob = GlobPattern::compile(pattern); !glob) return Error{where + ": " + glob.error()};
    }
  }

  std::vector<OriginTemplate> origins;
  const auto local = capability.find("local");
  if (local != capability.end() && !local->is_boolean()) return Error{where + ": \"local\" is not true or false"};
  // "local" defaults to true, so a capability gets a local origin unless it sets false; with false
  // and no "remote" it has no origin and fails.
  if (local == capability.end() || local->get<bool>()) origins.push_back({true, ""});
  if (const auto remote = capability.find("remote"); remote != capability.end()) {
    if (auto ok = only_keys(*remote, {"urls"}, where + ": \"remote\""); !ok) return Error{ok.error()};
    auto urls = text_list(*remote, "urls", where + ": \"remote\"", true);
    if (!urls) return Error{urls.error()};
    TextMap<std::string> probe;
    // Every known setting is filled with a placeholder host, so fill_settings checks only names
    // and braces while the stored URL keeps its "${NAME}" form.
    for (std::string_view name : HOST_SETTING_NAMES) probe.emplace(std::string(name), "host.invalid");
    for (std::string& url : *urls) {
      if (auto filled = fill_settings(url, probe); !filled) return Error{where + ": " + filled.error()};
      origins.push_back({false, std::move(url)});
    }
  }
  if (origins.empty()) return Error{where + " names no origin"};

  std::vector<GrantTemplate> grants;
  // Each origin becomes one grant carrying copies of both pattern lists, so two origins give each
  // command two grants.
  for (OriginTemplate& origin : origins) grants.push_back({std::move(origin), *windows, *webviews});

  auto references = text_list(capability, "permissions", where, true);
  if (!references) return Error{references.error()};
  std::vector<ResolvedPermission> permissions;
  for (const std::string& reference : *references) {
    // A fresh `visiting` for each top-level reference, since cycles only matter within one
    // expansion chain.
    std::set<std::string> visiting;
    if (auto ok = expand(manifests, reference, APP_MANIFEST_KEY, visiting, permissions); !ok) {
      return Error{where + ": " + ok.error()};
    }
  }

  // A command that several of this capability's permissions name gets its grants once.
  std::set<std::string> allowed_here, denied_here;
  // The seen sets belong to this call only, so when `into` already holds a command from another
  // capability file, this file's grants are appended after the earlier ones.
  const auto grant = [&](TextMap<std::vector<GrantTemplate>>& map, std::set<std::string>& seen, std::string command) {
    if (!seen.insert(command).second) return;
    auto& list = map[command];
    list.insert(list.end(), grants.begin(), grants.end());
  };
  for (const auto& [key, permission] : permissions) {
    // command_text gives the map key; the tests show "core:window" with "close" becoming
    // "plugin:window|close" and the app manifest's "printers" staying bare.
    for (const std::string& c : permission->allowed_commands) grant(into.allowed, allowed_here, command_text(key, c));
    for (const std::string& c : permission->denied_commands) grant(into.denied, denied_here, command_text(key, c));
  }
  return true;
}

// Scans left to right; for "${A}${B}/x" with A=one and B=two, each pass appends the text before
// "${" and the value, giving "onetwo/x". Inserted values are not scanned again.
Expected<std::string> fill_settings(std::string_view text, const TextMap<std::string>& values) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find("${", i);
    // With no further "${", the loop ends and the rest is appended below, so a lone "$" passes
    // through unchanged.
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('}', open + 2);
    if (close == std::string_view::npos) return Error{"origin " + quote(text) + " has an unclosed \"${\""};
    const std::string_view name = text.substr(open + 2, close - open - 2);
    const auto value = values.find(name);
    if (value == values.end()) return Error{"origin " + quote(text) + " names an unknown setting " + quote(name)};
    out.append(text.substr(i, open - i)).append(value->second);
    i = close + 1;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

}  // namespace tamvo::acl
