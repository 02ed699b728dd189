/*
 * Checks usb_device_present against a table of printers and attached USB devices, and checks that
 * one device list can match several printers in a row. The table expects serials to compare with
 * ASCII case folded, names to decide when a side has no serial, and names to match when either
 * holds the other, ignoring case.
 */
#include "printing/usb_match.h"

#include <gtest/gtest.h>

namespace tamvo::printing {
namespace {

TEST(UsbMatch, Table) {
  // A device with no serial, so a printer is matched against it by name alone.
  const std::vector<UsbDevice> office = {{"Office Inkjet 200", std::nullopt}};
  // The same device with a serial; a printer without a serial still finds it by name.
  const std::vector<UsbDevice> office_with_serial = {{"Office Inkjet 200", "ZZ9"}};
  struct Case {
    UsbDetails printer;
    std::vector<UsbDevice> devices;
    bool present;
  };
  const Case cases[] = {
      {{"X1Y2", "whatever"}, {{"Other", "x1y2"}}, true},
      {{"X1Y2", "Office Inkjet 200"}, {{"Office Inkjet 200", "X1Y2Z"}}, false},  // names play no part
      {{"X1Y2", "Office Inkjet 200"}, {{"Office Inkjet 200", "X1Y2Z"}, {"b", "x1Y2"}}, true},
      {{"X1Y2", "Office Inkjet 200"}, office, true},  // a device without serial: names decide
      {{std::nullopt, "inkjet 200"}, office, true},
      {{std::nullopt, "inkjet 200"}, office_with_serial, true},
      {{std::nullopt, "Office Inkjet 200 Series"}, {{"Inkjet 200", std::nullopt}}, true},
      {{std::nullopt, "Inkjet 2000"}, {{"Inkjet 200", std::nullopt}}, true},
      {{std::nullopt, "LaserJet"}, office, false},
      {{std::nullopt, ""}, office, false},
      {{std::nullopt, "Office"}, {{"", std::nullopt}}, false},
      {{"", "m"}, {{"m", ""}}, true},
      {{"", "m"}, {{"m", "S"}}, false},
      {{"", "m"}, {{"m", std::nullopt}}, true},
      {{std::nullopt, "x"}, {}, false},
      // ASCII folding only: other bytes compare as they are.
      {{"\xC3\x89" "1", "m"}, {{"m", "\xC3\xA9" "1"}}, false},
      // Names use the Unicode lower-case mapping.
      {{std::nullopt, "\xC3\x89tiquette"}, {{"ETIQUETTE \xC3\xA9TIQUETTE", std::nullopt}}, true},
  };
  // The row index goes into the failure message, so a failing case can be found in the table.
  int i = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(usb_device_present(c.printer, c.devices), c.present) << "case " << i;
    ++i;
  }
}

// One device list checked twice: a device matched once still matches a second printer.
TEST(UsbMatch, DevicesAreNotUsedUp) {
  const std::vector<UsbDevice> devices = {{"LaserJet 100", std::nullopt}};
  EXPECT_TRUE(usb_device_present({std::nullopt, "LaserJet"}, devices));
  EXPECT_TRUE(usb_device_present({std::nullopt, "laserjet 100"}, devices));
}

}  // namespace
}  // namespace tamvo::printing
