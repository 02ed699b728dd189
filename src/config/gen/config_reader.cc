/*
 * Reads the build-time configuration and checks it. parse_strict_json parses the text and rejects
 * any key given twice in one object. Section reads one JSON object key by key, and its finish
 * rejects any key that was never read. read_host_settings uses a Section to read the four host
 * texts and then checks their form. expand_placeholders replaces "${NAME}" in one text, and
 * expand_placeholders_in does the same for every string in a JSON tree. Every failure goes through
 * fail, so the message always has the form "where: what".
 */
#include "config/gen/config_reader.h"

#include <algorithm>
#include <set>
#include <vector>

#include "core/url.h"

namespace tamvo::config::gen {
namespace {

using nlohmann::json;

// Joins place and problem, so fail("app.json", "bad") throws "app.json: bad".
[[noreturn]] void fail(std::string_view where, std::string_view what) {
  throw ConfigError(std::string(where) + ": " + std::string(what));
}

// Accepts 1 to 253 characters, drawn only from lowercase letters, digits, '-' and '.'. The text
// may not start or end with a dot or contain "..". This rejects schemes, ports, paths and
// uppercase letters: "tamvo.app/" fails at the '/'.
bool is_host_name(std::string_view host) {
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.') return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return host.find("..") == std::string_view::npos;
}

}  // namespace

json parse_strict_json(std::string_view text, std::string_view file) {
  // Holds one key set per open object, as a stack. Nested objects keep their own keys apart, and
  // each object in an array starts with an empty set, because the set is popped when the object
  // ends.
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  // Runs as nlohmann's parse callback. It returns true, so every value is kept. Only the first
  // repeated key is recorded, and it is reported after parsing ends.
  auto check = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) open_objects.emplace_back();
    if (event == json::parse_event_t::object_end && !open_objects.empty()) open_objects.pop_back();
    // insert(...).second is false when the key is already in the innermost open object.
    if (event == json::parse_event_t::key && !open_objects.empty() &&
        !open_objects.back().insert(parsed.get<std::string>()).second && duplicate.empty())
      duplicate = parsed.get<std::string>();
    return true;
  };
  json value;
  try {
    value = json::parse(text.begin(), text.end(), check);
  } catch (const json::parse_error& e) {
    fail(file, e.what());
  }
  if (!duplicate.empty()) fail(file, "the key \"" + duplicate + "\" is given twice in one object");
  return value;
}

HostSettings read_host_settings(const json& hosts, std::string_view where) {
  // A missing key throws from text() before finish runs. finish then rejects extra keys before any
  // form check.
  Section s(hosts, std::string(where));
  HostSettings h;
  h.product_domain = s.text("PRODUCT_DOMAIN");
  h.web_app_origin = s.text("WEB_APP_ORIGIN");
  h.public_site_domain = s.text("PUBLIC_SITE_DOMAIN");
  h.dev_server_url = s.text("DEV_SERVER_URL");
  s.finish();

  const std::string https = "https://";
  std::string_view origin_host = std::string_view(h.web_app_origin).substr(
      h.web_app_origin.rfind(https, 0) == 0 ? https.size() : 0);
  if (h.web_app_origin.rfind(https, 0) != 0 || !is_host_name(origin_host))
    fail(where, "WEB_APP_ORIGIN must be \"https://\" and a host name, without port, path or trailing \"/\"");
  if (!is_host_name(h.product_domain)) fail(where, "PRODUCT_DOMAIN must be a host name without scheme");
  // The origin host must end in "." plus the domain and be longer than that. With domain
  // "morlo.app", "web.morlo.app" passes, while "morlo.app" itself (equal length) and
  // "webmorlo.app" (no dot) fail.
  std::string under = "." + h.product_domain;
  if (origin_host.size() <= under.size() || origin_host.substr(origin_host.size() - under.size()) != under)
    fail(where, "the host of WEB_APP_ORIGIN must lie under PRODUCT_DOMAIN");
  if (!is_host_name(h.public_site_domain)) fail(where, "PUBLIC_SITE_DOMAIN must be a host name without scheme");

  std::optional<ParsedUrl> dev = parse_url(h.dev_server_url);
  // Compares the host as parse_url returns it against these three exact texts.
  bool loopback = dev && (dev->host == "localhost" || dev->host == "127.0.0.1" || dev->host == "::1");
  if (!dev || dev->scheme != "http" || !loopback || dev->port != 3001 ||
      h.dev_server_url.substr(h.dev_server_url.size() - 1) != "/" ||
      std::count(h.dev_server_url.begin(), h.dev_server_url.end(), '/') != 3)
    fail(where, "DEV_SERVER_URL must be an http URL on the loopback host, port 3001, path \"/\"");
  return h;
}

// Scans for "${", takes the first "}" after it and looks up the name between them. Text outside
// placeholders is copied as it is, so a lone "$" or "}" stays.
std::string expand_placeholders(std::string_view text, const std::map<std::string, std::string>& values,
                                std::string_view where) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t start = text.find("${", pos);
    if (start == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    std::size_t end = text.find('}', start + 2);
    if (end == std::string_view::npos) fail(where, "a \"${\" is not closed in \"" + std::string(text) + "\"");
    std::string name(text.substr(start + 2, end - start - 2));
    auto it = values.find(name);
    if (it == values.end()) fail(where, "unknown placeholder ${" + name + "}");
    out.append(text.substr(pos, start - pos));
    out.append(it->second);
    // Scanning resumes after the "}", so a substituted value is never expanded again.
    pos = end + 1;
  }
}

// Only string values are expanded: keys, numbers, booleans and null are left alone. The place
// grows with each step, such as "f.a[2].b", so an error names the exact member.
void expand_placeholders_in(json& value, const std::map<std::string, std::string>& values, const std::string& where) {
  if (value.is_string()) {
    value = expand_placeholders(value.get_ref<const std::string&>(), values, where);
  } else if (value.is_object()) {
    for (auto& [key, member] : value.items()) expand_placeholders_in(member, values, where + "." + key);
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i)
      expand_placeholders_in(value[i], values, where + "[" + std::to_string(i) + "]");
  }
}

// Only a reference to the object is kept, so the JSON must outlive the Section.
Section::Section(const json& object, std::string where) : object_(object), where_(std::move(where)) {
  if (!object_.is_object()) fail(where_, "expected an object");
}

// Marks a key as taken only when it is present. An absent optional key therefore still leaves
// nothing for finish to report.
const json* Section::take_optional(std::string_view key) {
  auto it = object_.find(key);
  if (it == object_.end()) return nullptr;
  taken_[std::string(key)] = true;
  return &*it;
}

const json& Section::take(std::string_view key) {
  const json* value = take_optional(key);
  if (!value) fail(where_, "missing key \"" + std::string(key) + "\"");
  return *value;
}

std::string Section::text(std::string_view key) {
  const json& v = take(key);
  if (!v.is_string()) fail(where_, "\"" + std::string(key) + "\" must be a text");
  return v.get<std::string>();
}

bool Section::flag(std::string_view key) {
  const json& v = take(key);
  if (!v.is_boolean()) fail(where_, "\"" + std::string(key) + "\" must be true or false");
  return v.get<bool>();
}

int Section::integer(std::string_view key) {
  const json& v = take(key);
  // Rejects floats such as 1.5 and integers outside the 32-bit range, so the cast below cannot
  // truncate.
  if (!v.is_number_integer() || v.get<std::int64_t>() < INT32_MIN || v.get<std::int64_t>() > INT32_MAX)
    fail(where_, "\"" + std::string(key) + "\" must be an integer");
  return static_cast<int>(v.get<std::int64_t>());
}

// The sub-section's place becomes "parent.key". The parent marks the key as taken, but the
// sub-section's own finish must still be called to check its keys.
Section Section::object(std::string_view key) { return Section(take(key), where_ + "." + std::string(key)); }

void Section::finish() const {
  for (const auto& [key, value] : object_.items()) {
    (void)value;
    // Reports the first key, in the object's iteration order, that no read marked.
    if (!taken_.count(key)) fail(where_, "unknown key \"" + key + "\"");
  }
}

}  // namespace tamvo::config::gen
