#pragma once
// A silent print run of one web view's page being set up. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tamvo {

/// A paper size in points (1/72 inch): width by height.
struct PaperPoints {
  double width = 0;
  double height = 0;
};

enum class PageOrientation { Portrait = 0, Landscape = 1 };

/// How a print run ended: its document taken by the print system, or nothing printed.
enum class RunEnd { HandedOver, NotPrinted };

/// Asked on the main thread once a print is drawn: calls `answer` once, on the main thread,
/// with whether the print may go to the print system.
using Clearance = std::function<void(std::function<void(bool cleared)> answer)>;

/// Print settings copied from the application's shared settings, with one
/// printer selected. Changing them never changes the shared settings.
class PrintSession {
 public:
  virtual ~PrintSession() = default;

  /// The size of the printer's paper of that name, when the printer knows it.
  virtual std::optional<PaperPoints> paper_size(std::string_view paper_name) = 0;
  virtual void set_paper_name(std::string_view paper_name) = 0;
  virtual void set_custom_paper_size(PaperPoints size) = 0;
  virtual void set_orientation(PageOrientation orientation) = 0;
  virtual void set_top_margin(double points) = 0;
  virtual void set_bottom_margin(double points) = 0;
  virtual void set_left_margin(double points) = 0;
  virtual void set_right_margin(double points) = 0;
  /// Fits the content to the page width, not centred either way.
  virtual void set_fit_to_width_uncentred() = 0;
  /// Starts printing without any dialog. Once the document is drawn and before it goes to the
  /// print system, `clearance` (null: always cleared) is asked whether it may go. `ended` is
  /// called once, on the main thread: HandedOver once the print system has taken the document;
  /// NotPrinted when nothing is printed (the document that asked no longer shows,
  /// `document_shows` saying so — null: it always does —, it was not cleared, or it was not
  /// drawn or not taken in time).
  virtual void run(std::function<bool()> document_shows, Clearance clearance, std::function<void(RunEnd)> ended) = 0;
};

/// How the search for a job's system printer ended.
enum class PrinterSearch {
  Found,     // the system has a printer of that name
  NotFound,  // the system answered and has no printer of that name
  Failed,    // the system could not be asked: no answer in time, or no files, processes or threads
};

/// A print job's turn at its web view: the outcome of the printer search and, when found,
/// a session on that printer.
struct PrintTurn {
  PrinterSearch search = PrinterSearch::Failed;
  std::unique_ptr<PrintSession> session;  // set when found
};

/// The native side of the web view that made a call.
class NativeWebview {
 public:
  virtual ~NativeWebview() = default;
  /// A print session on the system printer whose display name is `printer`;
  /// null when the system has no such printer. Asks the print system on the
  /// calling thread.
  virtual std::unique_ptr<PrintSession> begin_print(std::string_view printer) = 0;
  /// Runs `turn` on the main thread once every print that this web view queued earlier has
  /// been drawn, with the printer searched for off the main
  /// thread (`with_media`: with the paper sizes it knows). A session that `turn` runs holds
  /// the later ones until its document has been drawn. `turn` is dropped, never run, when the
  /// web view goes first. Here, without a line of prints: at once, searching on this thread.
  virtual void queue_print(std::string printer, bool with_media, std::function<void(PrintTurn)> turn) {
    (void)with_media;
    PrintTurn now;
    now.session = begin_print(printer);
    now.search = now.session ? PrinterSearch::Found : PrinterSearch::NotFound;
    turn(std::move(now));
  }
};

}  // namespace tamvo
