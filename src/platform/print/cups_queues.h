#pragma once
// The print system's queues as the print job addresses them: by display
// name, with the paper sizes that each one knows. Plain libcups, no toolkit.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
/// a network browse would find); empty when it cannot be asked.
std::vector<QueueName> list_queues();

/// One queue's paper sizes, asked of the print system when first needed.
class QueueMedia {
 public:
  explicit QueueMedia(std::string queue);
  ~QueueMedia();
  QueueMedia(const QueueMedia&) = delete;
  QueueMedia& operator=(const QueueMedia&) = delete;

  /// The queue's paper that `name` stands for: a PWG, legacy IPP or driver (PPD) media name.
  std::optional<QueuePaper> paper(std::string_view name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Hundredths of a millimetre to points.
double hundredths_mm_to_points(int hundredths);

}  // namespace tamvo::print
