#include "printing/text_rules.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/utf8.h"
#include "printing/scripted_tools.h"

extern char** environ;

namespace tamvo::printing {
namespace {

using Lines = std::vector<std::string_view>;

TEST(SplitLines, LineFeedsAndCarriageReturns) {
  EXPECT_EQ(split_lines(""), Lines{});
  EXPECT_EQ(split_lines("a"), Lines{"a"});
  EXPECT_EQ(split_lines("a\n"), Lines{"a"});  // no empty last line
  EXPECT_EQ(split_lines("a\nb"), Lines({"a", "b"}));
  EXPECT_EQ(split_lines("a\r\nb\r\n"), Lines({"a", "b"}));
  EXPECT_EQ(split_lines("\n\n"), Lines({"", ""}));
  EXPECT_EQ(split_lines("a\r"), Lines{"a\r"});         // a last line keeps its carriage return
  EXPECT_EQ(split_lines("a\r\r\n"), Lines{"a\r"});     // only one carriage return goes
  EXPECT_EQ(split_lines("\r\n"), Lines{""});
  EXPECT_EQ(split_lines("a\rb\n"), Lines{"a\rb"});
}

TEST(WhiteSpace, TrimsEveryUnicodeWhiteSpaceCharacter) {
  const std::string_view spaces[] = {
      "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00A0", "\u1680", "\u2000", "\u2005", "\u200A",
      "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
  };
  for (auto ws : spaces) {
    std::string text = std::string(ws) + "x" + std::string(ws);
    EXPECT_EQ(trim(text), "x") << "white space U+" << static_cast<int>(ws[0]);
    EXPECT_EQ(trim_start(text), "x" + std::string(ws));
    EXPECT_EQ(trim_end(text), std::string(ws) + "x");
  }
  // Close neighbours that are not White_Space stay.
  const std::string_view others[] = {"\u200B", "\u180E", "\uFEFF", "\u200D", "\u00AD", "\x1F"};
  for (auto o : others) EXPECT_EQ(trim(o), o);
  EXPECT_EQ(trim(" \t\u3000 "), "");
  // An invalid byte is an ordinary character, not white space.
  EXPECT_EQ(trim(" \xC2 "), "\xC2");
  EXPECT_EQ(trim("\xE2\x80"), "\xE2\x80");
}

TEST(Words, MaximalRunsWithoutEmptyWords) {
  using Words = std::vector<std::string_view>;
  EXPECT_EQ(split_words(""), Words{});
  EXPECT_EQ(split_words("  \t "), Words{});
  EXPECT_EQ(split_words("a"), Words{"a"});
  EXPECT_EQ(split_words("  media-empty-error \t none\u00A0toner-low  "),
            Words({"media-empty-error", "none", "toner-low"}));
  EXPECT_EQ(split_words("a\u3000\u2028b"), Words({"a", "b"}));
  EXPECT_EQ(first_word("  \u2003 alpha beta"), "alpha");
  EXPECT_EQ(first_word("\u00A0"), std::nullopt);
  EXPECT_EQ(first_word(""), std::nullopt);
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string_view in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xE9", r},                           // a Latin-1 byte
      {"a\xE9z", "a" + r + "z"},
      {"\xC3", r},                           // cut off at the end
      {"\xE2\x82", r},                       // one replacement for a truncated sequence
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xC0\xAF", r + r},                   // overlong: each byte on its own
      {"\xED\xA0\x80", r + r + r},           // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},   // above U+10FFFF
      {"\xF0\x9F\x98", r},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\x80\x80", r + r},
      {std::string_view("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.out == c.in) << c.in;
    EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(c.in)));
  }
}

TEST(Utf8, LowerCaseUsesTheUnicodeMapping) {
  EXPECT_EQ(to_lower("Office Inkjet 200"), "office inkjet 200");
  EXPECT_EQ(to_lower("\xC3\x89TIQUETTE"), "\xC3\xA9tiquette");  // É
  EXPECT_EQ(to_lower("\xCE\xA3\xCE\xA9"), "\xCF\x83\xCF\x89");  // ΣΩ
  EXPECT_EQ(to_lower(std::string_view("A\0B", 3)), std::string("a\0b", 3));
  EXPECT_EQ(to_lower("A\xE9"), "a\xEF\xBF\xBD");
  // The full mapping: capital I with dot grows to i and a combining dot; a
  // capital sigma is final only after a letter and before none.
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(to_lower("\xCE\xA3"), "\xCF\x83");
  EXPECT_EQ(to_lower("A\xCE\xA3"), "a\xCF\x82");
  EXPECT_EQ(to_lower("A\xCE\xA3" "B"), "a\xCF\x83" "b");
  EXPECT_EQ(to_lower("\xC8\xBA"), "\xE2\xB1\xA5");  // two bytes become three
  EXPECT_EQ(to_lower(""), "");
}

// A Turkish locale of the test's own: built by localedef from the system's
// locale sources into a temporary folder and found through LOCPATH, so that
// the test needs no locale generated on the machine.
class TurkishLocale {
 public:
  static constexpr const char* kName = "tr_TR.UTF-8";

  TurkishLocale() {
    const std::string out = dir_.path() + "/" + kName;
    const char* argv[] = {"localedef", "-i", "tr_TR", "-f", "UTF-8", out.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return;
    int status = 0;
    built_ = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  bool built() const { return built_; }
  const std::string& path() const { return dir_.path(); }

 private:
  testing::TempDir dir_;
  bool built_ = false;
};

// The process's locale plays no part: under a Turkish locale "I" still
// lower-cases to "i", not to a dotless i.
TEST(Utf8, LowerCaseIgnoresTheProcessLocale) {
  TurkishLocale turkish;
  ASSERT_TRUE(turkish.built()) << "localedef could not build " << TurkishLocale::kName;
  const char* old_locpath = std::getenv("LOCPATH");
  const std::optional<std::string> saved_locpath = old_locpath ? std::optional<std::string>(old_locpath) : std::nullopt;
  const std::string before = std::setlocale(LC_ALL, nullptr);
  setenv("LOCPATH", turkish.path().c_str(), 1);
  const bool switched = std::setlocale(LC_ALL, TurkishLocale::kName) != nullptr;
  const std::string lower = to_lower("INKJET I");
  std::setlocale(LC_ALL, before.c_str());
  if (saved_locpath) {
    setenv("LOCPATH", saved_locpath->c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
  ASSERT_TRUE(switched);
  EXPECT_EQ(lower, "inkjet i");
}

}  // namespace
}  // namespace tamvo::printing
