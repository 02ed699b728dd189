#pragma once
// The prints of one web view, one after the other: WebKit cannot run two print
// operations of one web view at once. Each print's printer is searched for off
// the main thread; the next print starts when WebKit has drawn the previous
// one (its hand-off to the print system goes on beside the later prints).

#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "core/print_session.h"
#include "platform/print_run/cups_queues.h"
#include "platform/print_run/print_run.h"

namespace tamvo::print {

/// How long a web view's line waits on a drawing before the prints behind it are answered:
/// a second past the bound of the drawing's own run.
inline constexpr std::chrono::seconds kGiveUpDrawing = kDrawTimeout + std::chrono::seconds(1);

class PrintLine : public std::enable_shared_from_this<PrintLine> {
 public:
  /// Searches for a print's queue; blocks (runs off the main thread).
  using SearchFn = std::function<FoundQueue(const std::string& printer, bool with_media)>;
  /// Starts a job off the main thread; false when it cannot be started.
  using StartFn = std::function<bool(std::function<void()> job)>;
  /// A session on the queue that a search found; `released` as make_gtk_print_session's.
  using OpenFn = std::function<std::unique_ptr<PrintSession>(FoundQueue found, std::function<void()> released)>;

  /// What the line stands on. A web view's own line opens GTK's sessions on it, searches the
  /// scheduler's queues on the blocking pool and gives up on a drawing after kGiveUpDrawing.
  struct Parts {
    OpenFn open;
    SearchFn search;
    StartFn start;
    std::chrono::seconds give_up_after;  // a drawing under way for this long holds no print
  };

  /// The line of `webview`, made on first use; it goes with the web view. Main thread only.
  static std::shared_ptr<PrintLine> of(WebKitWebView* webview);

  explicit PrintLine(Parts parts);
  PrintLine(const PrintLine&) = delete;
  PrintLine& operator=(const PrintLine&) = delete;

  /// Queues a print: `turn` runs on the main thread when every earlier print of the line has
  /// been drawn, with the outcome of its printer search (failed when its search could not be
  /// started); at once, as failed, while a drawing that was given up has not ended. Dropped
  /// when the web view goes first. Main thread only.
  void push(std::string printer, bool with_media, std::function<void(PrintTurn)> turn);

  /// The web view is gone: the prints that wait are dropped, so is one whose search is under
  /// way, and the line takes no more. Main thread only.
  void close();

  /// Prints queued or under way (for checks).
  std::size_t size() const { return waiting_.size() + (busy_ ? 1 : 0); }

 private:
  struct Print {
    std::string printer;
    bool with_media = false;
    std::function<void(PrintTurn)> turn;
  };

  void next();
  void searched(std::uint64_t serial, Print print, FoundQueue found);
  void done(std::uint64_t serial);
  void given_up(std::uint64_t serial);

  Parts parts_;
  bool closed_ = false;  // the web view is gone
  std::deque<Print> waiting_;
  bool busy_ = false;
  bool stuck_ = false;  // the print under way was given up, and WebKit has not ended it
  std::uint64_t serial_ = 0;  // of the print under way
};

}  // namespace tamvo::print
