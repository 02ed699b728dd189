#include "platform/bridge/document_contexts.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tamvo::bridge {
namespace {

constexpr std::uint64_t doc(std::uint32_t pid, std::uint32_t number) { return (std::uint64_t{pid} << 32) | number; }

TEST(DocumentContexts, AGoneDocumentIsNeverServedAgain) {
  DocumentContexts docs;
  EXPECT_FALSE(docs.alive(doc(7, 1)));  // never heard of: it cannot call
  ASSERT_TRUE(docs.begin(doc(7, 1)));
  ASSERT_TRUE(docs.begin(doc(7, 2)));
  ASSERT_TRUE(docs.begin(doc(8, 2)));
  EXPECT_TRUE(docs.alive(doc(7, 2)));
  docs.end(doc(7, 2));
  EXPECT_FALSE(docs.alive(doc(7, 2)));
  EXPECT_FALSE(docs.shows(doc(7, 2)));
  EXPECT_TRUE(docs.alive(doc(7, 1)));
  EXPECT_TRUE(docs.alive(doc(8, 2)));
  docs.end_all();
  EXPECT_FALSE(docs.alive(doc(7, 1)));
  EXPECT_FALSE(docs.alive(doc(8, 2)));
  EXPECT_EQ(docs.kept(), 0u);
}

// A page that has not called while one of its frames was reloaded many times.
TEST(DocumentContexts, AQuietLiveDocumentStaysLiveHoweverManyCameAndWent) {
  DocumentContexts docs;
  ASSERT_TRUE(docs.begin(doc(7, 1)));
  for (std::uint32_t n = 2; n < 100000; ++n) {
    ASSERT_TRUE(docs.begin(doc(7, n)));
    docs.end(doc(7, n));
  }
  EXPECT_TRUE(docs.alive(doc(7, 1)));
  EXPECT_TRUE(docs.shows(doc(7, 1)));
  for (std::uint32_t n : {2u, 1025u, 50000u, 99999u}) EXPECT_FALSE(docs.alive(doc(7, n))) << n;
  EXPECT_EQ(docs.kept(), 1u);
}

TEST(DocumentContexts, ADocumentAsleepInTheCacheIsLiveButDoesNotShow) {
  DocumentContexts docs;
  ASSERT_TRUE(docs.begin(doc(7, 1)));
  EXPECT_TRUE(docs.shows(doc(7, 1)));
  docs.set_shows(doc(7, 1), false);
  EXPECT_TRUE(docs.alive(doc(7, 1)));
  EXPECT_FALSE(docs.shows(doc(7, 1)));
  docs.set_shows(doc(7, 1), true);
  EXPECT_TRUE(docs.shows(doc(7, 1)));
  // One the record lost (its web process was taken for ended) is live again once it shows.
  docs.end_all();
  docs.set_shows(doc(7, 1), true);
  EXPECT_TRUE(docs.shows(doc(7, 1)));
  // Going to sleep never makes a gone document live.
  docs.end(doc(7, 1));
  docs.set_shows(doc(7, 1), false);
  EXPECT_FALSE(docs.alive(doc(7, 1)));
}

TEST(DocumentContexts, TheRecordIsBounded) {
  DocumentContexts docs([](std::uint32_t) { return true; });
  for (std::uint32_t n = 1; n <= DocumentContexts::kMaxLive; ++n) ASSERT_TRUE(docs.begin(doc(7, n)));
  EXPECT_FALSE(docs.begin(doc(7, 0xFFFFFFFFu)));
  EXPECT_FALSE(docs.alive(doc(7, 0xFFFFFFFFu)));
  EXPECT_EQ(docs.kept(), DocumentContexts::kMaxLive);
  docs.end(doc(7, 1));
  EXPECT_TRUE(docs.begin(doc(7, 0xFFFFFFFFu)));
}

// A web process that ended without a word (WebKit moved the view to another one).
TEST(DocumentContexts, AFullRecordForgetsTheDocumentsOfEndedProcesses) {
  std::uint32_t ended = 0;
  DocumentContexts docs([&](std::uint32_t pid) { return pid != ended; });
  ASSERT_TRUE(docs.begin(doc(8, 1)));
  for (std::uint32_t n = 1; n < DocumentContexts::kMaxLive; ++n) ASSERT_TRUE(docs.begin(doc(7, n)));
  EXPECT_FALSE(docs.begin(doc(9, 1)));  // every process still runs
  ended = 7;
  EXPECT_TRUE(docs.begin(doc(9, 1)));
  EXPECT_TRUE(docs.alive(doc(8, 1)));
  EXPECT_FALSE(docs.alive(doc(7, 1)));
  EXPECT_EQ(docs.kept(), 2u);
}

TEST(DocumentContexts, ByDefaultTheSystemSaysWhichProcessesRun) {
  DocumentContexts docs;
  const auto own = static_cast<std::uint32_t>(getpid());
  for (std::uint32_t n = 1; n <= DocumentContexts::kMaxLive; ++n) ASSERT_TRUE(docs.begin(doc(own, n)));
  EXPECT_FALSE(docs.begin(doc(own, 0xFFFFFFFFu)));  // this process runs
  EXPECT_TRUE(docs.alive(doc(own, 1)));
}

}  // namespace
}  // namespace tamvo::bridge
