/*
 * Matches window and web-view labels against glob patterns by code point. compile turns the
 * pattern into tokens: literals, "?", a collapsed "*" and character classes. matches walks the
 * label against those tokens and backtracks only to the latest "*". The pattern and the label are
 * both decoded with the same decode function, so any invalid byte maps to the same code point on
 * both sides and still compares exactly.
 */
#include "acl/glob.h"

#include <cstddef>

namespace tamvo::acl {
namespace {

// Decodes UTF-8 into code points. A byte that does not start a well-formed
// sequence becomes a code point of its own (U+DC80 + byte, never produced by
// valid UTF-8), so comparisons stay byte-exact for any input.
std::u32string decode(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length. A continuation byte or a byte of 0xF8 and above gives 0 and
    // counts as invalid. Example: 0xC3 0xA4 gives length 2 and the value (0x03 << 6) | 0x24 =
    // 0xE4.
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    // A sequence cut off by the end of the text is invalid.
    bool ok = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b >> 6) != 0x2) ok = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (ok) {
      const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : len == 4 ? 0x10000 : 0;
      // Rejects overlong forms (for example 0xC0 0x80 decodes to 0, below the two-byte minimum
      // 0x80), values above 0x10FFFF and surrogates.
      ok = cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!ok) {
      // Only the lead byte is consumed, so the bytes after it are decoded again from their own
      // position.
      out.push_back(0xDC80 + b0);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

}  // namespace

Expected<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  GlobPattern glob;
  glob.text_ = std::string(pattern);
  const std::u32string cps = decode(pattern);
  const std::string quoted = "glob pattern \"" + glob.text_ + "\"";
  for (std::size_t i = 0; i < cps.size(); ++i) {
    Token token;
    const char32_t c = cps[i];
    if (c == U'*') {
      token.kind = Token::AnyRun;
      // A "*" right after another adds no token, so "a**b" compiles like "a*b".
      if (!glob.tokens_.empty() && glob.tokens_.back().kind == Token::AnyRun) continue;
    } else if (c == U'?') {
      token.kind = Token::AnyOne;
    } else if (c == U'\\') {
      // The escaped code point becomes a literal, including "*", "?", "[" and "\".
      if (++i == cps.size()) return Error{quoted + " ends with an escape"};
      token.ch = cps[i];
    } else if (c == U'[') {
      token.kind = Token::Class;
      std::size_t j = i + 1;
      if (j < cps.size() && (cps[j] == U'!' || cps[j] == U'^')) {
        token.negated = true;
        ++j;
      }
      bool closed = false;
      for (bool first = true; j < cps.size(); first = false) {
        // A "]" right after "[" (or after "[!" or "[^") is a member, not the close, so "[]]"
        // matches "]".
        if (cps[j] == U']' && !first) {
          closed = true;
          break;
        }
        char32_t lo = cps[j++];
        char32_t hi = lo;
        // A "-" forms a range only when a non-"]" character follows it; in "[a-]" the "-" is a
        // member of its own.
        if (j + 1 < cps.size() && cps[j] == U'-' && cps[j + 1] != U']') {
          hi = cps[j + 1];
          j += 2;
          if (hi < lo) return Error{quoted + " has a reversed range"};
        }
        token.ranges.emplace_back(lo, hi);
      }
      if (!closed) return Error{quoted + " has an unclosed \"[\""};
      // i now points at the closing "]", which the for loop's ++i steps past.
      i = j;
    } else {
      token.ch = c;
    }
    glob.tokens_.push_back(std::move(token));
  }
  return glob;
}

// AnyRun is never matched here; matches handles "*" before it calls this function.
bool GlobPattern::token_matches(const Token& token, char32_t ch) {
  switch (token.kind) {
    case Token::Literal:
      return token.ch == ch;
    case Token::AnyOne:
      return true;
    case Token::Class: {
      bool in = false;
      for (const auto& [lo, hi] : token.ranges) in = in || (ch >= lo && ch <= hi);
      // Inside a range, the result is true unless the class is negated; outside every range, it is
      // the reverse.
      return in != token.negated;
    }
    case Token::AnyRun:
      break;
  }
  return false;
}

bool GlobPattern::matches(std::string_view text) const {
  const std::u32string cps = decode(text);
  // Every token but "*" takes exactly one character, so backtracking to the
  // most recent "*" is enough.
  std::size_t t = 0, c = 0;
  // star == tokens_.size() means no "*" has been seen yet; star_c is the last label position that
  // star was tried at.
  std::size_t star = tokens_.size(), star_c = 0;
  while (c < cps.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::AnyRun) {
      star = t++;
      star_c = c;
    } else if (t < tokens_.size() && token_matches(tokens_[t], cps[c])) {
      ++t;
      ++c;
    } else if (star != tokens_.size()) {
      // Backtracks: the latest "*" takes one more character, and matching resumes from the token
      // after it.
      t = star + 1;
      c = ++star_c;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::AnyRun) ++t;
  return t == tokens_.size();
}

}  // namespace tamvo::acl
