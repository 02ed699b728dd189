/*
 * Tests PrinterWatcher passes against scripted listings and a sink that records every emit, and
 * tests sleep_full against a fake nanosleep. A pass announces only when the new list differs from
 * the kept one in any field or in order. It sends to the listeners only after the pages accepted,
 * and it keeps the new list whatever the delivery returned. A listing that throws is tried once
 * more within the same pass; if that also throws, the pass keeps the previous list.
 */
#include "printing/printer_watcher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>

namespace tamvo::printing {
namespace {

// One emit call: the audience ("pages" or "listeners"), the event name and the JSON payload; the
// defaulted == lets whole histories be compared.
struct Emitted {
  std::string to;
  std::string event;
  std::string payload;
  friend bool operator==(const Emitted&, const Emitted&) = default;
};

class RecordingSink : public EventSink {
 public:
  // What each emit returns; every call is recorded whatever it returns.
  bool pages_ok = true;
  bool listeners_ok = true;
  std::vector<Emitted> emitted;

  bool emit_event_to_pages(std::string_view event, const std::string& payload) override {
    emitted.push_back({"pages", std::string(event), payload});
    return pages_ok;
  }
  bool emit_event_to_listeners(std::string_view event, const std::string& payload) override {
    emitted.push_back({"listeners", std::string(event), payload});
    return listeners_ok;
  }
};

// A print system that answers each pass with the next scripted list.
struct ScriptedListing {
  std::deque<std::vector<Printer>> lists;
  // Each listing takes exactly one entry from the front, so a script holds one list per pass.
  std::vector<Printer> operator()() {
    auto next = lists.front();
    lists.pop_front();
    return next;
  }
};

// Only status and default vary: name equals id and the connection is network, which json_of relies
// on.
Printer printer(std::string name, PrinterStatus status = PrinterStatus::Ready, bool is_default = false) {
  return {name, name, is_default, status, PrinterConnection::Network};
}

// The expected JSON object for a non-default printer(name, status), with members in the
// serializer's order.
std::string json_of(const std::string& name, const char* status) {
  return "{\"id\":\"" + name + "\",\"name\":\"" + name + "\",\"default\":false,\"status\":\"" + status +
         "\",\"connection\":\"network\"}";
}

TEST(PrinterWatcher, FirstPassAnnouncesEvenAnEmptyListThenStaysQuiet) {
  RecordingSink sink;
  // Three empty lists: the first pass has no previous list, so "[]" goes once to each audience,
  // then two equal passes stay quiet.
  PrinterWatcher watcher(ScriptedListing{{{}, {}, {}}});
  EXPECT_TRUE(watcher.pass(sink));
  EXPECT_FALSE(watcher.pass(sink));
  EXPECT_FALSE(watcher.pass(sink));
  EXPECT_EQ(sink.emitted, (std::vector<Emitted>{{"pages", "printers", "[]"}, {"listeners", "printers", "[]"}}));
}

TEST(PrinterWatcher, ReadyBusyReadyAnnouncesEachChange) {
  RecordingSink sink;
  PrinterWatcher watcher(ScriptedListing{{
      {printer("Office")},
      {printer("Office")},
      {printer("Office", PrinterStatus::Busy)},
      {printer("Office", PrinterStatus::Busy)},
      {printer("Office")},
  }});
  std::vector<bool> announced;
  for (int i = 0; i < 5; ++i) announced.push_back(watcher.pass(sink));
  // Each status change is announced and each repeat is not; three announcements give six emits,
  // pages before listeners, so the page emits sit at the even indices.
  EXPECT_EQ(announced, (std::vector<bool>{true, false, true, false, true}));
  ASSERT_EQ(sink.emitted.size(), 6u);
  EXPECT_EQ(sink.emitted[0].payload, "[" + json_of("Office", "ready") + "]");
  EXPECT_EQ(sink.emitted[2].payload, "[" + json_of("Office", "busy") + "]");
  EXPECT_EQ(sink.emitted[4].payload, "[" + json_of("Office", "ready") + "]");
}

TEST(PrinterWatcher, EveryFieldAndTheOrderCount) {
  const std::vector<Printer> base = {printer("A"), printer("B")};
  auto changed = [&](auto edit) {
    auto list = base;
    edit(list);
    return list;
  };
  // Each entry differs from base in exactly one way; the loop checks that such a change is
  // announced once and its repeat is not.
  const std::vector<std::vector<Printer>> changes = {
      {printer("B"), printer("A")},                                         // reordered
      changed([](auto& l) { l[0].id = "a"; }),                              // id
      changed([](auto& l) { l[1].name = "B "; }),                           // name
      changed([](auto& l) { l[0].is_default = true; }),                     // default
      changed([](auto& l) { l[0].status = PrinterStatus::Attention; }),     // status
      changed([](auto& l) { l[1].connection = PrinterConnection::Usb; }),  // connection
      {printer("A")},                                                       // one fewer
      {printer("A"), printer("B"), printer("B")},                          // one more
  };
  for (const auto& change : changes) {
    RecordingSink sink;
    PrinterWatcher watcher(ScriptedListing{{base, change, change}});
    // The first pass only makes base the previous list.
    watcher.pass(sink);
    EXPECT_TRUE(watcher.pass(sink));
    EXPECT_FALSE(watcher.pass(sink));
  }
}

TEST(PrinterWatcher, AFailedListingIsRunOnceMoreAndElseKeepsThePreviousList) {
  RecordingSink sink;
  // Each entry is one listing: a list, or nothing for a listing that panics
  // (as one does when a probe thread or a tool cannot be started).
  std::deque<std::optional<std::vector<Printer>>> script = {
      {{printer("A")}},
      std::nullopt, std::nullopt,    // both runs of pass 2 fail: no event, "A" stays
      {{printer("A")}},              // unchanged from "A"
      std::nullopt, {{printer("B")}},  // pass 4 fails once, then lists "B"
  };
  // Takes one script entry per listing run and throws for an empty one, so the number of entries a
  // pass uses shows how often it listed.
  PrinterWatcher watcher([&]() -> std::vector<Printer> {
    auto next = script.front();
    script.pop_front();
    if (!next) throw std::runtime_error("failed to spawn thread: Resource temporarily unavailable (os error 11)");
    return *next;
  });
  EXPECT_TRUE(watcher.pass(sink));
  // Pass 2: both runs throw, nothing is announced and "A" stays kept.
  EXPECT_FALSE(watcher.pass(sink));
  // Pass 3: "A" equals the kept list.
  EXPECT_FALSE(watcher.pass(sink));
  // Pass 4: the first run throws, and the retry lists "B", which differs.
  EXPECT_TRUE(watcher.pass(sink));
  // Six listings for four passes: 1 + 2 + 1 + 2.
  EXPECT_TRUE(script.empty());
  EXPECT_EQ(sink.emitted, (std::vector<Emitted>{{"pages", "printers", "[" + json_of("A", "ready") + "]"},
                                                {"listeners", "printers", "[" + json_of("A", "ready") + "]"},
                                                {"pages", "printers", "[" + json_of("B", "ready") + "]"},
                                                {"listeners", "printers", "[" + json_of("B", "ready") + "]"}}));
}

TEST(PrinterWatcher, FailedDeliveryStillBecomesThePreviousList) {
  RecordingSink sink;
  sink.pages_ok = false;
  PrinterWatcher watcher(ScriptedListing{{{printer("A")}, {printer("A")}, {printer("B")}}});
  EXPECT_TRUE(watcher.pass(sink));
  // The pages failed, so the listeners were not called.
  EXPECT_EQ(sink.emitted, (std::vector<Emitted>{{"pages", "printers", "[" + json_of("A", "ready") + "]"}}));
  // "A" was kept despite the failed delivery, so the same list again is no change.
  EXPECT_FALSE(watcher.pass(sink));  // not announced again
  sink.pages_ok = true;
  sink.listeners_ok = false;
  // Still true although the listeners report failure; pages and listeners were both called for
  // "B", making three emits in all.
  EXPECT_TRUE(watcher.pass(sink));
  EXPECT_EQ(sink.emitted.size(), 3u);
}

// A sleep that signals break twice before it runs to its end.
struct InterruptedSleep {
  // Static and shared across tests, so each test sets it before use.
  static inline std::vector<timespec> requests;
  static int sleep(const timespec* request, timespec* remaining) {
    requests.push_back(*request);
    // The outcome follows the count of recorded requests, seeded ones included: calls one and two
    // are interrupted with a set remainder, and later calls complete.
    if (requests.size() == 1) {
      *remaining = {1, 250'000'000};
    } else if (requests.size() == 2) {
      *remaining = {0, 5};
    } else {
      return 0;
    }
    // sleep_full resumes only on EINTR; a -1 with any other errno ends the loop.
    errno = EINTR;
    return -1;
  }
};

TEST(SleepFull, ResumesForTheTimeLeftAfterSignals) {
  InterruptedSleep::requests.clear();
  sleep_full(kWatchInterval, &InterruptedSleep::sleep);
  ASSERT_EQ(InterruptedSleep::requests.size(), 3u);
  // Three seconds split into 3 s and 0 ns; each later request is exactly the remainder the
  // previous call wrote.
  EXPECT_EQ(InterruptedSleep::requests[0].tv_sec, 3);
  EXPECT_EQ(InterruptedSleep::requests[0].tv_nsec, 0);
  EXPECT_EQ(InterruptedSleep::requests[1].tv_sec, 1);
  EXPECT_EQ(InterruptedSleep::requests[1].tv_nsec, 250'000'000);
  EXPECT_EQ(InterruptedSleep::requests[2].tv_sec, 0);
  EXPECT_EQ(InterruptedSleep::requests[2].tv_nsec, 5);
}

TEST(SleepFull, SplitsSecondsAndNanoseconds) {
  // Two seeded entries make the first real call count as the third, so it completes at once and
  // records the full duration.
  InterruptedSleep::requests = {{}, {}};  // third call: sleeps through
  sleep_full(std::chrono::milliseconds(2500), &InterruptedSleep::sleep);
  ASSERT_EQ(InterruptedSleep::requests.size(), 3u);
  // 2500 ms: 2 whole seconds, and the leftover 500 ms becomes 500,000,000 ns.
  EXPECT_EQ(InterruptedSleep::requests[2].tv_sec, 2);
  EXPECT_EQ(InterruptedSleep::requests[2].tv_nsec, 500'000'000);
}

}  // namespace
}  // namespace tamvo::printing
