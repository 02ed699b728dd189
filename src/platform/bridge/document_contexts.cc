/*
 * Keeps the live documents of one web view, mapping each id to whether it shows. begin adds an id;
 * when the record is full, it first evicts documents whose process, in the id's high 32 bits, no
 * longer runs. By default, kill with signal 0 tests whether a process runs.
 */
#include "platform/bridge/document_contexts.h"

#include <signal.h>

#include <cerrno>
#include <limits>

namespace tamvo::bridge {

DocumentContexts::DocumentContexts()
    : DocumentContexts([](std::uint32_t pid) {
        // Only a process id: 0 and values past pid_t's range would name process groups.
        if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return false;
        // Signal 0 sends nothing and only checks the process. EPERM means it exists but belongs to
        // another user.
        return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
      }) {}

DocumentContexts::DocumentContexts(ProcessRuns runs) : runs_(std::move(runs)) {}

bool DocumentContexts::begin(std::uint64_t id) {
  // Already live: true, and its shows flag is left as it was.
  if (live_.contains(id)) return true;
  if (live_.size() >= kMaxLive) {
    std::map<std::uint32_t, bool> runs;
    std::erase_if(live_, [&](const auto& entry) {
      const auto pid = static_cast<std::uint32_t>(entry.first >> 32);
      // Each pid is checked at most once per sweep, so 8192 documents of one process cost one
      // check.
      auto [it, added] = runs.try_emplace(pid, false);
      if (added) it->second = runs_(pid);
      return !it->second;
    });
  }
  // Still full of documents of running processes, so the new one counts as gone.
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
  } else if (shows) {
    begin(id);
  }
}

void DocumentContexts::end(std::uint64_t id) { live_.erase(id); }

}  // namespace tamvo::bridge
