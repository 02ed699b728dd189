/*
 * Checks the status rules with a table of states and alert lists, then checks how
 * `make_raw_printer` picks the name, id, default flag, connection and details from a queue and a
 * URI map. As the assertions show, each queue initializer lists name, description, alerts and
 * state in that order.
 */
#include "printing/raw_printer.h"

#include <gtest/gtest.h>

namespace tamvo::printing {
namespace {

constexpr auto Ready = PrinterStatus::Ready;
constexpr auto Busy = PrinterStatus::Busy;
constexpr auto Attention = PrinterStatus::Attention;
constexpr auto Offline = PrinterStatus::Offline;

TEST(QueueStatus, StateAndAlerts) {
  struct Case {
    PrinterStatus state;
    std::vector<std::string> alerts;
    PrinterStatus want;
  };
  // Matching is case-sensitive: "Paused" stays Ready. "toner-low" is in neither list, so the state
  // passes through unchanged. The "-error-report" case stays Ready because "-error" is tried
  // before "-report" is removed.
  const Case cases[] = {
      {Offline, {"paused"}, Offline},
      {Offline, {}, Offline},
      {Ready, {}, Ready},
      {Busy, {}, Busy},
      {Ready, {"paused", "offline-report"}, Offline},  // offline words are tried first
      {Ready, {"media-empty-error"}, Attention},
      {Ready, {"toner-empty-warning"}, Attention},
      {Ready, {"cover-open"}, Attention},
      {Ready, {"cover-open-report-report"}, Attention},
      {Ready, {"media-jam-error-error-warning"}, Ready},  // "-error" goes before "-warning"
      {Ready, {"media-jam-error-report"}, Ready},  // "-error" is no longer at the end
      {Busy, {"media-jam-warning-error"}, Attention},
      {Ready, {"offline-report"}, Offline},
      {Ready, {"offline-report-error"}, Offline},  // stripped to "offline"
      {Ready, {"timed-out-warning"}, Offline},
      {Ready, {"connecting-to-device"}, Offline},
      {Ready, {"Paused"}, Ready},
      {Ready, {"toner-low"}, Ready},
      {Busy, {"toner-low", "other"}, Busy},
      {Busy, {"toner-low", "stopped"}, Offline},
      {Ready, {"-error"}, Ready},
      {Ready, {"marker-supply-empty-warning"}, Attention},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.alerts) label += a + " ";
    // The alerts are joined into a label so that a failing line names its case.
    EXPECT_EQ(queue_status(c.state, c.alerts), c.want) << label;
  }
}

TEST(MakeRawPrinter, NamesDefaultsAndDevices) {
  // "Office Laser" is keyed by a display name. Since lookups use queue names, that entry is never
  // picked for the queue described as "Office Laser".
  DeviceUriMap uris = {
      {"office", "socket://10.0.0.5:9101"},
      {"usbq", "usb://HP/DeskJet?serial=S1"},
      {"Office Laser", "ipp://elsewhere"},
  };
  std::optional<std::string> default_queue = "office";

  auto office = make_raw_printer({"office", "Office Laser", {"paused"}, Ready}, uris, default_queue);
  ASSERT_TRUE(office);
  EXPECT_EQ(office->name, "Office Laser");
  EXPECT_EQ(office->id, "Office Laser");
  EXPECT_TRUE(office->is_default);
  EXPECT_EQ(office->status, Attention);
  // The connection kind and details come from `read_device_uri` on the queue's own URI.
  EXPECT_EQ(office->connection, PrinterConnection::Network);
  EXPECT_EQ(office->details, ConnectionDetails(EndpointDetails{{Endpoint{"10.0.0.5", 9101}}}));

  // The default compares queue names, not display names; the URI is looked up by queue name.
  auto named_like_default = make_raw_printer({"usbq", "office", {}, Busy}, uris, default_queue);
  ASSERT_TRUE(named_like_default);
  EXPECT_EQ(named_like_default->name, "office");
  EXPECT_FALSE(named_like_default->is_default);
  EXPECT_EQ(named_like_default->status, Busy);
  EXPECT_EQ(named_like_default->connection, PrinterConnection::Usb);
  EXPECT_EQ(named_like_default->details, ConnectionDetails(UsbDetails{"S1", "DeskJet"}));

  // Without a URI, and without a description.
  auto bare = make_raw_printer({"lonely", "", {}, Ready}, uris, std::nullopt);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->name, "lonely");
  EXPECT_EQ(bare->id, "lonely");
  EXPECT_FALSE(bare->is_default);
  EXPECT_EQ(bare->connection, PrinterConnection::Other);
  EXPECT_EQ(bare->details, ConnectionDetails(NoDetails{}));

  // An empty queue name gives no record, even with a description and a default queue set.
  EXPECT_FALSE(make_raw_printer({"", "Has description", {}, Ready}, uris, default_queue));
}

// Two queues whose descriptions are equal get equal ids, since the id copies the display name;
// this pins that collision.
TEST(MakeRawPrinter, SameDescriptionGivesSameId) {
  DeviceUriMap uris;
  auto a = make_raw_printer({"a", "Shared Name", {}, Ready}, uris, std::nullopt);
  auto b = make_raw_printer({"b", "Shared Name", {}, Ready}, uris, std::nullopt);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id, b->id);
}

}  // namespace
}  // namespace tamvo::printing
