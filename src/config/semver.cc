/*
 * Parses, orders and prints semantic versions. parse_semver reads the three numbers with
 * read_number and checks any pre-release and build parts with check_identifiers. Failures return
 * an Error whose message starts with the whole text. compare_precedence ignores build metadata and
 * compares pre-release identifiers one by one with compare_identifier.
 */
#include "config/semver.h"

#include <vector>

namespace tamvo::config {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// Keeps empty parts: "a..b" gives "a", "" and "b", and "" gives one empty part. check_identifiers
// then reports these as empty identifiers, so "1.2.3-" fails.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

Error bad(std::string_view text, std::string_view what) {
  return Error{"invalid semantic version \"" + std::string(text) + "\": " + std::string(what)};
}

// Reads one numeric part at `pos`; empty error text on success.
std::string read_number(std::string_view text, std::size_t& pos, std::uint64_t& out, std::string_view name) {
  std::size_t start = pos;
  out = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    std::uint64_t digit = static_cast<std::uint64_t>(text[pos] - '0');
    // Checks before multiplying: out * 10 + digit fits only when out <= (UINT64_MAX - digit) / 10.
    if (out > (UINT64_MAX - digit) / 10) return std::string(name) + " version number is too large";
    out = out * 10 + digit;
    ++pos;
  }
  // No digit was read, so the message names the end of the text or the character found instead.
  if (pos == start) {
    if (pos == text.size()) return "unexpected end of text, expected the " + std::string(name) + " version number";
    return "unexpected character '" + std::string(1, text[pos]) + "' where the " + std::string(name) +
           " version number should start";
  }
  // "0" alone is accepted, but "01" is rejected.
  if (pos - start > 1 && text[start] == '0') return std::string(name) + " version number has a leading zero";
  return {};
}

// Checks the identifiers of a pre-release (numeric ones without leading zeros) or a build.
std::string check_identifiers(std::string_view part, bool pre_release) {
  std::string_view kind = pre_release ? "pre-release" : "build metadata";
  for (std::string_view id : split_dots(part)) {
    if (id.empty()) return "empty " + std::string(kind) + " identifier";
    for (char c : id)
      if (!is_identifier_char(c))
        return "unexpected character '" + std::string(1, c) + "' in " + std::string(kind);
    // Only numeric pre-release identifiers must avoid leading zeros. "0a" and a build identifier
    // such as "001" are allowed.
    if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id))
      return "numeric pre-release identifier has a leading zero";
  }
  return {};
}

// Two numbers compare by length first, then by text, so "9" < "10". A number ranks below a
// non-number. Other identifiers compare by ASCII, so "Z" < "a".
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool a_num = all_digits(a), b_num = all_digits(b);
  if (a_num && b_num) {
    // No leading zeros: a longer number is a larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Expected<Semver> parse_semver(std::string_view text) {
  Semver v;
  std::size_t pos = 0;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= text.size()) return bad(text, "unexpected end of text, expected '.'");
      if (text[pos] != '.') return bad(text, "unexpected character '" + std::string(1, text[pos]) + "', expected '.'");
      ++pos;
    }
    std::string err = read_number(text, pos, *parts[i], names[i]);
    if (!err.empty()) return bad(text, err);
  }
  // The pre-release runs up to the first '+'. For "1.0.0-rc.1+b5", the pre-release is "rc.1" and
  // the build is "b5".
  if (pos < text.size() && text[pos] == '-') {
    std::size_t end = text.find('+', pos + 1);
    v.pre_release = std::string(text.substr(pos + 1, end == std::string_view::npos ? std::string_view::npos : end - pos - 1));
    std::string err = check_identifiers(v.pre_release, true);
    if (!err.empty()) return bad(text, err);
    pos = end == std::string_view::npos ? text.size() : end;
  }
  if (pos < text.size() && text[pos] == '+') {
    // The build runs to the end of the text. A second '+' inside it fails, because '+' is not an
    // identifier character.
    v.build = std::string(text.substr(pos + 1));
    std::string err = check_identifiers(v.build, false);
    if (!err.empty()) return bad(text, err);
    pos = text.size();
  }
  if (pos < text.size())
    return bad(text, "unexpected character '" + std::string(1, text[pos]) + "' after the patch version number");
  return v;
}

std::strong_ordering compare_precedence(const Semver& a, const Semver& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // If either side has no pre-release, comparing the two "empty" flags ranks a release above a
  // pre-release. Two releases compare equal.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // A release ranks above any of its pre-releases.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  std::vector<std::string_view> ia = split_dots(a.pre_release), ib = split_dots(b.pre_release);
  for (std::size_t i = 0; i < ia.size() && i < ib.size(); ++i)
    if (auto c = compare_identifier(ia[i], ib[i]); c != 0) return c;
  // When one list of identifiers is a prefix of the other, the longer one ranks higher, so "alpha"
  // < "alpha.1".
  return ia.size() <=> ib.size();
}

std::string to_string(const Semver& v) {
  // Numbers are written without leading zeros, so any text parse_semver accepted comes back
  // unchanged.
  std::string s = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre_release.empty()) s += "-" + v.pre_release;
  if (!v.build.empty()) s += "+" + v.build;
  return s;
}

}  // namespace tamvo::config
