/*
 * Pins down the exact bytes of the printer JSON: the empty list, the buffer capacity, appending,
 * member order for every status and connection word, and the escape rules. Each escape case is
 * also parsed back with nlohmann::json to its input.
 */
#include "printing/printers_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamvo::printing {
namespace {

TEST(PrintersJson, EmptyListAndBufferCapacity) {
  EXPECT_EQ(printers_json({}), "[]");
  // The reserved capacity is expected to still show on the returned string.
  EXPECT_GE(printers_json({}).capacity(), kPrintersJsonCapacity);

  std::string out = "x";
  write_printers_json({}, out);
  EXPECT_EQ(out, "x[]");  // appends, never replaces
}

TEST(PrintersJson, MembersInOrderWithoutWhiteSpace) {
  std::vector<Printer> printers = {
      {"Office", "Office", true, PrinterStatus::Ready, PrinterConnection::Network},
      {"Label", "Label", false, PrinterStatus::Offline, PrinterConnection::Usb},
      {"Lab", "Lab", false, PrinterStatus::Busy, PrinterConnection::Shared},
      {"Desk", "Desk", false, PrinterStatus::Attention, PrinterConnection::Bluetooth},
      {"PDF", "PDF", false, PrinterStatus::Ready, PrinterConnection::Virtual},
      {"Odd", "Odd", false, PrinterStatus::Ready, PrinterConnection::Other},
  };
  EXPECT_EQ(printers_json(printers),
            "[{\"id\":\"Office\",\"name\":\"Office\",\"default\":true,\"status\":\"ready\",\"connection\":\"network\"},"
            "{\"id\":\"Label\",\"name\":\"Label\",\"default\":false,\"status\":\"offline\",\"connection\":\"usb\"},"
            "{\"id\":\"Lab\",\"name\":\"Lab\",\"default\":false,\"status\":\"busy\",\"connection\":\"shared\"},"
            "{\"id\":\"Desk\",\"name\":\"Desk\",\"default\":false,\"status\":\"attention\",\"connection\":\"bluetooth\"},"
            "{\"id\":\"PDF\",\"name\":\"PDF\",\"default\":false,\"status\":\"ready\",\"connection\":\"virtual\"},"
            "{\"id\":\"Odd\",\"name\":\"Odd\",\"default\":false,\"status\":\"ready\",\"connection\":\"other\"}]");
}

TEST(PrintersJson, MinimalEscapes) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"a\tb", R"("a\tb")"},
      {"\b\n\f\r", R"("\b\n\f\r")"},
      {std::string("\x01", 1), R"("\u0001")"},
      {std::string("\x00", 1), R"("\u0000")"},
      {"\x1f", R"("\u001f")"},
      {"\x0b", R"("\u000b")"},
      {"\x7f", "\"\x7f\""},                  // delete is copied
      {"HP/Office", "\"HP/Office\""},       // the solidus is not escaped
      {"B\xc3\xbcro \xe2\x82\xac", "\"B\xc3\xbcro \xe2\x82\xac\""},  // raw UTF-8
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json) << c.text;
    // Round trip: parsing the written JSON must give back the input bytes, so each escape is valid
    // JSON and not just the expected text.
    EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), c.text);
  }
}

TEST(PrintersJson, IdAndNameAreEscapedAlike) {
  std::vector<Printer> printers = {{"Say \"hi\"", "Say \"hi\"", false, PrinterStatus::Ready, PrinterConnection::Other}};
  auto parsed = nlohmann::json::parse(printers_json(printers));
  // Quotes in id and name both survive writing and parsing.
  EXPECT_EQ(parsed[0]["id"], "Say \"hi\"");
  EXPECT_EQ(parsed[0]["name"], "Say \"hi\"");
}

}  // namespace
}  // namespace tamvo::printing
