#pragma once
// The prints of one web view, one after the other: WebKit cannot run two print
// operations of one web view at once. Each print's printer is searched for off
// the main thread; the next print starts when WebKit has drawn the previous
// one (its hand-off to the print system goes on beside the later prints).

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "core/print_session.h"
#include "platform/print/cups_queues.h"

namespace tamvo::print {

class PrintLine : public std::enable_shared_from_this<PrintLine> {
 public:
  /// Searches for a print's queue; blocks (runs off the main thread).
  using SearchFn = std::function<FoundQueue(const std::string& printer, bool with_media)>;

  /// The line of `webview`, made on first use; it goes with the web view. Main thread only.
  static std::shared_ptr<PrintLine> of(WebKitWebView* webview);

  explicit PrintLine(WebKitWebView* webview, SearchFn search = nullptr);
  PrintLine(const PrintLine&) = delete;
  PrintLine& operator=(const PrintLine&) = delete;

  /// Queues a print: `turn` runs on the main thread when every earlier print of the line has
  /// been drawn, with the outcome of its printer search; at once, as failed, while a drawing
  /// that was given up (print_run.h's kDrawTimeout) has not ended. Dropped when the web
  /// view goes first. Main thread only.
  void push(std::string printer, bool with_media, std::function<void(PrintTurn)> turn);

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
  void close();

  WebKitWebView* webview_;  // null once the web view is destroyed
  SearchFn search_;
  std::deque<Print> waiting_;
  bool busy_ = false;
  bool stuck_ = false;  // the print under way was given up, and WebKit has not ended it
  std::uint64_t serial_ = 0;  // of the print under way
};

}  // namespace tamvo::print
