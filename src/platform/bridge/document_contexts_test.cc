#include "platform/bridge/document_contexts.h"

#include <gtest/gtest.h>

namespace tamvo::bridge {
namespace {

constexpr std::uint64_t doc(std::uint32_t pid, std::uint32_t number) { return (std::uint64_t{pid} << 32) | number; }

TEST(DocumentContexts, AGoneDocumentIsNeverServedAgain) {
  DocumentContexts docs;
  EXPECT_TRUE(docs.called(doc(7, 2)));
  EXPECT_TRUE(docs.alive(doc(7, 2)));
  EXPECT_FALSE(docs.alive(doc(7, 1)));  // not heard of: no channel of it can exist
  EXPECT_FALSE(docs.gone(doc(7, 1)));
  docs.end(doc(7, 2));
  docs.end(doc(7, 3));  // gone without a call
  for (std::uint32_t n : {2u, 3u}) {
    EXPECT_TRUE(docs.gone(doc(7, n))) << n;
    EXPECT_FALSE(docs.alive(doc(7, n))) << n;
    EXPECT_FALSE(docs.called(doc(7, n))) << n;
  }
  // The document before them that never called is still served, and so is another process's.
  EXPECT_TRUE(docs.called(doc(7, 1)));
  EXPECT_TRUE(docs.called(doc(8, 2)));
  docs.end_all();
  for (std::uint64_t id : {doc(7, 1), doc(8, 2)}) {
    EXPECT_FALSE(docs.alive(id));
    EXPECT_FALSE(docs.called(id));
  }
}

TEST(DocumentContexts, ReloadsKeepOnlyWhatIsLive) {
  DocumentContexts docs;
  // A frame that stays, and a frame reloaded a hundred thousand times.
  ASSERT_TRUE(docs.called(doc(7, 1)));
  for (std::uint32_t n = 2; n < 100000; ++n) {
    ASSERT_TRUE(docs.called(doc(7, n)));
    docs.end(doc(7, n));
  }
  EXPECT_EQ(docs.kept(), 1u);
  EXPECT_TRUE(docs.alive(doc(7, 1)));
  for (std::uint32_t n : {2u, 5000u, 99999u}) EXPECT_FALSE(docs.called(doc(7, n))) << n;
  EXPECT_TRUE(docs.called(doc(7, 100000)));
}

TEST(DocumentContexts, ASilentDocumentHoldsBackAtMostTheBound) {
  DocumentContexts docs;
  // Document 1 never calls; every later one calls and goes.
  for (std::uint32_t n = 2; n < 20000; ++n) {
    ASSERT_TRUE(docs.called(doc(7, n)));
    docs.end(doc(7, n));
    ASSERT_LE(docs.kept(), DocumentContexts::kMaxGonePerProcess);
  }
  for (std::uint32_t n : {2u, 10000u, 19999u}) EXPECT_FALSE(docs.called(doc(7, n))) << n;
  // Once the bound folded it in, the silent document counts as gone: refused, never wrongly served.
  EXPECT_FALSE(docs.called(doc(7, 1)));
  EXPECT_TRUE(docs.called(doc(7, 20000)));
}

TEST(DocumentContexts, ManyWebProcessesStayBounded) {
  DocumentContexts docs;
  for (std::uint32_t pid = 1; pid < 1000; ++pid) {
    ASSERT_TRUE(docs.called(doc(pid, 1)));
    docs.end_all();
  }
  EXPECT_EQ(docs.kept(), 0u);
  EXPECT_FALSE(docs.called(doc(999, 1)));  // the last processes are still known
}

}  // namespace
}  // namespace tamvo::bridge
