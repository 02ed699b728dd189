#include "platform/updater/download_pace.h"

#include <gtest/gtest.h>

namespace tamvo::updater {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kTooSlow = "the download was slower than 1024 bytes a second over 30 seconds";
constexpr const char* kTooLong = "the download did not finish within 1800 seconds";

// Feeds the pace with the shipped limits a line of `bytes_per_tick` every `tick`
// until it ends the download or `limit` passes; when it ended it, and why.
struct Outcome {
  std::optional<seconds> ended_at;
  std::string why;
};

Outcome run(std::uint64_t bytes_per_tick, milliseconds tick, seconds limit, seconds quiet_after = seconds(1000000)) {
  const auto start = DownloadPace::Clock::time_point{} + seconds(1000);
  DownloadPace pace(PaceLimits{}, start);
  std::uint64_t received = 0;
  for (auto t = tick; t <= limit; t += tick) {
    if (t < quiet_after) received += bytes_per_tick;
    if (auto why = pace.check(start + t, received)) return {std::chrono::duration_cast<seconds>(t), *why};
  }
  return {};
}

TEST(DownloadPace, TheShippedLimits) {
  const PaceLimits limits;
  EXPECT_EQ(limits.min_bytes_per_second, 1024u);
  EXPECT_EQ(limits.window, seconds(30));
  EXPECT_EQ(limits.deadline, seconds(1800));
}

TEST(DownloadPace, SlowLinesEndAfterOneWindow) {
  struct Case {
    std::uint64_t bytes;
    milliseconds tick;
  };
  for (const Case& c : {Case{2, milliseconds(1000)},      // 2 B/s, the hostile server
                        Case{0, milliseconds(1000)},      // nothing at all
                        Case{1000, milliseconds(1000)},   // just under the floor
                        Case{5000, milliseconds(29000)}}) {  // bursts that average 172 B/s
    const Outcome r = run(c.bytes, c.tick, seconds(120));
    ASSERT_TRUE(r.ended_at) << c.bytes;
    EXPECT_EQ(r.why, kTooSlow);
    EXPECT_GE(*r.ended_at, seconds(30)) << c.bytes;
    EXPECT_LE(*r.ended_at, seconds(60)) << c.bytes;
  }
}

TEST(DownloadPace, LinesAtOrAboveTheFloorGoOn) {
  EXPECT_FALSE(run(1024, milliseconds(1000), seconds(600)).ended_at);
  EXPECT_FALSE(run(8, milliseconds(5), seconds(600)).ended_at);             // 1600 B/s in small writes
  EXPECT_FALSE(run(40 * 1024, milliseconds(20000), seconds(600)).ended_at);  // bursts averaging 2 KiB/s
}

TEST(DownloadPace, ALineThatFallsQuietEndsOneWindowLater) {
  const Outcome r = run(1 << 20, milliseconds(100), seconds(600), seconds(200));
  ASSERT_TRUE(r.ended_at);
  EXPECT_EQ(r.why, kTooSlow);
  EXPECT_GE(*r.ended_at, seconds(200));
  EXPECT_LE(*r.ended_at, seconds(232));
}

TEST(DownloadPace, TheDeadlineEndsEvenAFastLine) {
  const Outcome r = run(100 * 1024, milliseconds(1000), seconds(4000));
  ASSERT_TRUE(r.ended_at);
  EXPECT_EQ(r.why, kTooLong);
  EXPECT_EQ(*r.ended_at, seconds(1800));
}

}  // namespace
}  // namespace tamvo::updater
