#pragma once
// URLs as the platform's parser gives them, read as the web view writes them.

#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace tamvo {

struct ParsedUrl {
  std::string text;    // the normalised full text
  std::string scheme;  // lower case
  bool has_host = false;
  std::string host;    // domain names in lower case; IPv6 without brackets
  std::optional<int> port;
};

/// Parses an absolute URL as the web view writes it (read_uri); empty when the text is not one.
std::optional<ParsedUrl> parse_url(std::string_view text);

/// Parses an absolute URL; the error is the parser's own text.
Expected<ParsedUrl> try_parse_url(std::string_view text);

}  // namespace tamvo
