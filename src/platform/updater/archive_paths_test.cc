/*
 * Table tests for the two path rules: each case goes through normalize_entry_path or
 * link_stays_inside and is checked against its expected path, a fragment of its error text, or its
 * expected inside answer.
 */
#include "platform/updater/archive_paths.h"

#include <gtest/gtest.h>

namespace tamvo::updater {
namespace {

TEST(NormalizeEntryPath, KeepsTreePathsAndRefusesEscapes) {
  // Names that only contain dots, such as "..a", "b.." or "...", are ordinary parts and are kept
  // as stored; only a whole ".." part is refused.
  const std::pair<std::string, std::string> ok[] = {
      {"tamvo", "tamvo"},       {"./tamvo", "tamvo"},   {"./", ""},
      {".", ""},                {"a//b/./c/", "a/b/c"}, {"helpers/", "helpers"},
      {"..a/b..", "..a/b.."},   {"a/.../b", "a/.../b"},
  };
  for (const auto& [stored, path] : ok) {
    auto got = normalize_entry_path(stored);
    ASSERT_TRUE(got) << stored << ": " << got.error();
    EXPECT_EQ(*got, path) << stored;
  }
  // Each refusal is matched by a fragment of its error text, so a reworded error in
  // normalize_entry_path must keep these fragments; "//x" fails as absolute because its first
  // character is a slash.
  const std::pair<std::string, std::string> refused[] = {
      {"", "without a name"},
      {"/etc/passwd", "absolute path `/etc/passwd`"},
      {"//x", "absolute path"},
      {"..", "climbs out"},
      {"../x", "climbs out"},
      {"a/../../x", "climbs out"},
      {"a/..", "climbs out"},
      {"./../x", "climbs out"},
      {std::string("a\0b", 3), "NUL"},
  };
  for (const auto& [stored, reason] : refused) {
    auto got = normalize_entry_path(stored);
    ASSERT_FALSE(got) << stored;
    EXPECT_NE(got.error().find(reason), std::string::npos) << got.error();
  }
}

TEST(LinkStaysInside, ResolvesThroughTheTreesOwnLinks) {
  using Links = std::map<std::string, std::string, std::less<>>;
  struct Case {
    std::string link, target;
    Links links;
    bool inside;
  };
  // A target need not exist ("missing/file"), since only climbing out counts. A chain of links
  // fails when any expansion climbs past the root: "b" leads to "c", "c" to "..", and ".." on an
  // empty stack returns false. The walk for "d/l" never passes through "d/l" itself, so its own
  // entry is never expanded.
  const Case cases[] = {
      {"l", "tamvo", {}, true},
      {"helpers/current", "../tamvo", {}, true},
      {"a/b/c", "../../x/y", {}, true},
      {"l", ".", {}, true},
      {"l", "missing/file", {}, true},
      {"l", "/etc/passwd", {}, false},
      {"l", "..", {}, false},
      {"a/l", "../../x", {}, false},
      {"l", "sub/../..", {}, false},
      {"l", "", {}, false},
      // "a" is the tree itself, so "a/.." is the folder above it.
      {"e", "a/../etc", {{"a", "."}, {"e", "a/../etc"}}, false},
      // "a" is a deep folder, so "a/.." stays inside.
      {"e", "a/../etc", {{"a", "x/y"}, {"e", "a/../etc"}}, true},
      {"e", "b/x", {{"b", "/tmp"}, {"e", "b/x"}}, false},
      {"e", "b/x", {{"b", "c"}, {"c", ".."}, {"e", "b/x"}}, false},
      {"a", "b", {{"a", "b"}, {"b", "a"}}, false},  // a loop
      {"d/l", "../d/../d/f", {{"d/l", "../d/../d/f"}}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(link_stays_inside(c.link, c.target, c.links), c.inside) << c.link << " -> " << c.target;
  }
}

}  // namespace
}  // namespace tamvo::updater
