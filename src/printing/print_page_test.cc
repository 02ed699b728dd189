/*
 * Drives print_page_starting_lookup end to end against a fake application whose web views print on
 * a fake system, with each call's look-up run on the blocking pool. Each call's answer comes
 * through its resolver into a promise, so the tests block on futures while look-ups finish on pool
 * threads and jobs run inside with_webview. The fake's posting mode decides whether a job runs at
 * once, is held for the test to run later, is dropped, or is refused. That lets the tests order
 * the job's answer against the look-up's. The web view's log records what each job did on the fake
 * print system.
 */
#include "printing/print_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "core/task_runtime.h"
#include "printing/fake_print_session_test_util.h"

namespace tamvo::printing {
namespace {

using nlohmann::json;
using testing::FakeNativeWebview;

// An application whose web views print on a fake system; its with-web-view
// request runs the work at once, drops it, or cannot be posted.
class FakeApplication : public Application {
 public:
  // Run calls the work at once under the lock; Drop accepts and discards it; Refuse reports that
  // it could not be posted; Hold keeps it by web view id for the test to run.
  enum class Posting { Run, Drop, Refuse, Hold };
  Posting posting = Posting::Run;
  // Keyed by web view id, so running it from rbegin runs the highest id first; emplace keeps an
  // existing key, so a second job for the same id would not replace the first.
  std::map<std::uint64_t, std::function<void(NativeWebview&)>> held;  // with Hold: run by the test
  // Knows three printers and one paper, A4, given in points: 210 mm × 72 / 25.4 = 595.2755… and
  // 297 mm gives 841.8897….
  FakeNativeWebview webview{{"Office", "Busy", "Attention"}, {{"A4", {595.2755905511812, 841.8897637795276}}}};
  // Each with_webview request appends its id, refused ones included, so tests can see where jobs
  // were sent.
  std::vector<std::uint64_t> posted_to;
  std::mutex mu;

  // The work runs while mu is held, so a job's run and main-thread work never overlap, and tests
  // read the web view's log under the same lock.
  bool with_webview(std::uint64_t id, std::function<void(NativeWebview&)> work) override {
    std::lock_guard lock(mu);
    posted_to.push_back(id);
    if (posting == Posting::Refuse) return false;
    if (posting == Posting::Run) work(webview);
    if (posting == Posting::Hold) held.emplace(id, std::move(work));
    return true;
  }
  bool emit_event_to_pages(std::string_view, const std::string&) override { return true; }
  bool emit_event_to_listeners(std::string_view, const std::string&) override { return true; }
  // The "main thread" is whoever holds the lock: work posted from the look-ups' threads runs
  // one at a time, and never beside work on the web view.
  bool post_to_main_thread(std::function<void()> work) override {
    std::lock_guard lock(mu);
    work();
    return true;
  }
  Window* get_webview_window(std::string_view) override { return nullptr; }
  bool hide_application() override { return true; }
  bool show_application() override { return true; }
};

struct Answer {
  bool ok;
  std::string body;
};

// One call's answer: the resolver fulfils the promise, and wait blocks on the future until it has.
struct Call {
  std::promise<Answer> promise;
  std::future<Answer> future = promise.get_future();
  Answer wait() { return future.get(); }
};

// Five ids are known, all on the network, and "Gone" is the only offline one; any other id,
// including one that differs only in case, is not found.
std::optional<Printer> listed(const std::string& id) {
  if (id == "Office" || id == "Busy" || id == "Attention" || id == "Gone" || id == "Unknown to the system") {
    Printer p{id, id, false, PrinterStatus::Ready, PrinterConnection::Network};
    if (id == "Busy") p.status = PrinterStatus::Busy;
    if (id == "Attention") p.status = PrinterStatus::Attention;
    if (id == "Gone") p.status = PrinterStatus::Offline;
    return p;
  }
  return std::nullopt;
}

/// Finds the printer with the page's identifier, or throws when it cannot be looked up.
using PrinterLookup = std::function<std::optional<Printer>(const std::string& id)>;

// Each call's look-up on its own, on the blocking pool: one that throws failed.
PrinterLookupStart each_on_the_pool(PrinterLookup lookup) {
  return [lookup = std::move(lookup)](const std::string& id, LookupDone done) {
    // The then-callback gets nothing when the look-up threw, an empty printer when it found none,
    // and the printer otherwise; the three branches map these to Failed, NotFound and Found.
    spawn_blocking_then<std::optional<Printer>>([lookup, id] { return lookup(id); },
                                               [done](std::optional<std::optional<Printer>> got) {
                                                 if (!got) {
                                                   done({PrinterSearch::Failed, {}});
                                                 } else if (!*got) {
                                                   done({PrinterSearch::NotFound, {}});
                                                 } else {
                                                   done({PrinterSearch::Found, **got});
                                                 }
                                               });
  };
}

class PrintPage : public ::testing::Test {
 protected:
  std::shared_ptr<FakeApplication> app = std::make_shared<FakeApplication>();
  // Makes one call from the web view 42 and waits for its answer.
  Answer call(InvocationBody body, bool page_window = true, PrinterLookup lookup = listed) {
    // Shared between the resolver and this frame, so the promise lives until both are done with
    // it.
    auto call = std::make_shared<Call>();
    CommandInvocation inv;
    inv.command = "print_page";
    // The last field becomes is_page_window, which print_page checks before reading any argument.
    inv.webview = {42, "main", "main", page_window};
    inv.body = std::move(body);
    inv.resolver = InvocationResolver([call](bool ok, std::string b) { call->promise.set_value({ok, std::move(b)}); });
    print_page_starting_lookup(app, std::move(inv), each_on_the_pool(std::move(lookup)));
    // Blocks until the resolver has run, which may happen on a pool thread or inside with_webview.
    return call->wait();
  }
};

TEST_F(PrintPage, ArgumentAndWindowErrors) {
  const std::string printer_error = "invalid args `printer` for command `print_page`: ";
  const std::string paper_error = "invalid args `paper` for command `print_page`: ";
  struct Case {
    InvocationBody body;
    bool page_window;
    std::string error;
  };
  const Case cases[] = {
      // The window comes first, even when the arguments are wrong too.
      {json::object(), false, kNotPageWindowError},
      {json::object({{"printer", "Office"}}), false, kNotPageWindowError},
      {json::object(), true, printer_error + "command print_page missing required key printer"},
      {json("Office"), true, printer_error + "command print_page missing required key printer"},
      {std::vector<std::uint8_t>{'{', '}'}, true,
       printer_error + "command print_page expected a value for key printer but the IPC call used a bytes payload"},
      {json::object({{"printer", nullptr}}), true, printer_error + "invalid type: unit value, expected a string"},
      {json::object({{"printer", 5}}), true, printer_error + "invalid type: integer `5`, expected a string"},
      {json::object({{"printer", true}}), true, printer_error + "invalid type: boolean `true`, expected a string"},
      {json::object({{"printer", json::array()}}), true, printer_error + "invalid type: sequence, expected a string"},
      {json::object({{"printer", json::object()}}), true, printer_error + "invalid type: map, expected a string"},
      // The printer is read before the paper.
      {json::object({{"printer", 1.5}, {"paper", true}}), true,
       printer_error + "invalid type: floating point `1.5`, expected a string"},
      {json::object({{"printer", "Office"}, {"paper", json::object()}}), true, paper_error + "missing field `widthMm`"},
      {json::parse(R"({"printer":"Office","paper":{"widthMm":210,"heightMm":297}})"), true,
       paper_error + "missing field `marginMm`"},
      {json::parse(R"({"printer":"Office","paper":{"widthMm":"x","heightMm":297,"marginMm":1}})"), true,
       paper_error + "invalid type: string \"x\", expected f64"},
      {json::parse(R"({"printer":"Office","paper":[210,297]})"), true,
       paper_error + "invalid length 2, expected struct Paper with 3 elements"},
      {json::parse(R"({"printer":"Office","paper":[210,297,1,2]})"), true,
       paper_error + "invalid length 4, expected fewer elements in array"},
      {json::parse(R"({"printer":"Office","paper":true})"), true,
       paper_error + "invalid type: boolean `true`, expected struct Paper"},
      {json::parse(R"({"printer":"Office","paper":"A4"})"), true,
       paper_error + "invalid type: string \"A4\", expected struct Paper"},
  };
  // Counts look-ups, to show that a rejected call never starts one.
  int looked_up = 0;
  auto counting = [&](const std::string& id) {
    ++looked_up;
    return listed(id);
  };
  for (const auto& c : cases) {
    auto answer = call(c.body, c.page_window, counting);
    EXPECT_FALSE(answer.ok) << c.error;
    EXPECT_EQ(answer.body, c.error);
  }
  EXPECT_EQ(looked_up, 0);
  // A rejected call also never posts a job to a web view.
  EXPECT_TRUE(app->posted_to.empty());
}

TEST_F(PrintPage, LookUpOutcomes) {
  struct Case {
    std::string printer;
    std::string error;  // empty: answered null
  };
  const Case cases[] = {
      {"", "printer-not-found"},
      {"office", "printer-not-found"},
      {"Gone", "printer-offline"},
      {"Office", ""},
      {"Busy", ""},
      {"Attention", ""},
      {"Unknown to the system", "printer-not-found"},  // listed, but the job finds no such printer
  };
  for (const auto& c : cases) {
    auto answer = call(json::object({{"printer", c.printer}}));
    if (c.error.empty()) {
      EXPECT_TRUE(answer.ok) << c.printer;
      EXPECT_EQ(answer.body, "null") << c.printer;
    } else {
      EXPECT_FALSE(answer.ok) << c.printer;
      EXPECT_EQ(answer.body, c.error) << c.printer;
    }
  }
  // Every job went to the calling web view while its printer was looked up; only those on the
  // listed printers that are not offline were let go to the print system.
  EXPECT_EQ(app->posted_to, std::vector<std::uint64_t>(std::size(cases), 42));
  // Only Office, Busy and Attention are both listed as not offline and known to the fake web view,
  // so exactly three jobs are cleared; "Unknown to the system" passes the look-up, but its job
  // finds no printer.
  EXPECT_EQ(std::count(app->webview.log.begin(), app->webview.log.end(), "cleared"), 3);
  // The refused printers ("", "office", "Gone") are unknown to the fake web view, so none of their
  // jobs reached a drawn print to hold back.
  EXPECT_EQ(std::count(app->webview.log.begin(), app->webview.log.end(), "held back"), 0);
}

TEST_F(PrintPage, APrintDrawnBeforeItsLookUpRefusesItIsNotSent) {
  // The job runs on the web view before the look-up ends; the look-up then refuses the call.
  struct Case {
    PrinterLookup lookup;
    const char* error;
  };
  // Three refusals: a look-up that throws (Failed, so "print-failed"), one that finds nothing, and
  // an offline printer.
  const Case cases[] = {
      {[](const std::string&) -> std::optional<Printer> { throw std::runtime_error("lpstat gone"); }, "print-failed"},
      {[](const std::string&) -> std::optional<Printer> { return std::nullopt; }, "printer-not-found"},
      {[](const std::string& id) -> std::optional<Printer> {
         return Printer{id, id, false, PrinterStatus::Offline, PrinterConnection::Network};
       },
       "printer-offline"},
  };
  for (const auto& c : cases) {
    // The log is shared across cases, so it is cleared before each one.
    app->webview.log.clear();
    auto answer = call(json::object({{"printer", "Office"}}), true, c.lookup);
    EXPECT_FALSE(answer.ok) << c.error;
    EXPECT_EQ(answer.body, c.error);
    // The refusal answers at once; the drawn print is told right after.
    std::vector<std::string> log;
    // The refusal can resolve the call before the drawn job is told, so the log is polled under
    // app->mu for up to 3000 × 10 ms = 30 s, until its three entries appear.
    for (int waited = 0; waited < 3000 && log.size() < 3; ++waited) {
      if (waited > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::lock_guard lock(app->mu);
      log = app->webview.log;
    }
    EXPECT_EQ(log, (std::vector<std::string>{"printer Office", "run", "held back"})) << c.error;
  }
}

TEST_F(PrintPage, FailedLookUpIsPrintFailedNotNotFound) {
  // A look-up that could not be made (here: its tool could not start) says nothing about the printer.
  auto answer = call(json::object({{"printer", "Office"}}), true,
                     [](const std::string&) -> std::optional<Printer> { throw std::runtime_error("lpstat gone"); });
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.body, "print-failed");
  // With the look-up failed, the job is never cleared for the print system.
  EXPECT_EQ(std::count(app->webview.log.begin(), app->webview.log.end(), "cleared"), 0);
}

TEST_F(PrintPage, JobThatCannotBePostedOrIsDroppedIsPrintFailed) {
  // Refuse makes with_webview return false; Drop accepts the closure and discards it, and
  // releasing its last copy answers "print-failed" through the reply.
  for (auto posting : {FakeApplication::Posting::Refuse, FakeApplication::Posting::Drop}) {
    app->posting = posting;
    auto answer = call(json::object({{"printer", "Office"}}));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body, "print-failed");
  }
  // Neither mode ever runs the job on the web view.
  EXPECT_TRUE(app->webview.log.empty());
}

TEST_F(PrintPage, PaperReachesTheJobInBothForms) {
  // The object form, with an unknown key "x", and the array form [width, height, margin] must give
  // the same job.
  for (const char* args : {R"({"printer":"Office","paper":{"widthMm":297,"heightMm":210,"marginMm":10,"x":1}})",
                           R"({"printer":"Office","paper":[297,210,10]})"}) {
    app->webview.log.clear();
    auto answer = call(json::parse(args));
    EXPECT_TRUE(answer.ok) << answer.body;
    // 297 × 210 mm is A4 turned sideways, so the job picks A4 in landscape; the 10 mm margin
    // becomes 10 × 72 / 25.4 = 28.346… points on each side.
    EXPECT_EQ(app->webview.log,
              (std::vector<std::string>{"printer Office", "ask A4", "paper A4", "landscape", "top 28.34645669291339",
                                        "bottom 28.34645669291339", "left 28.34645669291339",
                                        "right 28.34645669291339", "fit width", "run", "cleared"}));
  }
  app->webview.log.clear();
  // A null paper leaves the page setup alone: the log holds only the printer, the run and the
  // clearing.
  EXPECT_TRUE(call(json::parse(R"({"printer":"Office","paper":null})")).ok);
  EXPECT_EQ(app->webview.log, (std::vector<std::string>{"printer Office", "run", "cleared"}));
}

TEST_F(PrintPage, CallsInFlightTogetherEachGetTheirOwnAnswer) {
  // Repeated printers ("Gone", "Office", "nobody") check that answers do not cross between calls
  // from different web views.
  const char* printers[] = {"Office", "Gone", "nobody", "Busy", "Gone", "Office", "nobody", "Attention"};
  const char* expected[] = {"null", "printer-offline", "printer-not-found", "null",
                            "printer-offline", "null", "printer-not-found", "null"};
  std::vector<std::shared_ptr<Call>> calls;
  for (std::uint64_t i = 0; i < std::size(printers); ++i) {
    auto c = std::make_shared<Call>();
    CommandInvocation inv;
    inv.command = "print_page";
    inv.webview = {i, "main", "main", true};
    inv.body = json::object({{"printer", printers[i]}});
    inv.resolver = InvocationResolver([c](bool ok, std::string b) { c->promise.set_value({ok, std::move(b)}); });
    print_page_starting_lookup(app, std::move(inv), each_on_the_pool(listed));
    calls.push_back(c);
  }
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i]->wait().body, expected[i]) << i;
}

TEST_F(PrintPage, LookUpsAndJobsOfSeveralCallsAreUnderWayTogether) {
  // Each look-up waits until every call has started its own: calls taken one
  // at a time would never get there. Then every job waits on the main thread
  // side until all are posted, and they answer in reverse order.
  const std::vector<std::string> printers = {"Office", "Busy", "Attention", "Office"};
  std::mutex mu;
  std::condition_variable cv;
  std::size_t looking = 0;
  // Acts as a barrier: each look-up blocks until all four have started, so the test only gets past
  // it if the calls' look-ups run together; after 60 s it gives up and finds nothing.
  auto meeting = [&](const std::string& id) -> std::optional<Printer> {
    std::unique_lock lock(mu);
    ++looking;
    cv.notify_all();
    if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return looking == printers.size(); })) return std::nullopt;
    return listed(id);
  };
  // Hold keeps every job unrun, so the look-ups can all answer first.
  app->posting = FakeApplication::Posting::Hold;
  std::atomic<std::size_t> looked_up{0};
  std::vector<std::shared_ptr<Call>> calls;
  for (std::uint64_t i = 0; i < printers.size(); ++i) {
    auto c = std::make_shared<Call>();
    CommandInvocation inv;
    inv.command = "print_page";
    inv.webview = {100 + i, "main", "main", true};
    // Only the second call has a paper, 148 × 210 mm with no margin; json() is null for the
    // others.
    inv.body = json::object({{"printer", printers[i]}, {"paper", i == 1 ? json::array({148, 210, 0}) : json()}});
    inv.resolver = InvocationResolver([c](bool ok, std::string b) { c->promise.set_value({ok, std::move(b)}); });
    print_page_starting_lookup(app, std::move(inv), [&](const std::string& id, LookupDone done) {
      // Wraps done to count the look-ups that have answered, counting each only after its answer
      // is passed on.
      each_on_the_pool(meeting)(id, [&, done](FoundPrinter found) {
        done(std::move(found));
        ++looked_up;
      });
    });
    calls.push_back(c);
  }
  // Polls for up to 6000 × 10 ms = 60 s, until all four jobs are held and all four look-ups have
  // answered.
  for (int waited = 0; waited < 6000; ++waited) {
    {
      std::lock_guard lock(app->mu);
      if (app->held.size() == printers.size() && looked_up == printers.size()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::map<std::uint64_t, std::function<void(NativeWebview&)>> held;
  {
    std::lock_guard lock(app->mu);
    // Moved out under the lock, so the held jobs can later run without mu held.
    held = std::move(app->held);
  }
  ASSERT_EQ(held.size(), printers.size());
  // Every look-up has answered, yet no call is answered: each call still waits on its job.
  for (const auto& c : calls) {
    EXPECT_NE(c->future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  }
  // The jobs are run one after another in reverse order of the calls, with a
  // web view that knows only the printer of the second call.
  FakeNativeWebview only_busy({"Busy"});
  // The map is ordered by id, so rbegin runs web view 103 first and 100 last.
  for (auto it = held.rbegin(); it != held.rend(); ++it) it->second(only_busy);
  // Only call 1's printer, "Busy", exists on only_busy, so the other jobs answer
  // "printer-not-found" even though their look-ups found their printers.
  const char* expected[] = {"printer-not-found", "null", "printer-not-found", "printer-not-found"};
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i]->wait().body, expected[i]) << i;
  // only_busy has no papers, so the job tries each A5 name in turn and then sets a custom size:
  // 148 mm × 72 / 25.4 = 419.527… by 595.275… points, in portrait.
  EXPECT_EQ(only_busy.log, (std::vector<std::string>{"printer Office", "printer Attention", "printer Busy",
                                                     "ask A5", "ask a5", "ask iso-a5", "ask iso_a5_148x210mm",
                                                     "custom 419.52755905511816x595.2755905511812", "portrait",
                                                     "top 0", "bottom 0", "left 0", "right 0", "fit width", "run",
                                                     "cleared", "printer Office"}));
}

}  // namespace
}  // namespace tamvo::printing
