/*
 * Checks the queue lookup's pure helpers: display names read from a queue's description, the
 * last-wins pick by exact display name, and the conversion to points.
 */
#include "platform/print_run/cups_queues.h"

#include <gtest/gtest.h>

namespace tamvo::print {
namespace {

TEST(CupsQueues, DisplayNameIsTheDescriptionElseTheQueue) {
  EXPECT_EQ(display_name("office_2", "Office 2"), "Office 2");
  EXPECT_EQ(display_name("office_2", "  Office 2\t"), "Office 2");
  EXPECT_EQ(display_name("office_2", ""), "office_2");
  EXPECT_EQ(display_name("office_2", " \t "), "office_2");
  // Read as the printer list reads lpstat's "Description:" line.
  EXPECT_EQ(display_name("buro", "B\xc3\xbcro\xc2\xa0"), "B\xc3\xbcro");
  EXPECT_EQ(display_name("buro", "\xe3\x80\x80" "B\xc3\xbcro\xe2\x80\xaf"), "B\xc3\xbcro");
  EXPECT_EQ(display_name("two", "Two\r\nlines"), "Two");
  // A first line of only white space falls back to the queue name, even with text on a later line.
  EXPECT_EQ(display_name("two", " \nlines"), "two");
}

TEST(CupsQueues, PickByDisplayNameLastWins) {
  const std::vector<QueueName> queues = {
      {"a", "Office"}, {"b", "Lab"}, {"c", "Office"}, {"Office", "Front desk"}, {"d", "office"}};
  EXPECT_EQ(pick_queue(queues, "Office"), "c");
  EXPECT_EQ(pick_queue(queues, "Lab"), "b");
  EXPECT_EQ(pick_queue(queues, "Front desk"), "Office");
  EXPECT_EQ(pick_queue(queues, "OFFICE"), std::nullopt);
  EXPECT_EQ(pick_queue(queues, ""), std::nullopt);
  EXPECT_EQ(pick_queue({}, "Office"), std::nullopt);
}

TEST(CupsQueues, HundredthsOfMillimetres) {
  EXPECT_DOUBLE_EQ(hundredths_mm_to_points(2540), 72.0);
  // 21000 hundredths is 210 mm, and 210 × 72 / 25.4 ≈ 595.2756 points, the width of A4.
  EXPECT_NEAR(hundredths_mm_to_points(21000), 595.2756, 1e-4);
}

}  // namespace
}  // namespace tamvo::print
