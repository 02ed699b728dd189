#include "printing/printer_watcher.h"

#include <cerrno>
#include <utility>

#include "printing/printers_json.h"
#include "printing/shared_listing.h"

namespace tamvo::printing {

PrinterWatcher::PrinterWatcher(ListFn list) : list_(std::move(list)) {}

bool PrinterWatcher::pass(EventSink& sink) {
  // A listing that could not be made is no change: the previous list stays.
  std::optional<std::vector<Printer>> listed = list_until_answered(list_, std::chrono::steady_clock::duration::zero());
  if (!listed) return false;
  std::vector<Printer> current = std::move(*listed);
  // Field by field and in order: the same printers in another order are a change.
  if (previous_ && *previous_ == current) return false;

  const std::string payload = printers_json(current);
  if (sink.emit_event_to_pages(kPrintersEvent, payload)) {
    sink.emit_event_to_listeners(kPrintersEvent, payload);
  }
  previous_ = std::move(current);
  return true;
}

void sleep_full(std::chrono::nanoseconds duration, NanosleepFn nanosleep_fn) {
  using namespace std::chrono;
  const auto whole = duration_cast<seconds>(duration);
  timespec request{static_cast<std::time_t>(whole.count()), static_cast<long>((duration - whole).count())};
  timespec remaining{};
  while (nanosleep_fn(&request, &remaining) != 0 && errno == EINTR) {
    request = remaining;
  }
}

}  // namespace tamvo::printing
