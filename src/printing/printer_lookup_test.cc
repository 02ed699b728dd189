#include "printing/printer_lookup.h"

#include <gtest/gtest.h>

namespace tamvo::printing {
namespace {

RawPrinter raw(std::string id, PrinterConnection connection = PrinterConnection::Other) {
  RawPrinter p;
  p.id = id;
  p.name = id;
  p.connection = connection;
  return p;
}

TEST(KeepPrintersWithId, ExactBytesInOrder) {
  std::vector<RawPrinter> listed = {raw("Office", PrinterConnection::Usb), raw("office"), raw("Office "),
                                    raw("Lab"), raw("Office", PrinterConnection::Network), raw("")};
  auto kept = keep_printers_with_id(listed, "Office");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].connection, PrinterConnection::Usb);
  EXPECT_EQ(kept[1].connection, PrinterConnection::Network);  // the later one, which find_printer picks

  EXPECT_TRUE(keep_printers_with_id(listed, "OFFICE").empty());
  EXPECT_EQ(keep_printers_with_id(listed, "").size(), 1u);
  EXPECT_TRUE(keep_printers_with_id({}, "Office").empty());
}

}  // namespace
}  // namespace tamvo::printing
