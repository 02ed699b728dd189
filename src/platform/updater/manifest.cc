/*
 * Turns an update manifest's JSON text into an UpdateManifest for one platform key, and decides
 * whether an offered version should be installed. parse_manifest checks the document from the top
 * down: version, then notes and pub_date, then the platform entry. It returns at the first
 * problem, so each error names exactly one thing. The entry is either the member of "platforms"
 * named by the target, whose key current_target supplies for the running build, or the top-level
 * object itself. The signature is only parsed here; the caller still has to verify the archive
 * against it.
 */
#include "platform/updater/manifest.h"

#include <nlohmann/json.hpp>

#include "platform/updater/base64.h"

namespace tamvo::updater {
namespace {

using nlohmann::json;

// Structural errors carry this prefix; the two "no entry for this platform" errors are built
// without it.
Error bad(const std::string& what) { return Error{"invalid update manifest: " + what}; }

// An optional text member: absent and null are none.
Expected<std::optional<std::string>> optional_text(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return bad(std::string("`") + key + "` must be a text");
  return std::optional<std::string>(it->get<std::string>());
}

// `where` goes in front of the key in messages, so a missing url inside a platform entry reads
// "`platforms.linux-x86_64.url` is missing"; top-level lookups pass an empty prefix.
Expected<std::string> required_text(const json& object, const std::string& where, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return bad("`" + where + key + "` is missing");
  if (!it->is_string()) return bad("`" + where + key + "` must be a text");
  return it->get<std::string>();
}

// Reads exactly n decimal digits starting at `at`. It returns false when the text is too short or
// when a character is not 0 to 9.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Divisible by 4 but not by 100, or divisible by 400: 2024 and 2000 give February 29 days, while
  // 2025 and 1900 give 28. Callers must pass a month from 1 to 12.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

// Chosen at compile time from predefined macros, so it names the platform of the build; a 64-bit
// ARM macOS build gives "darwin-aarch64".
std::string current_target() {
#if defined(__linux__)
  std::string os = "linux";
#elif defined(__APPLE__)
  std::string os = "darwin";
#else
  std::string os = "unknown";
#endif
#if defined(__x86_64__)
  return os + "-x86_64";
#elif defined(__aarch64__)
  return os + "-aarch64";
#elif defined(__i386__)
  return os + "-i686";
#else
  return os + "-unknown";
#endif
}

bool is_rfc3339_date_time(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, hour) ||
      s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return false;
  }
  // A second of 60 is allowed for a leap second; hour 24 is rejected.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
    return false;
  }
  std::size_t pos = 19;
  // The fraction is optional, but a dot needs at least one digit after it, so "12:00:00.Z" fails.
  if (s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  if (pos >= s.size()) return false;
  if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size();
  if (s[pos] != '+' && s[pos] != '-') return false;
  int off_h, off_m;
  // A numeric offset is exactly sign, two digits, colon, two digits, and it must end the text. For
  // "...00.5+02:00" the fraction stops at position 21, and 21 + 6 equals the length 27.
  return pos + 6 == s.size() && digits(s, pos + 1, 2, off_h) && s[pos + 3] == ':' && digits(s, pos + 4, 2, off_m) &&
         off_h <= 23 && off_m <= 59;
}

Expected<UpdateManifest> parse_manifest(std::string_view json_text, std::string_view target) {
  // With no callback and exceptions off, malformed or empty input gives a discarded value instead
  // of throwing.
  json doc = json::parse(json_text, nullptr, false);
  if (doc.is_discarded()) return bad("the manifest is not JSON");
  if (!doc.is_object()) return bad("the manifest must be a JSON object");

  UpdateManifest m;
  auto version_text = required_text(doc, "", "version");
  if (!version_text) return Error{version_text.error()};
  std::string_view v = *version_text;
  // Only one leading 'v' is dropped, so "v0.7.0" parses, while "vv1.0.0" leaves "v1.0.0" for
  // parse_semver to reject.
  if (v.starts_with('v')) v.remove_prefix(1);
  auto version = config::parse_semver(v);
  if (!version) return bad("`version` is not a semantic version: " + version.error());
  m.version = *version;

  auto notes = optional_text(doc, "notes");
  if (!notes) return Error{notes.error()};
  m.notes = *notes;
  auto date = optional_text(doc, "pub_date");
  if (!date) return Error{date.error()};
  if (*date && !is_rfc3339_date_time(**date)) return bad("`pub_date` is not an RFC 3339 date-time: \"" + **date + "\"");
  m.pub_date = *date;

  const json* entry = &doc;
  std::string where;
  // When "platforms" is present the target must be in it, and any top-level url or signature is
  // ignored.
  if (auto platforms = doc.find("platforms"); platforms != doc.end()) {
    if (!platforms->is_object()) return bad("`platforms` must be an object");
    auto it = platforms->find(std::string(target));
    if (it == platforms->end()) {
      return Error{"the update manifest has no entry for this platform (" + std::string(target) + ")"};
    }
    if (!it->is_object()) return bad("`platforms." + std::string(target) + "` must be an object");
    entry = &*it;
    where = "platforms." + std::string(target) + ".";
  } else if (!doc.contains("url") && !doc.contains("signature")) {
    // Reached only when there is neither "platforms" nor a top-level url or signature. With just
    // one of those two, the lookups below report the other as missing.
    return Error{"the update manifest has no entry for this platform (" + std::string(target) + ")"};
  }
  auto url = required_text(*entry, where, "url");
  if (!url) return Error{url.error()};
  m.url = *url;
  auto sig_text = required_text(*entry, where, "signature");
  if (!sig_text) return Error{sig_text.error()};
  // The member holds the whole signature file in base64; parse_signature then splits the decoded
  // text into its lines.
  auto sig_file = decode_base64(*sig_text);
  if (!sig_file) return bad("`" + where + "signature` is not base64");
  auto sig = parse_signature(*sig_file);
  if (!sig) return bad("`" + where + "signature`: " + sig.error());
  m.signature = *sig;
  return m;
}

bool is_update(const config::Semver& running, const config::Semver& offered, bool allow_downgrades) {
  // Precedence ignores build metadata, so "0.6.0+build.2" ranks equal to "0.6.0". An equal version
  // is never an update, even when downgrades are allowed.
  auto order = config::compare_precedence(offered, running);
  if (order == std::strong_ordering::greater) return true;
  return allow_downgrades && order == std::strong_ordering::less;
}

}  // namespace tamvo::updater
