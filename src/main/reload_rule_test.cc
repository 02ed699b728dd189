#include "main/reload_rule.h"

#include <gtest/gtest.h>

namespace tamvo::shell {
namespace {

using std::chrono::seconds;

TEST(ReloadRule, AllowsThreeReloadsInAnyMinuteAndAgainOnceTheOldestIsAMinuteOld) {
  ReloadRule rule;
  const auto start = ReloadRule::Clock::time_point{} + std::chrono::hours(1);
  struct Step {
    int at;  // seconds after start
    bool allowed;
  };
  const Step steps[] = {
      {0, true}, {1, true}, {2, true},  // three at once
      {3, false}, {59, false},          // the first is not yet a minute old
      {60, true},                       // it is: one more
      {61, true}, {62, true},           // the second and third are a minute old too
      {63, false}, {119, false},        // refused ones do not count
      {120, true},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(rule.may_reload(start + seconds(step.at)), step.allowed) << "at " << step.at << " s";
  }
}

TEST(ReloadRule, AProcessThatEndsAtOnceIsLoadedAgainThreeTimesOnly) {
  ReloadRule rule;
  auto now = ReloadRule::Clock::time_point{};
  int reloads = 0;
  for (int i = 0; i < 1000; ++i, now += std::chrono::milliseconds(10)) reloads += rule.may_reload(now) ? 1 : 0;
  EXPECT_EQ(reloads, 3);
}

TEST(ReloadRule, TheNoticeSaysWhatHappensToTheWindow) {
  EXPECT_EQ(reload_notice("main", "it crashed", true),
            "tamvo: the web process of the window \"main\" ended (it crashed); loading the web application again");
  EXPECT_EQ(reload_notice("main", "it crashed", false),
            "tamvo: the web process of the window \"main\" ended (it crashed); the web application was loaded "
            "again 3 times within 60 seconds already, so the window stays as it is until the program is restarted");
}

}  // namespace
}  // namespace tamvo::shell
