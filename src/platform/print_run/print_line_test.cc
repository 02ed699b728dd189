// The rules of a web view's line of prints, on GLib's main loop without a display:
// searches that the test runs when it likes, and sessions whose drawing ends when
// the test says so.

#include "platform/print_run/print_line.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <map>
#include <utility>

#include "printing/fake_print_session_test_util.h"

namespace tamvo::print {
namespace {

using namespace std::chrono_literals;

const char* search_word(PrinterSearch search) {
  if (search == PrinterSearch::Found) return "found";
  return search == PrinterSearch::NotFound ? "not-found" : "failed";
}

// Runs what waits on the main loop now.
void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Runs the main loop until `done` holds, for at most a minute.
template <class Done>
bool pump_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

// Runs the main loop until a timer of `seconds` set now has fired: by then every timer of
// fewer seconds set before it has fired too.
void pump_past(guint seconds) {
  bool fired = false;
  g_timeout_add_seconds(
      seconds,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &fired);
  ASSERT_TRUE(pump_until([&] { return fired; }));
}

class PrintLineRules : public ::testing::Test {
 protected:
  // The system's printers; any other printer's search fails.
  std::map<std::string, PrinterSearch> system = {
      {"Desk", PrinterSearch::Found}, {"Lab", PrinterSearch::Found}, {"Nobody", PrinterSearch::NotFound}};
  std::vector<std::function<void()>> started;  // search jobs started and not yet run
  int refused_starts = 0;                      // the next starts that fail
  std::vector<std::string> searched;           // each search as it ran
  std::vector<std::function<void()>> drawn;    // per session opened: WebKit has drawn its run
  std::vector<std::unique_ptr<PrintSession>> sessions;  // the sessions that the turns got
  std::vector<std::string> session_log;
  std::vector<std::string> turns;  // each turn as it ran: printer and search outcome
  std::shared_ptr<PrintLine> line = make_line(kGiveUpDrawing);

  std::shared_ptr<PrintLine> make_line(std::chrono::seconds give_up_after) {
    return std::make_shared<PrintLine>(PrintLine::Parts{
        .open =
            [this](FoundQueue, std::function<void()> released) -> std::unique_ptr<PrintSession> {
              drawn.push_back(std::move(released));
              return std::make_unique<printing::testing::FakePrintSession>(
                  std::map<std::string, PaperPoints, std::less<>>{}, session_log);
            },
        .search =
            [this](const std::string& printer, bool with_media) {
              searched.push_back(printer + (with_media ? " with media" : ""));
              FoundQueue found;
              auto it = system.find(printer);
              found.search = it == system.end() ? PrinterSearch::Failed : it->second;
              if (found.search == PrinterSearch::Found) found.queue = printer;
              return found;
            },
        .start =
            [this](std::function<void()> job) {
              if (refused_starts > 0) {
                --refused_starts;
                return false;
              }
              started.push_back(std::move(job));
              return true;
            },
        .give_up_after = give_up_after,
    });
  }

  // Queues a print whose turn is written down; what it returns expires when the turn is
  // gone, run or dropped.
  std::weak_ptr<int> push(const std::string& printer, bool with_media = false) {
    auto held = std::make_shared<int>(0);
    line->push(printer, with_media, [this, printer, held](PrintTurn turn) {
      turns.push_back(printer + " " + search_word(turn.search) + (turn.session ? " with session" : ""));
      if (turn.session) sessions.push_back(std::move(turn.session));
    });
    return held;
  }

  // Runs the searches started so far (off the main loop's calls, as the pool does), then
  // what they posted to the main loop.
  void run_searches() {
    for (auto& job : std::exchange(started, {})) job();
    drain();
  }
};

TEST_F(PrintLineRules, OnePrintAtATime) {
  push("Desk", true);
  push("Nobody");
  push("Elsewhere");  // a search that fails holds nothing either
  push("Lab");
  push("Desk");
  EXPECT_EQ(line->size(), 5u);
  // Only the first print's search is under way.
  ASSERT_EQ(started.size(), 1u);
  run_searches();
  EXPECT_EQ(turns, (std::vector<std::string>{"Desk found with session"}));
  // The next waits for WebKit to draw the first, not just for its search.
  EXPECT_TRUE(started.empty());
  ASSERT_EQ(drawn.size(), 1u);
  drawn[0]();
  // It starts from the main loop, not inside the call that says the drawing ended.
  EXPECT_TRUE(started.empty());
  drain();
  ASSERT_EQ(started.size(), 1u);
  // A print that gets no session hands on to the next at once: three searches in a row.
  run_searches();
  run_searches();
  run_searches();
  EXPECT_EQ(turns, (std::vector<std::string>{"Desk found with session", "Nobody not-found", "Elsewhere failed",
                                             "Lab found with session"}));
  EXPECT_TRUE(started.empty());
  drawn[1]();
  drain();
  run_searches();
  drawn[2]();
  drain();
  EXPECT_EQ(searched, (std::vector<std::string>{"Desk with media", "Nobody", "Elsewhere", "Lab", "Desk"}));
  EXPECT_EQ(turns.back(), "Desk found with session");
  EXPECT_EQ(line->size(), 0u);
  // Drawn and idle, the line starts the next print's search at once.
  push("Lab");
  EXPECT_EQ(started.size(), 1u);
}

TEST_F(PrintLineRules, AGoneWebViewDropsWhatWaits) {
  // Gone while the first print's search runs: the print behind it is dropped at once, the
  // searching one when its search ends; neither gets a turn.
  std::weak_ptr<int> searching = push("Desk");
  std::weak_ptr<int> waiting = push("Lab");
  line->close();
  EXPECT_TRUE(waiting.expired());
  EXPECT_FALSE(searching.expired());
  run_searches();
  EXPECT_TRUE(searching.expired());
  // Pushed afterwards: dropped, never searched.
  EXPECT_TRUE(push("Desk").expired());
  EXPECT_EQ(searched, (std::vector<std::string>{"Desk"}));
  EXPECT_TRUE(turns.empty());

  // Gone while a drawing is under way: its end starts nothing more.
  line = make_line(kGiveUpDrawing);
  push("Desk");
  run_searches();
  waiting = push("Lab");
  line->close();
  EXPECT_TRUE(waiting.expired());
  drawn.back()();
  drain();
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(turns, (std::vector<std::string>{"Desk found with session"}));

  // The line itself gone while a search runs: the search's end finds nothing to answer.
  line = make_line(kGiveUpDrawing);
  searching = push("Lab");
  line.reset();
  run_searches();
  EXPECT_TRUE(searching.expired());
  EXPECT_EQ(turns.size(), 1u);
}

TEST_F(PrintLineRules, ASearchThatCannotStartFailsItsPrint) {
  // Answered at once, inside the push; the line holds nothing for it.
  refused_starts = 1;
  push("Desk");
  EXPECT_EQ(turns, (std::vector<std::string>{"Desk failed"}));
  EXPECT_EQ(line->size(), 0u);
  EXPECT_TRUE(searched.empty());

  // Behind a drawing: each print whose search cannot start fails, and the first that can starts.
  push("Lab");
  run_searches();
  push("Desk");
  push("Nobody");
  push("Lab");
  refused_starts = 2;
  drawn[0]();
  drain();
  EXPECT_EQ(turns, (std::vector<std::string>{"Desk failed", "Lab found with session", "Desk failed", "Nobody failed"}));
  ASSERT_EQ(started.size(), 1u);
  run_searches();
  EXPECT_EQ(turns.back(), "Lab found with session");
  EXPECT_EQ(searched, (std::vector<std::string>{"Lab", "Lab"}));
}

TEST_F(PrintLineRules, ADrawingGivenUpHoldsNoPrintUntilItEnds) {
  line = make_line(1s);
  push("Desk");
  run_searches();
  // The give-up runs from the main loop only: until then the print behind waits.
  push("Lab");
  EXPECT_EQ(turns.size(), 1u);
  ASSERT_TRUE(pump_until([&] { return turns.size() == 2; }));
  EXPECT_EQ(turns[1], "Lab failed");
  // While the drawing has not ended, a new print fails at once, without a search.
  push("Nobody");
  EXPECT_EQ(turns.back(), "Nobody failed");
  EXPECT_EQ(searched, (std::vector<std::string>{"Desk"}));
  EXPECT_EQ(line->size(), 1u);
  // Once it ends, prints are searched and drawn again.
  drawn[0]();
  drain();
  push("Lab");
  run_searches();
  EXPECT_EQ(turns.back(), "Lab found with session");
}

TEST_F(PrintLineRules, AGiveUpOfADrawingThatEndedChangesNothing) {
  struct Case {
    const char* name;
    bool next_searching;  // when the first drawing's give-up time comes: the next print's search runs
  };
  for (const Case c : {Case{"idle", false}, Case{"next print searching", true}}) {
    SCOPED_TRACE(c.name);
    turns.clear();
    drawn.clear();
    line = make_line(1s);
    push("Desk");
    if (c.next_searching) push("Lab");
    run_searches();
    drawn[0]();  // drawn well within its bound
    drain();
    pump_past(2);
    // Nothing counts as given up: a print pushed now waits for its turn and is searched.
    push("Nobody");
    EXPECT_EQ(turns, (std::vector<std::string>{"Desk found with session"}));
    run_searches();
    if (c.next_searching) {
      drawn.back()();
      drain();
      run_searches();
      EXPECT_EQ(turns, (std::vector<std::string>{"Desk found with session", "Lab found with session",
                                                 "Nobody not-found"}));
    } else {
      EXPECT_EQ(turns, (std::vector<std::string>{"Desk found with session", "Nobody not-found"}));
    }
  }
}

}  // namespace
}  // namespace tamvo::print
