#include "printing/lpstat.h"

#include <gtest/gtest.h>

namespace tamvo::printing {
// Readable failure output for queue lists.
void PrintTo(const LpstatQueue& q, std::ostream* os) {
  *os << "{" << q.name << "|" << q.description << "|";
  for (const auto& a : q.alerts) *os << a << ",";
  *os << "|" << static_cast<int>(q.state) << "}";
}

namespace {

TEST(LpstatDefault, Table) {
  struct Case {
    std::string_view out;
    std::optional<std::string> queue;
  };
  const Case cases[] = {
      {"system default destination: Office\n", "Office"},
      {"no system default destination\n", std::nullopt},
      {"system default destination:   \n", std::nullopt},
      {"system default destination: \u00A0\n\t\n", std::nullopt},
      {"system default destination: A:B\n", "A:B"},
      // Everything after the first colon counts, later lines too.
      {"x: first\nsecond\n", "first\nsecond"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_default_queue(c.out), c.queue) << c.out;
}

TEST(LpstatDeviceUris, Lines) {
  DeviceUriMap uris = parse_device_uris(
      "device for A: B: C\n"
      "device for NoBlank:socket://h\n"
      "device for CR: ipp://h/q\r\n"
      "device for Dup: socket://first\n"
      "device for Dup: socket://second\n"
      "device for  Lead: usb://x\n"
      "device for Empty: \n"
      "device for Trim:   socket://t  \n"
      "Device for Case: socket://c\n"
      " device for Indented: socket://i\n"
      "device for\n"
      "device for : file:/dev/null\n");
  DeviceUriMap expected = {
      {"A", "B: C"},      {"CR", "ipp://h/q"}, {"Dup", "socket://second"}, {" Lead", "usb://x"},
      {"Empty", ""},      {"Trim", "socket://t"}, {"", "file:/dev/null"},
  };
  EXPECT_EQ(uris, expected);
  EXPECT_TRUE(parse_device_uris("").empty());
}

TEST(LpstatQueues, BlocksStatesDescriptionsAndAlerts) {
  auto queues = parse_queue_blocks(
      "Description: before any block\n"
      "Alerts: offline\n"
      "printer Office is idle.  enabled since Mon 01 Jan 2024\n"
      "\tForm mounted:\n"
      "\tDescription: Office Laser  \n"
      "\tAlerts: media-empty-error none toner-low\n"
      "\tLocation: 2nd floor\n"
      "printer Lab disabled since Mon 01 Jan 2024 -\n"
      "\treason unknown\n"
      "\tAlerts: none\n"
      "\tDescription:\n"
      "printer Busy now printing Busy-12.  enabled since Mon\n"
      "\tAlerts: paused\n"
      "\tAlerts: cover-open\n"
      "\tDescription: first\n"
      "\tDescription: second\n"
      " printer Indented is idle.\n"
      "printer \n"
      "printer Office is idle.\r\n"
      "printer\u00A0Wide is idle.\n");  // no blank after "printer": not an opening line
  std::vector<LpstatQueue> expected = {
      {"Office", "Office Laser", {"media-empty-error", "toner-low"}, PrinterStatus::Ready},
      {"Lab", "", {}, PrinterStatus::Offline},
      {"Busy", "second", {"cover-open"}, PrinterStatus::Busy},
      {"", "", {}, PrinterStatus::Ready},
      {"Office", "", {}, PrinterStatus::Ready},  // same name again: a block of its own
  };
  EXPECT_EQ(queues, expected);
}

TEST(LpstatQueues, OpeningLineStates) {
  struct Case {
    std::string_view line;
    std::string name;
    PrinterStatus state;
  };
  const Case cases[] = {
      {"printer P is idle.  enabled since x", "P", PrinterStatus::Ready},
      {"printer P disabled since x -", "P", PrinterStatus::Offline},
      {"printer P now printing P-3.  enabled since x", "P", PrinterStatus::Busy},
      // " disabled " wins over " now printing ".
      {"printer P now printing P-3.  disabled since x", "P", PrinterStatus::Offline},
      // The marker needs its blanks on both sides.
      {"printer P disabled", "P", PrinterStatus::Ready},
      {"printer  disabled since", "disabled", PrinterStatus::Offline},
      {"printer P is idle.\tdisabled since", "P", PrinterStatus::Ready},
      {"printer ", "", PrinterStatus::Ready},
  };
  for (const auto& c : cases) {
    auto queues = parse_queue_blocks(c.line);
    ASSERT_EQ(queues.size(), 1u) << c.line;
    EXPECT_EQ(queues[0].name, c.name) << c.line;
    EXPECT_EQ(queues[0].state, c.state) << c.line;
  }
  EXPECT_TRUE(parse_queue_blocks("printer").empty());
  EXPECT_TRUE(parse_queue_blocks("").empty());
}

}  // namespace
}  // namespace tamvo::printing
