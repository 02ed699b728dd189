#include "printing/text_rules.h"

#include <unicode/casemap.h>

#include <array>

namespace tamvo::printing {
namespace {

// Every White_Space character other than the ASCII ones, as UTF-8.
constexpr std::array<std::string_view, 18> kWideWhiteSpace = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

bool is_ascii_white_space(char c) { return (c >= '\t' && c <= '\r') || c == ' '; }

// The length of the well-formed UTF-8 sequence at `pos`, or 0 when the bytes
// there do not start one. A return of 0 leaves the caller to take the longest
// invalid prefix (`invalid_length`).
std::size_t valid_sequence_length(std::string_view s, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (pos + need > s.size()) return 0;
  if (byte(pos + 1) < lo || byte(pos + 1) > hi) return 0;
  for (std::size_t i = 2; i < need; ++i) {
    if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF) return 0;
  }
  return need;
}

// The length of the maximal invalid subpart at `pos` (at least 1): a lead
// byte followed by as many fitting continuation bytes as there are before
// the sequence breaks off.
std::size_t invalid_length(std::string_view s, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t len = 1;
  if (pos + 1 < s.size() && byte(pos + 1) >= lo && byte(pos + 1) <= hi) {
    len = 2;
    while (len < need && pos + len < s.size() && byte(pos + len) >= 0x80 && byte(pos + len) <= 0xBF) ++len;
  }
  return len;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

std::size_t white_space_prefix(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_white_space(text[0])) return 1;
  for (auto ws : kWideWhiteSpace) {
    if (text.starts_with(ws)) return ws.size();
  }
  if (text.starts_with(kIdeographicSpace)) return kIdeographicSpace.size();
  return 0;
}

std::size_t white_space_suffix(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_white_space(text.back())) return 1;
  for (auto ws : kWideWhiteSpace) {
    if (text.ends_with(ws)) return ws.size();
  }
  if (text.ends_with(kIdeographicSpace)) return kIdeographicSpace.size();
  return 0;
}

std::string_view trim_start(std::string_view text) {
  while (std::size_t n = white_space_prefix(text)) text.remove_prefix(n);
  return text;
}

std::string_view trim_end(std::string_view text) {
  while (std::size_t n = white_space_suffix(text)) text.remove_suffix(n);
  return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    std::size_t ws = white_space_prefix(text.substr(pos));
    if (ws > 0) {
      if (word_start != std::string_view::npos) {
        words.push_back(text.substr(word_start, pos - word_start));
        word_start = std::string_view::npos;
      }
      pos += ws;
    } else {
      if (word_start == std::string_view::npos) word_start = pos;
      ++pos;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::optional<std::string_view> first_word(std::string_view text) {
  text = trim_start(text);
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  while (pos < text.size() && white_space_prefix(text.substr(pos)) == 0) ++pos;
  return text.substr(0, pos);
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t n = valid_sequence_length(bytes, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t n = valid_sequence_length(bytes, pos);
    if (n > 0) {
      out.append(bytes.substr(pos, n));
      pos += n;
    } else {
      out.append(kReplacement);
      pos += invalid_length(bytes, pos);
    }
  }
  return out;
}

std::string to_lower(std::string_view text) {
  std::string valid = is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text);
  // The root locale ("") gives the plain Unicode mapping (with the final-sigma
  // rule) whatever locale the process runs in: under a Turkish locale "I"
  // would otherwise become a dotless i and names would stop matching.
  const auto length = static_cast<int32_t>(valid.size());
  std::string out(valid.size(), '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = icu::CaseMap::utf8ToLower("", 0, valid.data(), length, out.data(), static_cast<int32_t>(out.size()),
                                        nullptr, status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {  // some characters grow when lower-cased
    out.assign(static_cast<std::size_t>(n), '\0');
    status = U_ZERO_ERROR;
    n = icu::CaseMap::utf8ToLower("", 0, valid.data(), length, out.data(), n, nullptr, status);
  }
  if (U_FAILURE(status)) return valid;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace tamvo::printing
