/*
 * Builds a PrintSession that gathers a GTK print settings and page setup pair for one queue, then
 * hands both, with the web view, to start_print_run. The constructor copies the shared settings
 * and page setup, so changes made here stay in this session, and names the queue as the printer.
 * Papers that paper_size finds are remembered in known_, so set_paper_name can rebuild them from
 * the queue's own media name and size. The released callback goes to the run through
 * std::exchange, so the destructor calls it only when no run has taken it.
 */
#include "platform/print_run/gtk_print_session.h"

#include <map>
#include <utility>

#include "platform/print_run/cups_queues.h"
#include "platform/print_run/print_run.h"
#include "platform/print_run/shared_print_setup.h"

namespace tamvo::print {
namespace {

class GtkPrintSession : public PrintSession {
 public:
  GtkPrintSession(WebKitWebView* webview, std::string queue, std::unique_ptr<QueueMedia> media,
                  std::function<void()> released)
      : webview_(webview),
        queue_(std::move(queue)),
        media_(std::move(media)),
        released_(std::move(released)),
        settings_(gtk_print_settings_copy(shared_print_settings())),
        page_setup_(gtk_page_setup_copy(shared_page_setup())) {
    gtk_print_settings_set_printer(settings_, queue_.c_str());
  }

  ~GtkPrintSession() override {
    g_object_unref(page_setup_);
    g_object_unref(settings_);
    if (released_) released_();  // never run: nothing holds the later prints
  }

  std::optional<PaperPoints> paper_size(std::string_view name) override {
    if (!media_) return std::nullopt;
    auto paper = media_->paper(name);
    if (!paper) return std::nullopt;
    PaperPoints size{paper->width, paper->height};
    // A name asked for twice keeps the latest answer.
    known_.insert_or_assign(std::string(name), std::move(*paper));
    return size;
  }

  void set_paper_name(std::string_view name) override {
    auto it = known_.find(name);
    if (it == known_.end()) {
      // Without an earlier paper_size answer for this name, GTK resolves the name itself.
      set_paper(gtk_paper_size_new(std::string(name).c_str()));
      return;
    }
    // The queue's own media name and size, as it answered for this name.
    const QueuePaper& paper = it->second;
    set_paper(gtk_paper_size_new_from_ipp(paper.media.c_str(), paper.width, paper.height));
  }

  void set_custom_paper_size(PaperPoints size) override {
    // The name is built from the two sizes, so equal sizes give equal names.
    const std::string name = "custom_" + points_text(size.width) + "x" + points_text(size.height) + "pt";
    set_paper(gtk_paper_size_new_custom(name.c_str(), name.c_str(), size.width, size.height, GTK_UNIT_POINTS));
  }

  void set_orientation(PageOrientation orientation) override {
    // Any orientation other than Landscape maps to portrait.
    auto gtk = orientation == PageOrientation::Landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT;
    gtk_page_setup_set_orientation(page_setup_, gtk);
    // Both objects are set so that the settings and the page setup agree.
    gtk_print_settings_set_orientation(settings_, gtk);
  }

  void set_top_margin(double points) override { gtk_page_setup_set_top_margin(page_setup_, points, GTK_UNIT_POINTS); }
  void set_bottom_margin(double points) override {
    gtk_page_setup_set_bottom_margin(page_setup_, points, GTK_UNIT_POINTS);
  }
  void set_left_margin(double points) override { gtk_page_setup_set_left_margin(page_setup_, points, GTK_UNIT_POINTS); }
  void set_right_margin(double points) override {
    gtk_page_setup_set_right_margin(page_setup_, points, GTK_UNIT_POINTS);
  }

  void set_fit_to_width_uncentred() override {
    // WebKit lays the page out to the printable width and starts it at the
    // top left corner; only a scale of its own could change that.
    gtk_print_settings_set_scale(settings_, 100.0);
  }

  // std::exchange leaves released_ null, so after a run the destructor does not call it.
  void run(std::function<bool()> document_shows, Clearance clearance, std::function<void(RunEnd)> ended) override {
    start_print_run(webview_, queue_, settings_, page_setup_, std::move(document_shows), std::move(clearance),
                    std::exchange(released_, nullptr), std::move(ended));
  }

  PrintSetupView view() const { return {settings_, page_setup_}; }

 private:
  // Takes ownership of size; GTK's setters keep their own copies, so it is freed here.
  void set_paper(GtkPaperSize* size) {
    gtk_page_setup_set_paper_size(page_setup_, size);
    gtk_print_settings_set_paper_size(settings_, size);
    gtk_paper_size_free(size);
  }

  WebKitWebView* webview_;
  std::string queue_;
  std::unique_ptr<QueueMedia> media_;
  std::function<void()> released_;
  GtkPrintSettings* settings_;
  GtkPageSetup* page_setup_;
  // std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, QueuePaper, std::less<>> known_;
};

}  // namespace

std::unique_ptr<PrintSession> make_gtk_print_session(WebKitWebView* webview, std::string queue,
                                                     std::unique_ptr<QueueMedia> media,
                                                     std::function<void()> released) {
  return std::make_unique<GtkPrintSession>(webview, std::move(queue), std::move(media), std::move(released));
}

PrintSetupView inspect_gtk_print_session(PrintSession& session) {
  // The cast is unchecked: the session must come from make_gtk_print_session.
  return static_cast<GtkPrintSession&>(session).view();
}

}  // namespace tamvo::print
