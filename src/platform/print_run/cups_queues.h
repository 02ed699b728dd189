#pragma once
// The print system's queues as the print job addresses them: by display
// name, with the paper sizes that each one knows. Plain libcups, no toolkit.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/print_session.h"

typedef struct _http_s http_t;

namespace tamvo::print {

/// A queue's name and its display name (its description, else the queue name).
struct QueueName {
  std::string queue;
  std::string display;
};

/// A paper that a queue knows: its media name and its size in points.
struct QueuePaper {
  std::string media;  // the print system's own media name, e.g. "iso_a4_210x297mm"
  double width = 0;
  double height = 0;
};

/// The display name of a queue: the first line of `info` trimmed of Unicode white space when
/// it holds more than that, else `queue`; the same text that the printer list gives as its id.
std::string display_name(std::string_view queue, std::string_view info);

/// The queue whose display name is `display` byte for byte; of several, the last one.
std::optional<std::string> pick_queue(const std::vector<QueueName>& queues, std::string_view display);

/// The scheduler's own queues, as lpstat lists them and in its order (no printers that only
/// a network browse would find), asked over `http`; nothing when it could not be asked.
std::optional<std::vector<QueueName>> list_queues(http_t* http);

/// One queue's paper sizes, as the print system told them when asked.
class QueueMedia {
 public:
  explicit QueueMedia(std::string queue);
  ~QueueMedia();
  QueueMedia(const QueueMedia&) = delete;
  QueueMedia& operator=(const QueueMedia&) = delete;

  /// Asks the print system over `http` for the queue's papers; false when it did not tell.
  bool ask(http_t* http);

  /// The queue's paper that `name` stands for: a PWG, legacy IPP or driver (PPD) media name.
  /// Nothing when it was not asked for or not told. Asks nothing of the scheduler.
  std::optional<QueuePaper> paper(std::string_view name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// How long a print job's search waits on the scheduler at each step: the connection, and
/// each answer it waits for.
inline constexpr std::chrono::milliseconds kSchedulerTimeout{3000};

/// A connection of its own to the scheduler, made within `timeout`, on which every wait ends
/// the request once it has lasted `timeout`; null when none could be made. Close it with
/// httpClose. Blocks: never on the main thread.
http_t* connect_to_scheduler(std::chrono::milliseconds timeout);

/// The queue that a print job found by display name, with its papers when asked for.
struct FoundQueue {
  PrinterSearch search = PrinterSearch::Failed;
  std::string queue;                  // when found
  std::unique_ptr<QueueMedia> media;  // when found and asked for
};

/// Asks the scheduler on a connection of its own, waiting at most `timeout` at each step, for
/// the queue whose display name is `display` (`pick_queue`) and, with `with_media`, its
/// papers. Failed when the scheduler could not be reached or did not answer in time, or the
/// program had no file for the connection. Blocks: never on the main thread.
FoundQueue search_queue(std::string_view display, bool with_media,
                        std::chrono::milliseconds timeout = kSchedulerTimeout);

/// Hundredths of a millimetre to points.
double hundredths_mm_to_points(int hundredths);

}  // namespace tamvo::print
