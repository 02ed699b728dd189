/*
 * A sliding-window limit on how often the window's page is loaded again, and the standard-error
 * line that reports each decision.
 */
#include "main/reload_rule.h"

namespace tamvo::shell {

bool ReloadRule::may_reload(Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= kPeriod) reloads_.pop_front();
  // Refused requests are not recorded, so they never push the window forward.
  if (reloads_.size() >= static_cast<std::size_t>(kMaxReloads)) return false;
  reloads_.push_back(now);
  return true;
}

std::string reload_notice(const std::string& window, const std::string& reason, bool reloads) {
  std::string text = "tamvo: the web process of the window \"" + window + "\" ended (" + reason + "); ";
  if (reloads) return text + "loading the web application again";
  // The numbers come from the class constants, so the text stays in step with the rule.
  return text + "the web application was loaded again " + std::to_string(ReloadRule::kMaxReloads) +
         " times within " + std::to_string(ReloadRule::kPeriod.count()) +
         " seconds already, so the window stays as it is until the program is restarted";
}

}  // namespace tamvo::shell
