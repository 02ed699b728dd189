/*
 * Tests strip_quotes over a table, and parse_ioreg over a tree that mixes both key spellings. The
 * tree also covers repeated properties, keys without values, lines indented with tabs, and lines
 * too short to hold a key. Results are compared whole, so device order and each field are checked.
 */
#include "printing/ioreg.h"

#include <gtest/gtest.h>

namespace tamvo::printing {
namespace {

TEST(StripQuotes, Table) {
  struct Case {
    std::string_view in, out;
  };
  // Trimming happens before quotes are stripped, so spaces inside the quotes stay. Quote runs of
  // any length are removed from both ends, but an inner quote stays, as in "a\"b".
  const Case cases[] = {
      {"\"Office Jet\"", "Office Jet"},
      {"  \"X1\"  ", "X1"},
      {"\"\"\"A\"\"", "A"},
      {"\" spaced \"", " spaced "},  // nothing is trimmed after the quotes
      {"\"", ""},
      {"\"\"", ""},
      {"plain", "plain"},
      {"\u00A0\"A\"\u3000", "A"},
      {"'A'", "'A'"},
      {"\"a\"b\"", "a\"b"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_quotes(c.in), c.out) << c.in;
}

// For the Officejet, the later property of each kind wins: "USB Product Name" overrides
// "kUSBProductString", and CN5678 overrides CN1234. The Mouse's tab-indented serial is ignored,
// and its empty serial is kept as "". "\"Serial\"" is too short and "USB Vendor Name" is not a
// key, so both are skipped.
TEST(ParseIoreg, DevicesAndProperties) {
  auto devices = parse_ioreg(
      "    | \"USB Product Name\" = \"before any node\"\n"
      "+-o Root  <class IORegistryEntry, id 0x100000100, retain 11>\n"
      "  +-o AppleUSBXHCI Root Hub Simulation@14000000  <class AppleUSBRootHubDevice>\n"
      "  | |   \"USB Serial Number\" = \"hub-serial\"\n"
      "  | +-o Officejet Pro 8600@14100000  <class IOUSBHostDevice, id 0x1000012ab>\n"
      "  | |   {\n"
      "  | |     \"kUSBProductString\" = \"Officejet Pro 8600\"\n"
      "  | |     \"USB Product Name\" = \"Officejet Pro 8600 (USB)\"\n"
      "  | |     \"kUSBSerialNumberString\" = \"CN1234\"\n"
      "  | |     \"USB Serial Number\" = \"CN5678\"\r\n"
      "  | |   }\n"
      "  | +-o Keyboard@14200000\n"
      "  | |     \"USB Serial Number\"\n"           // no " = ": the serial is gone again
      "  | |     \"USB Product Name\"=\"tight\"\n"  // no " = ": the product stays
      "  | +-o Mouse@14300000\n"
      "\t|   \"USB Serial Number\" = \"tabbed\"\n"  // tabs are not stripped
      "  | |   \"USB Serial Number\" = \"\"\n"
      "  | |   \"Serial\" = \"short\"\n"
      "  | |   \"USB Vendor Name\" = \"Apple Inc.\"\n"
      "  | +-o   Spaced Name   \n"
      "+-o @nameless\n");
  // Root has no "@", so its class text stays in its name. "@nameless" gives an empty name.
  std::vector<UsbDevice> expected = {
      {"Root  <class IORegistryEntry, id 0x100000100, retain 11>", std::nullopt},
      {"AppleUSBXHCI Root Hub Simulation", "hub-serial"},
      {"Officejet Pro 8600 (USB)", "CN5678"},
      {"Keyboard", std::nullopt},
      {"Mouse", ""},
      {"Spaced Name", std::nullopt},
      {"", std::nullopt},
  };
  EXPECT_EQ(devices, expected);
}

TEST(ParseIoreg, ShortLinesAndEmptyOutput) {
  EXPECT_TRUE(parse_ioreg("").empty());
  EXPECT_TRUE(parse_ioreg("no nodes here\n\"USB Serial Number\" = \"x\"\n").empty());
  // A key test never reads past the end of the line.
  auto devices = parse_ioreg("+-o Dev\n\"USB Serial Numbe\n\"USB Product Name\"\n\"USB Serial Number\" = ");
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].product, "Dev");
  EXPECT_EQ(devices[0].serial, "");
  // "+-o" without its blank opens nothing.
  EXPECT_TRUE(parse_ioreg("+-oDevice@1\n").empty());
}

}  // namespace
}  // namespace tamvo::printing
