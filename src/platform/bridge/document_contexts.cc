#include "platform/bridge/document_contexts.h"

#include <algorithm>
#include <vector>

namespace tamvo::bridge {
namespace {

std::uint32_t pid_of(std::uint64_t id) { return static_cast<std::uint32_t>(id >> 32); }
std::uint32_t number_of(std::uint64_t id) { return static_cast<std::uint32_t>(id); }
std::uint64_t id_of(std::uint32_t pid, std::uint32_t number) { return (std::uint64_t{pid} << 32) | number; }

}  // namespace

DocumentContexts::Process& DocumentContexts::process_of(std::uint64_t id) {
  auto [it, added] = processes_.try_emplace(pid_of(id));
  it->second.heard = ++clock_;
  if (added && processes_.size() > kMaxProcesses) {
    auto oldest = std::min_element(processes_.begin(), processes_.end(),
                                   [](const auto& a, const auto& b) { return a.second.heard < b.second.heard; });
    std::erase_if(live_, [pid = oldest->first](std::uint64_t live) { return pid_of(live) == pid; });
    processes_.erase(oldest);
  }
  return it->second;
}

// Moves the floor up over the numbers that are now known, folding the oldest
// gone ones into it while there are too many. A number that the floor passes
// without having been heard of counts as gone from then on: its first call is refused.
void DocumentContexts::advance(std::uint32_t pid, Process& process) {
  while (process.gone.size() > kMaxGonePerProcess) {
    process.floor = *process.gone.begin();
    process.gone.erase(process.gone.begin());
  }
  for (;;) {
    const std::uint32_t next = process.floor + 1;
    if (next == 0) return;
    if (process.gone.erase(next) == 0 && !live_.contains(id_of(pid, next))) return;
    process.floor = next;
  }
}

bool DocumentContexts::called(std::uint64_t id) {
  if (gone(id)) return false;
  if (live_.contains(id)) return true;
  Process& process = process_of(id);
  live_.insert(id);
  advance(pid_of(id), process);
  return true;
}

bool DocumentContexts::gone(std::uint64_t id) const {
  auto it = processes_.find(pid_of(id));
  if (it == processes_.end()) return false;
  const Process& process = it->second;
  if (number_of(id) <= process.floor) return !live_.contains(id);
  return process.gone.contains(number_of(id));
}

void DocumentContexts::end(std::uint64_t id) {
  live_.erase(id);
  Process& process = process_of(id);
  if (number_of(id) <= process.floor) return;  // counted as gone once it is not live
  process.gone.insert(number_of(id));
  advance(pid_of(id), process);
}

void DocumentContexts::end_all() {
  const std::vector<std::uint64_t> live(live_.begin(), live_.end());
  for (std::uint64_t id : live) end(id);
}

std::size_t DocumentContexts::kept() const {
  std::size_t n = live_.size();
  for (const auto& [pid, process] : processes_) n += process.gone.size();
  return n;
}

}  // namespace tamvo::bridge
