#include "platform/web_extension/sleeping_pages.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tamvo::web_extension {
namespace {

using Ids = std::vector<std::uint64_t>;

// Page p's top document is p * 10000; its frames' documents follow it.
std::uint64_t doc(std::uint64_t page, std::uint64_t frame = 0) { return page * 10000 + frame; }

// Puts page `page` to sleep with `frames` documents besides its top one; returns what was forgotten.
Ids sleep_page(SleepingPages& pages, std::uint64_t page, std::uint64_t frames) {
  Ids forgotten;
  for (std::uint64_t f = 0; f <= frames; ++f) {
    for (std::uint64_t id : pages.sleep(doc(page, f), doc(page))) forgotten.push_back(id);
  }
  return forgotten;
}

TEST(SleepingPages, APageWithManyFramesPushesNoOtherPageOut) {
  SleepingPages pages;
  EXPECT_EQ(sleep_page(pages, 1, 1), Ids{});
  // Far more documents than pages are kept: they are all of one page.
  EXPECT_EQ(sleep_page(pages, 2, 999), Ids{});
  EXPECT_TRUE(pages.asleep(doc(1)));
  EXPECT_TRUE(pages.asleep(doc(1, 1)));
  EXPECT_EQ(pages.size(), 1002u);
  // One page past its bound loses its own newest documents only.
  for (std::uint64_t f = 1000; f < SleepingPages::kMaxPerPage; ++f) EXPECT_EQ(pages.sleep(doc(2, f), doc(2)), Ids{});
  EXPECT_EQ(pages.sleep(doc(2, 5000), doc(2)), Ids{doc(2, 5000)});
  EXPECT_FALSE(pages.asleep(doc(2, 5000)));
  EXPECT_TRUE(pages.asleep(doc(1)));
  EXPECT_TRUE(pages.asleep(doc(2, 999)));
}

TEST(SleepingPages, BeyondItsBoundThePageAsleepLongestIsForgottenWhole) {
  SleepingPages pages;
  for (std::uint64_t p = 1; p <= SleepingPages::kMaxPages; ++p) EXPECT_EQ(sleep_page(pages, p, 2), Ids{});
  Ids forgotten = sleep_page(pages, 100, 0);
  std::sort(forgotten.begin(), forgotten.end());
  EXPECT_EQ(forgotten, (Ids{doc(1), doc(1, 1), doc(1, 2)}));
  EXPECT_FALSE(pages.asleep(doc(1, 1)));
  EXPECT_TRUE(pages.asleep(doc(2)));
  EXPECT_TRUE(pages.asleep(doc(100)));
}

TEST(SleepingPages, APageThatShowsAgainLeavesAndIsNoLongerCounted) {
  SleepingPages pages;
  sleep_page(pages, 1, 1);
  // A document already asleep stays as it is, wherever it is said to sleep.
  EXPECT_EQ(pages.sleep(doc(1, 1), doc(7)), Ids{});
  pages.leave(doc(1));
  EXPECT_TRUE(pages.asleep(doc(1, 1)));
  pages.leave(doc(1, 1));
  pages.leave(doc(1, 1));  // twice: nothing left to do
  EXPECT_EQ(pages.size(), 0u);
  // The page that showed again is not counted: the bound's full number of others may sleep.
  for (std::uint64_t p = 2; p < 2 + SleepingPages::kMaxPages; ++p) EXPECT_EQ(sleep_page(pages, p, 0), Ids{});
  EXPECT_EQ(sleep_page(pages, 1, 0), Ids{doc(2)});
}

}  // namespace
}  // namespace tamvo::web_extension
