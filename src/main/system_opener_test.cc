#include "main/system_opener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "main/navigation_policy.h"

namespace tamvo::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The recorder writes to the file that this variable names. It is set before
// main, while no other thread can read the environment.
struct LogFolder {
  fs::path path;
  LogFolder() {
    std::string dir = (fs::temp_directory_path() / "tamvo-opener-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    path = dir;
    setenv("TAMVO_TEST_OPENER_LOG", (path / "calls.log").c_str(), 1);
  }
  ~LogFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};
const LogFolder kFolder;
const fs::path& kLogDir = kFolder.path;
const fs::path kLog = kLogDir / "calls.log";

std::vector<std::string> recorded_lines() {
  std::vector<std::string> lines;
  std::ifstream in(kLog);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The recorded lines that contain `marker`.
std::vector<std::string> lines_with(const std::string& marker) {
  std::vector<std::string> matching;
  for (auto& line : recorded_lines()) {
    if (line.find(marker) != std::string::npos) matching.push_back(line);
  }
  return matching;
}

// The recorded lines that contain `marker`, once `count` of them are there (or
// the generous limit, reached only when the test fails, has passed).
std::vector<std::string> wait_for_lines(const std::string& marker, std::size_t count) {
  const auto limit = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    auto matching = lines_with(marker);
    if (matching.size() >= count || std::chrono::steady_clock::now() > limit) return matching;
    std::this_thread::sleep_for(10ms);
  }
}

ParsedUrl parsed(const std::string& text) {
  auto url = parse_url(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url.value_or(ParsedUrl{});
}

TEST(RunAndWait, PassesTheTextAsTheOnlyArgumentWithoutAShell) {
  const std::string texts[] = {
      "run-direct:https://example.com/a b c",
      "run-direct:x; touch " + (kLogDir / "pwned").string() + " && echo $HOME `id` $(id) | cat > /dev/null",
      "run-direct:'quoted' \"double\" \\back *glob* ?x [ab] ~user <in >out 2>&1 #hash",
      "run-direct:",
  };
  for (const auto& text : texts) run_and_wait(TAMVO_OPENER_RECORDER, text);
  // run_and_wait waits for the program, so the lines are there at once.
  EXPECT_EQ(lines_with("run-direct:"), std::vector<std::string>(std::begin(texts), std::end(texts)));
  EXPECT_FALSE(fs::exists(kLogDir / "pwned"));
}

TEST(RunAndWait, TellsAProgramThatCannotStartFromOneThatFails) {
  EXPECT_EQ(run_and_wait((kLogDir / "no-such-opener").string(), "https://example.com/"), ENOENT);
  EXPECT_EQ(run_and_wait("/bin/false", "https://example.com/"), 0);
  EXPECT_EQ(run_and_wait(kLogDir.string(), "https://example.com/"), EACCES);  // a folder, not a program
}

TEST(HandedOutScheme, OnlyTheFourExactly) {
  const struct {
    const char* scheme;
    bool handed_out;
  } cases[] = {
      {"tel", true}, {"http", true}, {"https", true}, {"mailto", true},
      {"HTTPS", false}, {"Mailto", false}, {"https ", false}, {"", false},
      {"file", false}, {"data", false}, {"blob", false}, {"javascript", false},
      {"about", false}, {"ftp", false}, {"sms", false}, {"morlo", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_handed_out_scheme(c.scheme), c.handed_out) << c.scheme;
}

// In the test build the system opener is the recorder; only there may the
// tests go through it. In a release build it would reach the desktop.
class OpenExternally : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TAMVO_OPENER_IS_RECORDER) GTEST_SKIP() << "the system opener is the desktop's in this build";
  }
};

TEST_F(OpenExternally, EachHandedOutAddressReachesTheOpener) {
  const std::string addresses[] = {
      "https://example.com/open-1?q=a%20b",
      "http://example.com/open-2",
      "mailto:open-3@example.com",
      "tel:+1-555-open-4",
  };
  std::vector<std::string> expected;
  for (const auto& text : addresses) {
    ParsedUrl url = parsed(text);
    open_externally(url);
    expected.push_back(url.text);
  }
  // One thread each, so the lines come in any order.
  auto got = wait_for_lines("open-", expected.size());
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

TEST_F(OpenExternally, RefusedTwiceOpensTwiceAndOtherSchemesStartNothing) {
  const OwnDomains own{"tamvo.app", "morlo.app"};
  const ExternalOpener real = open_externally;
  for (const char* text : {"data:text/plain,https://example.com/twice", "file:///tmp/https://example.com/twice",
                           "blob:https://example.com/twice", "morlo://example.com/twice"}) {
    EXPECT_FALSE(allow_navigation(parsed(text), own, real)) << text;
  }
  const ParsedUrl url = parsed("https://example.com/twice");
  EXPECT_FALSE(allow_navigation(url, own, real));
  EXPECT_FALSE(allow_navigation(url, own, real));
  EXPECT_EQ(wait_for_lines(url.text, 2), (std::vector<std::string>{url.text, url.text}));
  // The dropped addresses were handed on first; none of them left a line.
  EXPECT_EQ(lines_with("twice"), (std::vector<std::string>{url.text, url.text}));
}

}  // namespace
}  // namespace tamvo::shell
