// Listings on a real CUPS scheduler while the program has run out of file
// descriptors: no tool can be started, which is no list of printers at all,
// never an empty one.

#include <gtest/gtest.h>

#include <future>

#include "cups_scheduler.h"
#include "printing/cups_printers.h"
#include "printing/fd_hog.h"
#include "printing/loopback_listener.h"
#include "printing/presence.h"
#include "printing/printer_lookup.h"
#include "printing/printer_watcher.h"
#include "printing/printers_answer.h"
#include "printing/printers_json.h"
#include "printing/resource_shortage.h"
#include "printing/run_command.h"
#include "printing/shared_listing.h"

namespace tamvo::printing {
namespace {

class CountingSink : public EventSink {
 public:
  std::vector<std::string> payloads;
  bool emit_event_to_pages(std::string_view, const std::string& payload) override {
    payloads.push_back(payload);
    return true;
  }
  bool emit_event_to_listeners(std::string_view, const std::string&) override { return true; }
};

// Answers one "printers" call through `listing`; its jobs run on the calling thread.
std::pair<bool, std::string> printers_call(SharedListing::ListFn list) {
  SharedListing listing(std::move(list), [](std::function<void()> job) { job(); });
  std::promise<std::pair<bool, std::string>> answer;
  answer_printer_list(InvocationResolver([&](bool ok, std::string body) { answer.set_value({ok, body}); }), listing);
  return answer.get_future().get();
}

class ShortageOnCups : public ::testing::Test {
 protected:
  void SetUp() override {
    cups.add_queue("desk", cups.capture_uri(), "Front Desk");
    cups.add_queue("lab", "socket://127.0.0.1:" + std::to_string(reachable.port()), "Lab");
    full = printers_json(discover_printers().value());
    ASSERT_EQ(full,
              "[{\"id\":\"Front Desk\",\"name\":\"Front Desk\",\"default\":false,\"status\":\"ready\",\"connection\":\"other\"},"
              "{\"id\":\"Lab\",\"name\":\"Lab\",\"default\":false,\"status\":\"ready\",\"connection\":\"network\"}]");
  }

  tamvo::testing::CupsScheduler cups;
  testing::LoopbackListener reachable;
  std::string full;
};

TEST_F(ShortageOnCups, AToolThatCannotStartForWantOfFilesFailsTheListing) {
  testing::FdHog hog;
  EXPECT_THROW(run_command("lpstat", {"-l", "-p"}), ResourceShortage);
  EXPECT_THROW(discover_printers(), ResourceShortage);
}

TEST_F(ShortageOnCups, AProbeWithoutASocketFailsTheListingInsteadOfMarkingItsPrinterOffline) {
  std::vector<RawPrinter> lab;
  std::vector<RawPrinter> listed = list_cups_printers().value();
  for (RawPrinter& p : listed) {
    if (p.id == "Lab") lab.push_back(std::move(p));
  }
  ASSERT_EQ(lab.size(), 1u);
  testing::FdHog hog;
  EXPECT_THROW(finalize_printers(std::move(lab)), ResourceShortage);
}

TEST_F(ShortageOnCups, TheWatcherKeepsItsListThroughAShortage) {
  CountingSink sink;
  bool short_of_files = false;
  int runs = 0;
  PrinterWatcher watcher([&] {
    ++runs;
    if (!short_of_files) return discover_printers();
    // Each run is short of files; they come back as its failure leaves it.
    testing::FdHog hog;
    return discover_printers();
  });
  EXPECT_TRUE(watcher.pass(sink));
  short_of_files = true;
  EXPECT_FALSE(watcher.pass(sink));  // both runs fail: no event, the list stays
  EXPECT_EQ(runs, 3);
  short_of_files = false;
  EXPECT_FALSE(watcher.pass(sink));  // the same printers as before the shortage
  EXPECT_EQ(sink.payloads, std::vector<std::string>{full});
}

TEST_F(ShortageOnCups, CallsGetTheFullListAfterOneShortRunAndTheFailureAfterTwo) {
  int runs = 0;
  auto answer = printers_call([&] {
    if (++runs > 1) return discover_printers();
    testing::FdHog hog;  // given back as the failure leaves this run
    return discover_printers();
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(answer, std::make_pair(true, full));

  answer = printers_call([] {
    testing::FdHog hog;
    return discover_printers();
  });
  EXPECT_EQ(answer, std::make_pair(false, std::string("printers-unavailable")));
}

}  // namespace
}  // namespace tamvo::printing
