#pragma once
// A print session for tests: a fixed list of the printer's paper sizes, and
// every call written down as a line of text.

#include <charconv>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/print_session.h"

namespace tamvo::printing::testing {

inline std::string points_text(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

class FakePrintSession : public PrintSession {
 public:
  FakePrintSession(std::map<std::string, PaperPoints, std::less<>> papers, std::vector<std::string>& log)
      : papers_(std::move(papers)), log_(log) {}

  std::optional<PaperPoints> paper_size(std::string_view name) override {
    log_.push_back("ask " + std::string(name));
    auto it = papers_.find(name);
    if (it == papers_.end()) return std::nullopt;
    return it->second;
  }
  void set_paper_name(std::string_view name) override { log_.push_back("paper " + std::string(name)); }
  void set_custom_paper_size(PaperPoints size) override {
    log_.push_back("custom " + points_text(size.width) + "x" + points_text(size.height));
  }
  void set_orientation(PageOrientation o) override {
    log_.push_back(o == PageOrientation::Landscape ? "landscape" : "portrait");
  }
  void set_top_margin(double p) override { log_.push_back("top " + points_text(p)); }
  void set_bottom_margin(double p) override { log_.push_back("bottom " + points_text(p)); }
  void set_left_margin(double p) override { log_.push_back("left " + points_text(p)); }
  void set_right_margin(double p) override { log_.push_back("right " + points_text(p)); }
  void set_fit_to_width_uncentred() override { log_.push_back("fit width"); }
  void run(std::function<bool()> document_shows, Clearance clearance, std::function<void(RunEnd)> ended) override {
    log_.push_back("run");
    // Drawn at once: what the page sees is whether its document still showed and whether
    // the print was let go to the print system.
    const RunEnd drawn = !document_shows || document_shows() ? end_ : RunEnd::NotPrinted;
    if (!clearance) {
      ended(drawn);
      return;
    }
    // The session may be gone by the time the clearance comes; the log is its web view's.
    clearance([log = &log_, drawn, ended](bool cleared) {
      log->push_back(cleared ? "cleared" : "held back");
      ended(cleared ? drawn : RunEnd::NotPrinted);
    });
  }
  /// How runs end when their document shows.
  void end_runs(RunEnd end) { end_ = end; }

 private:
  std::map<std::string, PaperPoints, std::less<>> papers_;
  std::vector<std::string>& log_;
  RunEnd end_ = RunEnd::HandedOver;
};

/// A web view whose system knows the printers named in `printers`, each with the same papers.
class FakeNativeWebview : public NativeWebview {
 public:
  FakeNativeWebview(std::vector<std::string> printers, std::map<std::string, PaperPoints, std::less<>> papers = {})
      : printers_(std::move(printers)), papers_(std::move(papers)) {}

  std::unique_ptr<PrintSession> begin_print(std::string_view printer) override {
    log.push_back("printer " + std::string(printer));
    for (const auto& p : printers_) {
      if (p == printer) return std::make_unique<FakePrintSession>(papers_, log);
    }
    return nullptr;
  }

  std::vector<std::string> log;

 private:
  std::vector<std::string> printers_;
  std::map<std::string, PaperPoints, std::less<>> papers_;
};

}  // namespace tamvo::printing::testing
