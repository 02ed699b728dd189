#include "platform/bridge/document_contexts.h"

namespace tamvo::bridge {

bool DocumentContexts::begin(std::uint64_t id) {
  if (live_.contains(id)) return true;
  if (live_.size() >= kMaxLive) return false;
  live_.emplace(id, true);
  return true;
}

bool DocumentContexts::shows(std::uint64_t id) const {
  auto it = live_.find(id);
  return it != live_.end() && it->second;
}

void DocumentContexts::set_shows(std::uint64_t id, bool shows) {
  auto it = live_.find(id);
  if (it != live_.end()) {
    it->second = shows;
  } else if (shows && begin(id)) {
    live_[id] = true;
  }
}

void DocumentContexts::end(std::uint64_t id) { live_.erase(id); }

}  // namespace tamvo::bridge
