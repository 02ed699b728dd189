/*
 * Cuts tool output into lines and words by Unicode White_Space, trims it, repairs invalid UTF-8
 * and lower-cases it. White space is found one character at a time by white_space_prefix and
 * white_space_suffix, and the trimming and word functions build on those two. to_lower runs
 * decode_utf8_lossy first whenever its input is not valid UTF-8. Every function except
 * decode_utf8_lossy and to_lower returns views into its input, so the caller's text must outlive
 * the result.
 */
#include "printing/text_rules.h"

#include <unicode/casemap.h>

#include <array>

#include "core/utf8.h"

namespace tamvo::printing {
namespace {

// Every White_Space character other than the ASCII ones, as UTF-8.
constexpr std::array<std::string_view, 18> kWideWhiteSpace = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

// Tab, line feed, vertical tab, form feed and carriage return make up the range from '\t' to '\r'.
bool is_ascii_white_space(char c) { return (c >= '\t' && c <= '\r') || c == ' '; }

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Stopping once start reaches the end means a final line feed adds no empty line: "a\n" gives
  // just "a".
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    // A carriage return is dropped only before a line feed, so a last line with no line feed keeps
    // it: "a\r" stays "a\r".
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

std::size_t white_space_prefix(std::string_view text) {
  // Exactly one character is measured, so callers loop to remove a run of white space.
  if (text.empty()) return 0;
  if (is_ascii_white_space(text[0])) return 1;
  for (auto ws : kWideWhiteSpace) {
    // Each table entry is a complete multi-byte sequence, so a lone lead byte such as "\xC2"
    // matches nothing and returns 0.
    if (text.starts_with(ws)) return ws.size();
  }
  if (text.starts_with(kIdeographicSpace)) return kIdeographicSpace.size();
  return 0;
}

std::size_t white_space_suffix(std::string_view text) {
  if (text.empty()) return 0;
  // The single-byte ASCII check runs first, so only a non-ASCII last character reaches the table.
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
  // word_start holds npos while no word is open. Bytes that start no white space are added to the
  // open word one at a time.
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
  // A word that reaches the end of the text has no white space to close it, so it is added here.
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

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, pos);
    // An invalid step appends kReplacementCharacter in place of the bytes it covers, and a valid
    // step copies its bytes unchanged.
    out.append(step.valid ? bytes.substr(pos, step.length) : kReplacementCharacter);
    pos += step.length;
  }
  return out;
}

std::string to_lower(std::string_view text) {
  // ICU is given only valid UTF-8: invalid input is first repaired by decode_utf8_lossy.
  std::string valid = is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text);
  // The root locale ("") gives the plain Unicode mapping (with the final-sigma
  // rule) whatever locale the process runs in: under a Turkish locale "I"
  // would otherwise become a dotless i and names would stop matching.
  const auto length = static_cast<int32_t>(valid.size());
  // The first attempt uses a buffer the size of the input, which is enough unless some character
  // grows.
  std::string out(valid.size(), '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = icu::CaseMap::utf8ToLower("", 0, valid.data(), length, out.data(), static_cast<int32_t>(out.size()),
                                        nullptr, status);
  // On overflow, n holds the length needed, so a buffer of exactly n bytes is made and the call
  // repeated: "\xC8\xBA" needs 3 bytes where the input had 2.
  if (status == U_BUFFER_OVERFLOW_ERROR) {  // some characters grow when lower-cased
    out.assign(static_cast<std::size_t>(n), '\0');
    status = U_ZERO_ERROR;
    n = icu::CaseMap::utf8ToLower("", 0, valid.data(), length, out.data(), n, nullptr, status);
  }
  // If ICU still fails, the text comes back un-lowered but as valid UTF-8.
  if (U_FAILURE(status)) return valid;
  // Cuts the buffer to the length ICU wrote, which is shorter than the buffer when the lower-cased
  // text is shorter than the input.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace tamvo::printing
