#pragma once
// When a download is too slow or too long to go on: a floor on the bytes
// received over a sliding window, and an overall deadline. No I/O.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace tamvo::updater {

struct PaceLimits {
  std::uint64_t min_bytes_per_second = 1024;  // averaged over the window
  std::chrono::seconds window{30};
  std::chrono::seconds deadline{30 * 60};
};

class DownloadPace {
 public:
  using Clock = std::chrono::steady_clock;

  DownloadPace(PaceLimits limits, Clock::time_point start);

  /// Why the download must end, when `received` bytes in all at `now` break a limit; empty while it may go on.
  std::optional<std::string> check(Clock::time_point now, std::uint64_t received);

 private:
  PaceLimits limits_;
  Clock::time_point start_;
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;  // about one a second, oldest first
};

}  // namespace tamvo::updater
