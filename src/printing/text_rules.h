#pragma once
// How the printing bridge reads tool output: lines, Unicode white space,
// words, and UTF-8 with invalid sequences replaced.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamvo::printing {

/// The lines of `text`: cut after each line feed, which is removed with a carriage return before it.
std::vector<std::string_view> split_lines(std::string_view text);

/// The byte length of the Unicode White_Space character at the start of `text`, or 0.
std::size_t white_space_prefix(std::string_view text);
/// The byte length of the Unicode White_Space character at the end of `text`, or 0.
std::size_t white_space_suffix(std::string_view text);

/// `text` without white space at its start.
std::string_view trim_start(std::string_view text);
/// `text` without white space at its end.
std::string_view trim_end(std::string_view text);
/// `text` without white space at both ends.
std::string_view trim(std::string_view text);

/// The words of `text`: maximal runs of characters other than white space, in order.
std::vector<std::string_view> split_words(std::string_view text);
/// The first word of `text`, or nothing when it holds only white space.
std::optional<std::string_view> first_word(std::string_view text);

/// `bytes` read as UTF-8, each maximal invalid subpart (core/utf8.h) replaced by one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);
/// `text` in lower case by the full Unicode mapping, the same under every locale (invalid UTF-8
/// is decoded lossily first).
std::string to_lower(std::string_view text);

}  // namespace tamvo::printing
