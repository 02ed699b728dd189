/*
 * Checks parse_shortcut against a table of accepted texts with their expected flags and keysyms, a
 * list of texts it must refuse, and the wording of two errors.
 */
#include "platform/gtk/accelerator.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace tamvo::gtk {
namespace {

TEST(ParseShortcut, ReadsModifiersAndOneKey) {
  struct Case {
    std::string_view text;
    Accelerator expected;
  };
  // The cases cover mixed-case names, aliases, the KeyZ and Digit7 forms, both ends of F1..F24,
  // blanks around "+" and a repeated Shift.
  const Case cases[] = {
      {"CommandOrControl+Shift+Space", {kModControl | kModShift, XK_space}},
      {"commandorcontrol+shift+space", {kModControl | kModShift, XK_space}},
      {"CmdOrCtrl+Q", {kModControl, XK_q}},
      {"Ctrl+Alt+Delete", {kModControl | kModAlt, XK_Delete}},
      {"Shift+Control+a", {kModControl | kModShift, XK_a}},
      {"Super+KeyZ", {kModSuper, XK_z}},
      {"Alt+Digit7", {kModAlt, XK_7}},
      {"Alt+0", {kModAlt, XK_0}},
      {"F1", {0, XK_F1}},
      {"Shift+F12", {kModShift, XK_F12}},
      {"F24", {0, XK_F24}},
      {"Ctrl + Shift + Space", {kModControl | kModShift, XK_space}},
      {"Ctrl+Shift+Shift+Plus", {kModControl | kModShift, XK_plus}},
      {"Option+ArrowUp", {kModAlt, XK_Up}},
      {"Meta+Enter", {kModSuper, XK_Return}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_shortcut(c.text);
    // ASSERT stops the test at the first refused case and prints the error it got.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(ParseShortcut, RefusesTextsThatAreNotOneCombination) {
  // Covers each refusal path: empty parts, a lone modifier, unknown names, wrong order, F-numbers
  // outside 1..24 or with a leading zero, non-ASCII text, and Key or Digit forms of the wrong
  // length.
  const std::string_view bad[] = {
      "",                      // nothing
      "Ctrl+",                 // empty key
      "Ctrl++Space",           // empty part
      "+Space",                // empty modifier
      "Ctrl+Shift",            // modifiers only
      "Shift",                 // a modifier is not a key
      "Ctrl+Hyper+Space",      // unknown modifier
      "Ctrl+Spacebar",         // unknown key
      "Space+Ctrl",            // key before a modifier
      "A+B",                   // two keys
      "F0", "F25", "F01",      // outside F1..F24
      "Ctrl+ÄÖ",               // not a key name
      "Key", "KeyAB", "Digit", "Digit10",
  };
  for (std::string_view text : bad) {
    auto parsed = parse_shortcut(text);
    EXPECT_FALSE(parsed) << "accepted \"" << text << "\"";
  }
}

// The error must quote the offending part as typed, in its original case.
TEST(ParseShortcut, ErrorsNameTheOffendingPart) {
  EXPECT_NE(parse_shortcut("Ctrl+Spacebar").error().find("\"Spacebar\""), std::string::npos);
  EXPECT_NE(parse_shortcut("Hyper+A").error().find("\"Hyper\""), std::string::npos);
}

}  // namespace
}  // namespace tamvo::gtk
