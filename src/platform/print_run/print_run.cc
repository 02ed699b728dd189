#include "platform/print_run/print_run.h"

#include <glib/gstdio.h>

#include <atomic>
#include <charconv>
#include <memory>
#include <utility>
#include <vector>

#include "core/main_loop.h"
#include "platform/print_run/blocking_work.h"
#include "platform/print_run/cups_hand_off.h"
#include "platform/print_run/navigation_hold.h"
#include "platform/print_run/pdf_render.h"

namespace tamvo::print {

std::string points_text(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  return std::string(buf, res.ptr);
}

namespace {

// The paper as the queue is told it, as GTK's own CUPS printing tells it: the print system's
// media name, else the driver's page size name, else a custom size in points.
std::vector<JobOption> paper_options(GtkPageSetup* page_setup) {
  GtkPaperSize* paper = gtk_page_setup_get_paper_size(page_setup);
  std::vector<JobOption> options{{"Collate", "True"}};
  if (gtk_paper_size_is_ipp(paper)) {
    options.emplace_back("media", gtk_paper_size_get_name(paper));
  } else if (const char* ppd = gtk_paper_size_get_ppd_name(paper)) {
    options.emplace_back("PageSize", ppd);
  } else {
    options.emplace_back("PageSize", "Custom." + points_text(gtk_paper_size_get_width(paper, GTK_UNIT_POINTS)) + "x" +
                                         points_text(gtk_paper_size_get_height(paper, GTK_UNIT_POINTS)));
  }
  return options;
}

std::string job_title() {
  static std::atomic<unsigned> jobs{0};
  const char* name = g_get_application_name();
  return std::string(name ? name : "tamvo") + " job #" + std::to_string(++jobs);
}

// The PDF file and its private folder.
struct PdfFile {
  std::string dir;
  std::string path;
  void delete_files() const {
    g_remove(path.c_str());
    g_rmdir(dir.c_str());
  }
};

// Sends the drawn file to the queue from the blocking pool; `done` is told on the main loop
// whether the queue took it. The file goes in every case.
void hand_off(const std::string& queue, const std::vector<JobOption>& options, const PdfFile& file,
              std::function<void(RunEnd)> done) {
  const bool started = start_blocking([queue, options, file, done] {
    const bool taken = hand_off_pdf(queue, file.path, job_title(), options);
    file.delete_files();
    post_to_main_loop([done, taken] { done(taken ? RunEnd::HandedOver : RunEnd::NotPrinted); });
  });
  if (!started) {
    file.delete_files();
    done(RunEnd::NotPrinted);
  }
}

struct PrintRun {
  WebKitWebView* webview;
  std::string queue;
  std::vector<JobOption> options;
  PdfFile file;
  std::function<bool()> document_shows;
  Clearance clearance;  // asked once drawn, before the file goes to the queue
  std::function<void()> drawn;
  std::function<void(RunEnd)> ended;
  std::unique_ptr<NavigationHold> hold;  // while it draws
  gulong commit_handler = 0;
  bool committed = false;  // another document came into the web view while it drew
  guint timer = 0;

  void end(RunEnd how) {
    if (auto done = std::exchange(ended, nullptr)) done(how);
  }

  // Lets the web view's navigations go on; the hold kept the web view until now.
  void let_go() {
    if (commit_handler) g_signal_handler_disconnect(webview, std::exchange(commit_handler, 0));
    hold.reset();
  }

  void given_up() {
    timer = 0;
    let_go();
    end(RunEnd::NotPrinted);
  }

  void finished(bool written) {
    if (timer) g_source_remove(std::exchange(timer, 0));
    // What was drawn is the document that asked only if it showed all along.
    const bool same_document = hold && !committed && (!document_shows || document_shows());
    let_go();
    if (auto done = std::exchange(drawn, nullptr)) done();
    auto done = std::exchange(ended, nullptr);
    if (!done || !written || !same_document) {
      file.delete_files();
      if (done) done(RunEnd::NotPrinted);
      return;
    }
    auto go = [queue = queue, options = options, file = file, done](bool cleared) {
      if (!cleared) {
        file.delete_files();
        done(RunEnd::NotPrinted);
        return;
      }
      hand_off(queue, options, file, done);
    };
    if (auto ask = std::exchange(clearance, nullptr)) {
      ask(std::move(go));
    } else {
      go(true);
    }
  }
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<PrintRun*>(data)->committed = true;
}

}  // namespace

void start_print_run(WebKitWebView* webview, std::string queue, GtkPrintSettings* settings, GtkPageSetup* page_setup,
                     std::function<bool()> document_shows, Clearance clearance, std::function<void()> drawn,
                     std::function<void(RunEnd)> ended) {
  auto run = std::make_shared<PrintRun>();
  run->webview = webview;
  run->queue = std::move(queue);
  run->options = paper_options(page_setup);
  run->document_shows = std::move(document_shows);
  run->clearance = std::move(clearance);
  run->drawn = std::move(drawn);
  run->ended = std::move(ended);
  gchar* dir = g_dir_make_tmp("tamvo-print-XXXXXX", nullptr);
  if (!dir) {
    // No file to draw into: nothing is drawn, and the answer comes from the main loop.
    if (auto done = std::exchange(run->drawn, nullptr)) done();
    post_to_main_loop([run] { run->end(RunEnd::NotPrinted); });
    return;
  }
  run->file = PdfFile{dir, std::string(dir) + "/page.pdf"};
  g_free(dir);

  // Until it is drawn, the document that asked stays: navigations wait, and one already on
  // its way that brings another document spoils the drawing.
  run->hold = std::make_unique<NavigationHold>(webview);
  run->commit_handler = g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), run.get());
  run->timer = post_to_main_loop_after_seconds(kDrawTimeout, [run] { run->given_up(); });
  start_print_operation(webview, settings, page_setup, run->file.path, [run](bool written) { run->finished(written); });
}

}  // namespace tamvo::print
