#include "platform/print_run/print_line.h"

#include <utility>

#include "core/main_loop.h"
#include "platform/print_run/blocking_work.h"
#include "platform/print_run/gtk_print_session.h"
#include "platform/print_run/print_run.h"

namespace tamvo::print {
namespace {

constexpr const char* kLineKey = "tamvo-print-line";

}  // namespace

std::shared_ptr<PrintLine> PrintLine::of(WebKitWebView* webview) {
  if (auto* held = static_cast<std::shared_ptr<PrintLine>*>(g_object_get_data(G_OBJECT(webview), kLineKey))) {
    return *held;
  }
  auto line = std::make_shared<PrintLine>(Parts{
      .open =
          [webview](FoundQueue found, std::function<void()> released) {
            return make_gtk_print_session(webview, std::move(found.queue), std::move(found.media), std::move(released));
          },
      .search = [](const std::string& printer, bool with_media) { return search_queue(printer, with_media); },
      .start = start_blocking,
      .give_up_after = kGiveUpDrawing,
  });
  g_object_set_data_full(G_OBJECT(webview), kLineKey, new std::shared_ptr<PrintLine>(line),
                         [](gpointer data) { delete static_cast<std::shared_ptr<PrintLine>*>(data); });
  // Destroyed, the web view prints nothing more: what waits is dropped.
  g_signal_connect(webview, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     if (auto* held = static_cast<std::shared_ptr<PrintLine>*>(data)) (*held)->close();
                   }),
                   g_object_get_data(G_OBJECT(webview), kLineKey));
  return line;
}

PrintLine::PrintLine(Parts parts) : parts_(std::move(parts)) {}

void PrintLine::push(std::string printer, bool with_media, std::function<void(PrintTurn)> turn) {
  if (closed_) return;  // dropped: the web view is gone
  waiting_.push_back(Print{std::move(printer), with_media, std::move(turn)});
  next();
}

void PrintLine::next() {
  // WebKit has not ended a drawing that was given up: no print can start until it does.
  while (stuck_ && !waiting_.empty()) {
    Print print = std::move(waiting_.front());
    waiting_.pop_front();
    print.turn(PrintTurn{PrinterSearch::Failed, nullptr});
  }
  while (!busy_ && !closed_ && !waiting_.empty()) {
    Print print = std::move(waiting_.front());
    waiting_.pop_front();
    busy_ = true;
    const std::uint64_t serial = ++serial_;
    // Copied into the search's job, so that a job that cannot start leaves the print here.
    auto shared = std::make_shared<Print>(std::move(print));
    std::weak_ptr<PrintLine> weak = weak_from_this();
    const bool started = parts_.start([weak, serial, shared, search = parts_.search] {
      FoundQueue found = search(shared->printer, shared->with_media);
      post_to_main_loop([weak, serial, shared, found = std::make_shared<FoundQueue>(std::move(found))]() mutable {
        if (auto line = weak.lock()) line->searched(serial, std::move(*shared), std::move(*found));
      });
    });
    if (started) return;
    // No thread for the search: the print system cannot be asked.
    busy_ = false;
    shared->turn(PrintTurn{PrinterSearch::Failed, nullptr});
  }
}

void PrintLine::searched(std::uint64_t serial, Print print, FoundQueue found) {
  if (serial != serial_) return;
  if (closed_) return;  // the web view went while the search ran: the print is dropped
  PrintTurn turn;
  turn.search = found.search;
  if (found.search == PrinterSearch::Found) {
    std::weak_ptr<PrintLine> weak = weak_from_this();
    // Called once WebKit has drawn the run, or when the session goes unrun;
    // the next print starts from the main loop, outside WebKit's and the session's calls.
    turn.session = parts_.open(std::move(found), [weak, serial] {
      post_to_main_loop([weak, serial] {
        if (auto line = weak.lock()) line->done(serial);
      });
    });
  }
  const bool waits_for_session = turn.session != nullptr;
  print.turn(std::move(turn));
  if (!waits_for_session) {
    done(serial);
    return;
  }
  // A drawing that outlasts its run's own bound holds the line; the prints behind it are
  // answered meanwhile rather than wait on it.
  post_to_main_loop_after_seconds(parts_.give_up_after, [weak = weak_from_this(), serial] {
    if (auto line = weak.lock()) line->given_up(serial);
  });
}

void PrintLine::given_up(std::uint64_t serial) {
  if (serial != serial_ || !busy_) return;
  stuck_ = true;
  next();
}

void PrintLine::done(std::uint64_t serial) {
  if (serial != serial_ || !busy_) return;
  busy_ = false;
  stuck_ = false;
  next();
}

void PrintLine::close() {
  closed_ = true;
  std::deque<Print> dropped;
  dropped.swap(waiting_);
}

}  // namespace tamvo::print
