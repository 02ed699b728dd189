#pragma once
// When the main window's web process ends abnormally, the program loads the
// web application again in that window, but not without end: a page that ends
// its process at once would load for ever. At most kMaxReloads loads within any
// kPeriod; after that the window stays as it is.

#include <chrono>
#include <deque>
#include <string>

namespace tamvo::shell {

class ReloadRule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxReloads = 3;
  static constexpr std::chrono::seconds kPeriod{60};

  /// Whether the page may be loaded again at `now`; a reload it allows counts from then on.
  bool may_reload(Clock::time_point now);

 private:
  std::deque<Clock::time_point> reloads_;  // those within the last period, oldest first
};

/// What the program says on standard error when the window's web process ended for `reason`
/// ("it crashed", for one) and the page is loaded again (`reloads`) or not.
std::string reload_notice(const std::string& window, const std::string& reason, bool reloads);

}  // namespace tamvo::shell
