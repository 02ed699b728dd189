/*
 * Tests list_cups_printers against a scripted lpstat that logs each run and answers from files in
 * the tools directory. Each test writes those answer files, lists, and checks the records or that
 * no list came out. The log proves the three runs happen one after another in a fixed order. Each
 * failure case starts from a listing that works and changes one file, so a missing list can be put
 * down to that change.
 */
#include "printing/cups_printers.h"

#include <gtest/gtest.h>

#include "printing/scripted_tools.h"

namespace tamvo::printing {
namespace {

using testing::ScriptedTools;

// An lpstat that logs each run (its argument count and arguments, at start and end) and answers
// from files beside it, named after its arguments: out-X on standard output, err-X on standard
// error, code-X its exit status (0 when there is none).
void add_lpstat(ScriptedTools& tools) {
  // Any other argument set exits 2. A missing answer file prints nothing, because the cat error is
  // discarded, and a missing code file means exit status 0.
  std::string body =
      "dir=$(dirname \"$0\")\n"
      "echo \"begin $# $*\" >> \"$dir/log\"\n"
      "case \"$*\" in\n"
      "  '-d -r') run=d ;;\n"
      "  -v) run=v ;;\n"
      "  '-l -p') run=lp ;;\n"
      "  *) exit 2 ;;\n"
      "esac\n"
      "cat \"$dir/out-$run\" 2>/dev/null\n"
      "cat \"$dir/err-$run\" >&2 2>/dev/null\n"
      "code=$(cat \"$dir/code-$run\" 2>/dev/null || echo 0)\n"
      "echo \"end $# $*\" >> \"$dir/log\"\n"
      "exit $code\n";
  tools.add("lpstat", body);
}

// Each run's end line comes before the next run's begin line, so matching this text proves both
// the order and that no two runs overlapped.
constexpr const char* kThreeRuns = "begin 2 -d -r\nend 2 -d -r\nbegin 1 -v\nend 1 -v\nbegin 2 -l -p\nend 2 -l -p\n";

TEST(ListCupsPrinters, RunsLpstatThreeTimesInOrder) {
  ScriptedTools tools;
  add_lpstat(tools);
  tools.dir().write("out-d", "system default destination: lab\nscheduler is running\n");
  tools.dir().write("out-v",
                    "device for lab: usb://HP/LaserJet%20200?serial=X1\n"
                    "device for office: socket://127.0.0.1:9100\n"
                    "device for virtual: ///dev/null\n");
  // The "printer" line with only blanks after it adds no record, so the three named queues give
  // the three records checked below.
  tools.dir().write("out-lp",
                    "printer lab is idle.  enabled since today\n"
                    "\tDescription: Lab Printer\n"
                    "\tAlerts: none\n"
                    "printer office disabled since today -\n"
                    "\tAlerts: paused\n"
                    "printer  \n"
                    "printer virtual is idle.\n");

  auto printers = list_cups_printers();
  EXPECT_EQ(tools.dir().read("log"), kThreeRuns);

  ASSERT_TRUE(printers);
  ASSERT_EQ(printers->size(), 3u);
  // The name comes from the Description line; office and virtual have none and keep their queue
  // names.
  EXPECT_EQ((*printers)[0].name, "Lab Printer");
  EXPECT_TRUE((*printers)[0].is_default);
  EXPECT_EQ((*printers)[0].status, PrinterStatus::Ready);
  EXPECT_EQ((*printers)[0].connection, PrinterConnection::Usb);
  // The model is the percent-decoded path after the maker, and the serial comes from the query.
  EXPECT_EQ((*printers)[0].details, ConnectionDetails(UsbDetails{"X1", "LaserJet 200"}));
  EXPECT_EQ((*printers)[1].name, "office");
  EXPECT_FALSE((*printers)[1].is_default);
  EXPECT_EQ((*printers)[1].status, PrinterStatus::Offline);
  EXPECT_EQ((*printers)[1].connection, PrinterConnection::Network);
  EXPECT_EQ((*printers)[2].name, "virtual");
  EXPECT_EQ((*printers)[2].connection, PrinterConnection::Other);
}

// One run of each kind that fails makes the whole listing fail: no list is made of what the
// other two runs gave.
TEST(ListCupsPrinters, AFailedRunIsAFailedListing) {
  struct Case {
    const char* what;
    const char* file;
    const char* text;
  };
  const Case cases[] = {
      {"-d exits 1 after its answer", "code-d", "1"},
      {"-d without a scheduler to answer", "out-d", "no system default destination\nscheduler is not running\n"},
      {"-d exits 137", "code-d", "137"},
      {"-v fails", "code-v", "1"},
      {"-v fails without its words", "err-v", "lpstat: Scheduler is not running.\n"},
      {"-l -p fails", "code-lp", "1"},
      {"-l -p says the scheduler went away", "err-lp", "lpstat: Scheduler is not running.\n"},
      {"-l -p lacks a queue that -v names", "out-lp", "printer lab is idle.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTools tools;
    add_lpstat(tools);
    tools.dir().write("out-d", "system default destination: lab\nscheduler is running\n");
    tools.dir().write("out-v", "device for lab: ipp://h\ndevice for office: ipp://h\n");
    tools.dir().write("out-lp", "printer lab is idle.\nprinter office is idle.\n");
    // The untouched setup must list first, so a failure below comes from the one changed file
    // alone.
    ASSERT_TRUE(list_cups_printers());
    tools.dir().write(c.file, c.text);
    // An error text comes with exit status 1: "err-v" also writes "code-v", the run's name being
    // the text after "err-".
    if (std::string_view(c.file).starts_with("err")) tools.dir().write("code-" + std::string(c.file + 4), "1");
    EXPECT_EQ(list_cups_printers(), std::nullopt);
  }
}

// What the real lpstat says, with status 1, for a scheduler without queues.
TEST(ListCupsPrinters, NoDestinationsIsAnEmptyList) {
  ScriptedTools tools;
  add_lpstat(tools);
  tools.dir().write("out-d", "no system default destination\nscheduler is running\n");
  // Status 1 with "No destinations added." on the -v and -l -p runs counts as a scheduler without
  // queues, so the result is an empty list, not nothing.
  for (const char* run : {"v", "lp"}) {
    tools.dir().write(std::string("err-") + run, "lpstat: No destinations added.\n");
    tools.dir().write(std::string("code-") + run, "1");
  }
  auto printers = list_cups_printers();
  ASSERT_TRUE(printers);
  EXPECT_TRUE(printers->empty());
}

TEST(ListCupsPrinters, NoQueueListingGivesNoList) {
  ScriptedTools tools;
  // Only the first argument is tested: "-d" and "-v" get answers and "-l" exits 1, so the third
  // run fails after two that worked.
  tools.add("lpstat", "[ \"$1\" = -d ] && printf 'system default destination: a\\nscheduler is running\\n'; "
                      "[ \"$1\" = -v ] && echo 'device for a: ipp://h'; "
                      "[ \"$1\" = -l ] && exit 1; exit 0");
  EXPECT_EQ(list_cups_printers(), std::nullopt);
}

}  // namespace
}  // namespace tamvo::printing
