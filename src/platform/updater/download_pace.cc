/*
 * Keeps (time, total bytes) samples in a deque, at most one a second, starting with (start, 0).
 * The deadline is checked first. check then trims the deque so its front is the newest sample at
 * least a window old, and compares the bytes received since that sample, divided by the time since
 * it, with the floor.
 */
#include "platform/updater/download_pace.h"

namespace tamvo::updater {

DownloadPace::DownloadPace(PaceLimits limits, Clock::time_point start) : limits_(limits), start_(start) {
  samples_.emplace_back(start, 0);
}

std::optional<std::string> DownloadPace::check(Clock::time_point now, std::uint64_t received) {
  if (now - start_ >= limits_.deadline) {
    return "the download did not finish within " + std::to_string(limits_.deadline.count()) + " seconds";
  }
  if (now - samples_.back().first >= std::chrono::seconds(1)) samples_.emplace_back(now, received);
  // The newest sample at least a window old is where the window starts.
  const auto window_start = now - limits_.window;
  while (samples_.size() > 1 && samples_[1].first <= window_start) samples_.pop_front();
  if (samples_.front().first > window_start) return std::nullopt;  // not a whole window yet
  // Example with the default limits: the front is at t=1 with 1000 bytes, and now is t=31 with
  // 31000 bytes. That gives 30000/30 = 1000 bytes a second, under 1024, so check returns the slow
  // message.
  const auto span = std::chrono::duration<double>(now - samples_.front().first).count();
  const double rate = static_cast<double>(received - samples_.front().second) / span;
  if (rate >= static_cast<double>(limits_.min_bytes_per_second)) return std::nullopt;
  return "the download was slower than " + std::to_string(limits_.min_bytes_per_second) +
         " bytes a second over " + std::to_string(limits_.window.count()) + " seconds";
}

}  // namespace tamvo::updater
