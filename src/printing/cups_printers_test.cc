#include "printing/cups_printers.h"

#include <gtest/gtest.h>

#include "printing/scripted_tools.h"

namespace tamvo::printing {
namespace {

using testing::ScriptedTools;

// An lpstat that logs each run (its argument count and arguments, at start and end) and answers
// from files beside it, named after its arguments.
void add_lpstat(ScriptedTools& tools, std::string_view exit_code_d = "0") {
  std::string body =
      "dir=$(dirname \"$0\")\n"
      "echo \"begin $# $*\" >> \"$dir/log\"\n"
      "case \"$*\" in\n"
      "  -d) cat \"$dir/out-d\"; code=" + std::string(exit_code_d) + " ;;\n"
      "  -v) cat \"$dir/out-v\"; code=0 ;;\n"
      "  '-l -p') cat \"$dir/out-lp\"; code=0 ;;\n"
      "  *) code=2 ;;\n"
      "esac\n"
      "echo \"end $# $*\" >> \"$dir/log\"\n"
      "exit $code\n";
  tools.add("lpstat", body);
}

TEST(ListCupsPrinters, RunsLpstatThreeTimesInOrder) {
  ScriptedTools tools;
  add_lpstat(tools);
  tools.dir().write("out-d", "system default destination: lab\n");
  tools.dir().write("out-v",
                    "device for office: socket://127.0.0.1:9100\n"
                    "device for lab: usb://HP/LaserJet%20200?serial=X1\n");
  tools.dir().write("out-lp",
                    "printer lab is idle.  enabled since today\n"
                    "\tDescription: Lab Printer\n"
                    "\tAlerts: none\n"
                    "printer office disabled since today -\n"
                    "\tAlerts: paused\n"
                    "printer  \n"
                    "printer virtual is idle.\n");

  auto printers = list_cups_printers();
  EXPECT_EQ(tools.dir().read("log"), "begin 1 -d\nend 1 -d\nbegin 1 -v\nend 1 -v\nbegin 2 -l -p\nend 2 -l -p\n");

  ASSERT_EQ(printers.size(), 3u);
  EXPECT_EQ(printers[0].name, "Lab Printer");
  EXPECT_TRUE(printers[0].is_default);
  EXPECT_EQ(printers[0].status, PrinterStatus::Ready);
  EXPECT_EQ(printers[0].connection, PrinterConnection::Usb);
  EXPECT_EQ(printers[0].details, ConnectionDetails(UsbDetails{"X1", "LaserJet 200"}));
  EXPECT_EQ(printers[1].name, "office");
  EXPECT_FALSE(printers[1].is_default);
  EXPECT_EQ(printers[1].status, PrinterStatus::Offline);
  EXPECT_EQ(printers[1].connection, PrinterConnection::Network);
  EXPECT_EQ(printers[2].name, "virtual");
  EXPECT_EQ(printers[2].connection, PrinterConnection::Other);
}

TEST(ListCupsPrinters, FailedRunsLeaveOutTheirData) {
  ScriptedTools tools;
  add_lpstat(tools, "1");  // "-d" prints its answer, then fails
  tools.dir().write("out-d", "system default destination: lab\n");
  tools.dir().write("out-lp", "printer lab is idle.\n");  // no out-v: that run fails
  auto printers = list_cups_printers();
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_FALSE(printers[0].is_default);
  EXPECT_EQ(printers[0].connection, PrinterConnection::Other);
  EXPECT_EQ(tools.dir().read("log"), "begin 1 -d\nend 1 -d\nbegin 1 -v\nend 1 -v\nbegin 2 -l -p\nend 2 -l -p\n");
}

TEST(ListCupsPrinters, NoQueueListingGivesNoPrinters) {
  ScriptedTools tools;
  tools.add("lpstat", "[ \"$1\" = -d ] && echo 'system default destination: a'; "
                      "[ \"$1\" = -v ] && echo 'device for a: ipp://h'; "
                      "[ \"$1\" = -l ] && exit 1; exit 0");
  EXPECT_TRUE(list_cups_printers().empty());
}

}  // namespace
}  // namespace tamvo::printing
