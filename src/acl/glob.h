#pragma once
// Glob patterns for window and web-view labels, matched against the whole label.
//
// "*" matches any run of characters, "?" one character, "[abc]", "[a-z]" and
// "[!a-z]" one character of (or not of) a class; "\" takes the next character
// literally. Every other character matches itself, letter case included.

#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"

namespace tamvo::acl {

class GlobPattern {
 public:
  /// Compiles `pattern`; fails on an unclosed class, a reversed range or a trailing "\".
  static Expected<GlobPattern> compile(std::string_view pattern);

  /// Whether the whole of `text` matches.
  bool matches(std::string_view text) const;

  /// The text the pattern was compiled from.
  const std::string& text() const { return text_; }

  friend bool operator==(const GlobPattern& a, const GlobPattern& b) { return a.text_ == b.text_; }

 private:
  struct Token {
    enum Kind { Literal, AnyOne, AnyRun, Class } kind = Literal;
    char32_t ch = 0;                                    // Literal
    bool negated = false;                               // Class
    std::vector<std::pair<char32_t, char32_t>> ranges;  // Class, inclusive
  };
  static bool token_matches(const Token& token, char32_t ch);

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace tamvo::acl
