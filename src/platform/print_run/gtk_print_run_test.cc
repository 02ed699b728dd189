// The print session on a real CUPS scheduler and a real WebKitGTK web view
// (under Xvfb): queues by display name, paper sizes from the queue, and jobs
// that arrive at a capture queue with the requested page size.

#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include <cups/cups.h>

#include "cups_scheduler.h"
#include "platform/print_run/cups_hand_off.h"
#include "platform/print_run/cups_queues.h"
#include "platform/print_run/gtk_print_session.h"
#include "platform/print_run/native_webview.h"
#include "platform/print_run/pdf_render.h"
#include "platform/print_run/print_run.h"
#include "platform/print_run/shared_print_setup.h"
#include "printing/fd_hog.h"
#include "printing/loopback_listener.h"
#include "printing/print_job.h"
#include "printing/printer_lookup.h"

namespace tamvo::print {
namespace {

using printing::JobAnswer;
using printing::Paper;
using printing::PrintJob;
using printing::PrintReply;

constexpr auto kJobWait = std::chrono::seconds(60);

// Runs the main loop until `done` holds or the wait is over.
template <class Done>
bool pump_until(Done done, std::chrono::seconds limit = kJobWait) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return true;
}

std::string key_file_text(GtkPrintSettings* settings, GtkPageSetup* setup) {
  GKeyFile* file = g_key_file_new();
  gtk_print_settings_to_key_file(settings, file, nullptr);
  gtk_page_setup_to_key_file(setup, file, nullptr);
  gchar* data = g_key_file_to_data(file, nullptr, nullptr);
  std::string text = data;
  g_free(data);
  g_key_file_free(file);
  return text;
}

// pdfinfo's page size of the first page, rounded to whole points.
std::pair<long, long> pdf_page_size(const std::string& path) {
  std::string command = "pdfinfo '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {0, 0};
  char line[512];
  double w = 0, h = 0;
  while (fgets(line, sizeof line, pipe)) {
    if (std::sscanf(line, "Page size: %lf x %lf", &w, &h) == 2) break;
  }
  pclose(pipe);
  return {std::lround(w), std::lround(h)};
}

// Counts GObject's critical messages (a reference dropped too often) while it lives.
class GObjectCriticals {
 public:
  GObjectCriticals()
      : handler_(g_log_set_handler(
            "GLib-GObject", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
            +[](const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
              static_cast<GObjectCriticals*>(self)->messages.push_back(message);
            },
            this)) {}
  ~GObjectCriticals() { g_log_remove_handler("GLib-GObject", handler_); }
  std::vector<std::string> messages;

 private:
  guint handler_;
};

class GtkPrintRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    cups_ = new testing::CupsScheduler();
    // A home of the test's own, where libcups looks for the user's options;
    // set before this process first asks libcups anything.
    old_home_ = g_getenv("HOME") ? g_getenv("HOME") : "";
    const std::string home = cups_->root() + "/home";
    g_mkdir_with_parents(home.c_str(), 0700);
    g_setenv("HOME", home.c_str(), TRUE);
    cups_->add_queue("front_desk", cups_->capture_uri(), "Front Desk");
    cups_->add_queue("plain", cups_->capture_uri());
    // A queue with a driver knows its paper sizes; this one still hands the PDF on.
    cups_->run("lpadmin", {"-p", "pdf_desk", "-E", "-v", cups_->capture_uri(), "-D", "PDF Desk", "-m",
                           "lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd"});

    window_ = gtk_offscreen_window_new();
    webview_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
    gtk_widget_show_all(window_);
    ASSERT_TRUE(load(webview_, "<h1>Printed page</h1><p>Some text to print.</p>")) << "the page did not load";
  }

  // Loads `html` into `webview` and waits until it has loaded.
  static bool load(WebKitWebView* webview, const char* html) {
    bool loaded = false;
    const gulong handler =
        g_signal_connect(webview, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer done) {
                           if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                         }),
                         &loaded);
    webkit_web_view_load_html(webview, html, "about:blank");
    const bool done = pump_until([&] { return loaded; });
    g_signal_handler_disconnect(webview, handler);
    return done;
  }

  static void TearDownTestSuite() {
    if (window_) gtk_widget_destroy(window_);
    delete cups_;
    g_setenv("HOME", old_home_.c_str(), TRUE);
  }

  // Runs one job and waits for its answer and, when it started, for its captured data.
  JobAnswer print(std::optional<Paper> paper, const std::string& printer, testing::CapturedJob* captured = nullptr) {
    const std::size_t before = cups_->wait_for_captured(0, std::chrono::milliseconds(0)).size();
    std::optional<JobAnswer> answer;
    auto native = make_native_webview(webview_);
    printing::run_print_job(PrintJob{paper, printer, PrintReply([&](JobAnswer a) { answer = std::move(a); }), nullptr},
                            *native);
    // The printer is searched for off the main thread; the answer comes on it.
    EXPECT_TRUE(pump_until([&] { return answer.has_value(); })) << "the job never answered";
    if (captured && answer && answer->kind == JobAnswer::Kind::Started) {
      std::vector<testing::CapturedJob> jobs;
      bool arrived = pump_until([&] {
        jobs = cups_->wait_for_captured(before + 1, std::chrono::milliseconds(0));
        return jobs.size() > before;
      });
      EXPECT_TRUE(arrived) << cups_->error_log();
      if (arrived) *captured = jobs.back();
    }
    return answer.value_or(JobAnswer{});
  }

  static testing::CupsScheduler* cups_;
  static std::string old_home_;
  static GtkWidget* window_;
  static WebKitWebView* webview_;
};

testing::CupsScheduler* GtkPrintRun::cups_ = nullptr;
std::string GtkPrintRun::old_home_;
GtkWidget* GtkPrintRun::window_ = nullptr;
WebKitWebView* GtkPrintRun::webview_ = nullptr;

TEST_F(GtkPrintRun, PrintersByDisplayName) {
  auto native = make_native_webview(webview_);
  EXPECT_NE(native->begin_print("Front Desk"), nullptr);
  EXPECT_NE(native->begin_print("plain"), nullptr);       // no description: the queue name
  EXPECT_EQ(native->begin_print("front_desk"), nullptr);  // has a description, so not by its queue name
  EXPECT_EQ(native->begin_print("front desk"), nullptr);
  EXPECT_EQ(native->begin_print(""), nullptr);

  auto answer = print(Paper{210, 297, 10}, "Nobody's Printer");
  EXPECT_EQ(answer.kind, JobAnswer::Kind::Failed);
  EXPECT_EQ(answer.error, "printer-not-found");
}

TEST_F(GtkPrintRun, ASearchThatCannotAskTheSchedulerFailsRatherThanFindsNothing) {
  EXPECT_EQ(search_queue("Front Desk", true).search, PrinterSearch::Found);
  EXPECT_EQ(search_queue("Nobody's Printer", false).search, PrinterSearch::NotFound);
  {
    printing::testing::FdHog hog;  // no file for the connection
    EXPECT_EQ(search_queue("Front Desk", false).search, PrinterSearch::Failed);
  }
  // A scheduler that takes the request and never answers.
  printing::testing::LoopbackListener silent;
  cupsSetServer(("127.0.0.1:" + std::to_string(silent.port())).c_str());
  EXPECT_EQ(search_queue("Front Desk", true, std::chrono::milliseconds(300)).search, PrinterSearch::Failed);
  cupsSetServer(nullptr);
  EXPECT_EQ(search_queue("Front Desk", false).search, PrinterSearch::Found);
}

TEST_F(GtkPrintRun, AHandOffThatTheSchedulerDoesNotTakeFails) {
  const std::string pdf = cups_->root() + "/hand-off.pdf";
  ASSERT_TRUE(g_file_set_contents(pdf.c_str(), "%PDF-1.4\n%%EOF\n", -1, nullptr));
  const std::size_t before = cups_->wait_for_captured(0, std::chrono::milliseconds(0)).size();
  EXPECT_TRUE(hand_off_pdf("front_desk", pdf, "taken", {{"media", "iso_a5_148x210mm"}}));
  auto jobs = cups_->wait_for_captured(before + 1, kJobWait);
  ASSERT_EQ(jobs.size(), before + 1) << cups_->error_log();
  EXPECT_EQ(jobs.back().title, "taken");
  EXPECT_NE(jobs.back().options.find("media=iso_a5_148x210mm"), std::string::npos) << jobs.back().options;

  EXPECT_FALSE(hand_off_pdf("no_such_queue", pdf, "refused", {}));
  // A scheduler that takes the request and never answers: given up after the time-out.
  printing::testing::LoopbackListener silent;
  cupsSetServer(("127.0.0.1:" + std::to_string(silent.port())).c_str());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(hand_off_pdf("front_desk", pdf, "unanswered", {}, std::chrono::milliseconds(300)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  cupsSetServer(nullptr);
}

TEST_F(GtkPrintRun, ADocumentThatStopsShowingWhileItIsDrawnIsNotPrinted) {
  const std::size_t before = cups_->wait_for_captured(0, std::chrono::milliseconds(0)).size();
  for (bool shows : {false, true}) {
    auto native = make_native_webview(webview_);
    auto session = native->begin_print("Front Desk");
    ASSERT_NE(session, nullptr);
    std::optional<RunEnd> end;
    session->run([shows] { return shows; }, nullptr, [&](RunEnd e) { end = e; });
    ASSERT_TRUE(pump_until([&] { return end.has_value(); })) << "the run never ended";
    EXPECT_EQ(*end, shows ? RunEnd::HandedOver : RunEnd::NotPrinted) << shows;
  }
  // Only the run whose document showed reached the queue.
  auto jobs = cups_->wait_for_captured(before + 1, kJobWait);
  EXPECT_EQ(jobs.size(), before + 1);
  EXPECT_EQ(cups_->wait_for_captured(before + 2, std::chrono::milliseconds(500)).size(), before + 1);
}

TEST_F(GtkPrintRun, ADrawingThatNeverEndsIsGivenUpAndHoldsNoAnswer) {
  GtkWidget* window = gtk_offscreen_window_new();
  WebKitWebView* busy = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(busy));
  gtk_widget_show_all(window);
  // Once loaded, its web process runs the script for ever, so WebKit never draws the page.
  ASSERT_TRUE(load(busy, "<p>A page that never yields</p>"
                         "<script>onload = () => setTimeout(() => { for (;;) {} }, 0);</script>"));

  std::vector<JobAnswer> answers;
  auto print_on_busy = [&] {
    auto native = make_native_webview(busy);
    printing::run_print_job(
        PrintJob{std::nullopt, "Front Desk", PrintReply([&](JobAnswer a) { answers.push_back(std::move(a)); }), nullptr},
        *native);
  };
  for (int i = 0; i < 3; ++i) print_on_busy();
  // The first is given up after its bound; the two behind it are answered with it.
  ASSERT_TRUE(pump_until([&] { return answers.size() == 3; }, kDrawTimeout + std::chrono::seconds(60)));
  for (const JobAnswer& answer : answers) EXPECT_EQ(answer.error, "print-failed");

  // WebKit ends the drawing with the web process; the next page prints.
  webkit_web_view_terminate_web_process(busy);
  ASSERT_TRUE(load(busy, "<p>A page that yields</p>"));
  answers.clear();
  print_on_busy();
  ASSERT_TRUE(pump_until([&] { return answers.size() == 1; }));
  EXPECT_EQ(answers[0].kind, JobAnswer::Kind::Started);
  gtk_widget_destroy(window);
}

TEST_F(GtkPrintRun, EveryListedIdNamesItsQueue) {
  // Descriptions that the listing reads from lpstat: wide white space at an
  // end, a second line that lpstat prints on a line of its own, blanks and a
  // tab at both ends, and two queues of one description (the later one wins).
  const std::vector<std::pair<std::string, std::string>> added = {
      {"buro", "B\xc3\xbcro\xc2\xa0"}, {"two_lines", "Two\nlines"}, {"spaced", "  Spaced Out \t"},
      {"a_twin", "Twin"},            {"b_twin", "Twin"}};
  for (const auto& [queue, description] : added) cups_->add_queue(queue, cups_->capture_uri(), description);
  // The user's own options (as "lpoptions -p front_desk -o printer-info=Reception"
  // keeps them) rename the queue in the library's destination list, not in
  // the scheduler's queues that lpstat and the printer list show.
  const std::string options_dir = std::string(g_getenv("HOME")) + "/.cups";
  g_mkdir_with_parents(options_dir.c_str(), 0700);
  ASSERT_TRUE(g_file_set_contents((options_dir + "/lpoptions").c_str(), "Dest front_desk printer-info=Reception\n", -1,
                                  nullptr));

  const std::map<std::string, std::string> queue_of = {
      {"Front Desk", "front_desk"}, {"plain", "plain"}, {"PDF Desk", "pdf_desk"},  {"B\xc3\xbcro", "buro"},
      {"Two", "two_lines"},         {"Spaced Out", "spaced"}, {"Twin", "b_twin"}};
  auto native = make_native_webview(webview_);
  std::set<std::string> ids;
  const std::vector<printing::Printer> listed = printing::discover_printers().value();
  for (const printing::Printer& printer : listed) {
    ids.insert(printer.id);
    auto session = native->begin_print(printer.id);
    EXPECT_NE(session, nullptr) << printer.id;
    if (!session) continue;
    auto setup = inspect_gtk_print_session(*session);
    EXPECT_EQ(gtk_print_settings_get_printer(setup.settings), queue_of.at(printer.id)) << printer.id;
  }
  std::set<std::string> expected_ids;
  for (const auto& [id, queue] : queue_of) expected_ids.insert(id);
  EXPECT_EQ(ids, expected_ids);
  EXPECT_EQ(native->begin_print("Reception"), nullptr);  // a name that no listed printer has

  g_remove((options_dir + "/lpoptions").c_str());
  for (const auto& [queue, description] : added) cups_->remove_queue(queue);
}

TEST_F(GtkPrintRun, PaperSizesComeFromTheQueue) {
  auto native = make_native_webview(webview_);
  auto with_driver = native->begin_print("PDF Desk");
  ASSERT_NE(with_driver, nullptr);
  for (const char* name : {"A4", "iso-a4", "iso_a4_210x297mm"}) {
    auto size = with_driver->paper_size(name);
    ASSERT_TRUE(size) << name;
    EXPECT_NEAR(size->width, 595.28, 0.5) << name;
    EXPECT_NEAR(size->height, 841.89, 0.5) << name;
  }
  auto a5 = with_driver->paper_size("A5");
  ASSERT_TRUE(a5);
  EXPECT_NEAR(a5->width, 419.53, 0.5);
  EXPECT_FALSE(with_driver->paper_size("no-such-paper"));
  EXPECT_FALSE(with_driver->paper_size("a4"));  // driver names are case-sensitive, and "a4" is no other name

  // A raw queue knows no paper at all, so every request becomes a custom size.
  auto raw = native->begin_print("Front Desk");
  ASSERT_NE(raw, nullptr);
  EXPECT_FALSE(raw->paper_size("A4"));
}

TEST_F(GtkPrintRun, JobsArriveAtTheRequestedSize) {
  struct Case {
    Paper paper;
    long width, height;
  };
  const Case cases[] = {{{210, 297, 10}, 595, 842}, {{297, 210, 10}, 842, 595}, {{100, 150, 0}, 283, 425}};
  for (const auto& c : cases) {
    testing::CapturedJob job;
    auto answer = print(c.paper, "Front Desk", &job);
    ASSERT_EQ(answer.kind, JobAnswer::Kind::Started);
    EXPECT_EQ(pdf_page_size(job.path), std::make_pair(c.width, c.height)) << c.paper.width_mm << "x" << c.paper.height_mm;
  }
}

TEST_F(GtkPrintRun, NearlyA4IsTheQueuesA4OrElseACustomSize) {
  // 210.4 by 296.6 mm is within the tolerance of A4: a queue that knows A4 gets
  // its A4; a queue that knows no paper gets the exact size.
  testing::CapturedJob named;
  ASSERT_EQ(print(Paper{210.4, 296.6, 5}, "PDF Desk", &named).kind, JobAnswer::Kind::Started);
  EXPECT_NE(named.options.find("PageSize=A4"), std::string::npos) << named.options;
  EXPECT_EQ(named.options.find("Custom"), std::string::npos) << named.options;

  testing::CapturedJob custom;
  ASSERT_EQ(print(Paper{210.4, 296.6, 5}, "Front Desk", &custom).kind, JobAnswer::Kind::Started);
  EXPECT_NE(custom.options.find("PageSize=Custom.596.41x840.76"), std::string::npos) << custom.options;
}

TEST_F(GtkPrintRun, EveryRunReleasesItsOperationOnce) {
  struct Case {
    PaperPoints paper;
    int failed;
  };
  const Case cases[] = {
      {{595, 842}, 0},
      {{0, 0}, 1},  // no room for a page: WebKit fails the run and reports "finished" twice
  };
  for (const auto& c : cases) {
    GObjectCriticals criticals;
    auto native = make_native_webview(webview_);
    auto session = native->begin_print("Front Desk");
    ASSERT_NE(session, nullptr);
    session->set_custom_paper_size(c.paper);
    auto setup = inspect_gtk_print_session(*session);
    const std::string path = cups_->root() + "/drawn.pdf";
    WebKitPrintOperation* operation = start_print_operation(webview_, setup.settings, setup.page_setup, path);
    int failed = 0;
    g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer count) {
                       ++*static_cast<int*>(count);
                     }),
                     &failed);
    g_object_add_weak_pointer(G_OBJECT(operation), reinterpret_cast<gpointer*>(&operation));
    ASSERT_TRUE(pump_until([&] { return operation == nullptr; })) << "the operation was never released";
    EXPECT_EQ(failed, c.failed) << c.paper.width;
    EXPECT_EQ(criticals.messages, std::vector<std::string>{}) << c.paper.width;
  }
}

TEST_F(GtkPrintRun, JobsNeverChangeTheSharedSetup) {
  const std::string before = key_file_text(shared_print_settings(), shared_page_setup());
  testing::CapturedJob job;
  ASSERT_EQ(print(Paper{297, 210, 20}, "Front Desk", &job).kind, JobAnswer::Kind::Started);
  ASSERT_EQ(print(std::nullopt, "PDF Desk", &job).kind, JobAnswer::Kind::Started);
  EXPECT_EQ(key_file_text(shared_print_settings(), shared_page_setup()), before);

  // The session's own copy carries the job's choices.
  auto native = make_native_webview(webview_);
  auto session = native->begin_print("Front Desk");
  ASSERT_NE(session, nullptr);
  session->set_orientation(PageOrientation::Landscape);
  session->set_top_margin(12);
  auto setup = inspect_gtk_print_session(*session);
  EXPECT_STREQ(gtk_print_settings_get_printer(setup.settings), "front_desk");
  EXPECT_EQ(gtk_page_setup_get_orientation(setup.page_setup), GTK_PAGE_ORIENTATION_LANDSCAPE);
  EXPECT_DOUBLE_EQ(gtk_page_setup_get_top_margin(setup.page_setup, GTK_UNIT_POINTS), 12);
  EXPECT_EQ(key_file_text(shared_print_settings(), shared_page_setup()), before);
}

}  // namespace
}  // namespace tamvo::print
