/*
 * Keeps each sleeping document's page in page_of_, each page's documents in members_, and pages in
 * pages_ ordered by their first sleep; sleep adds and evicts whole oldest pages, leave drops one
 * document and its page once empty.
 */
#include "platform/web_extension/sleeping_pages.h"

#include <algorithm>

namespace tamvo::web_extension {

std::vector<std::uint64_t> SleepingPages::sleep(std::uint64_t id, std::uint64_t page) {
  std::vector<std::uint64_t> forgotten;
  if (asleep(id)) return forgotten;
  auto [members, added] = members_.try_emplace(page);
  // A full page refuses only the newcomer: with 1,024 members the 1,025th is returned as forgotten
  // and never added.
  if (!added && members->second.size() >= kMaxPerPage) {
    forgotten.push_back(id);
    return forgotten;
  }
  members->second.push_back(id);
  page_of_.emplace(id, page);
  // Only a new page counts against kMaxPages, so only adding one can push the oldest out.
  if (!added) return forgotten;
  pages_.push_back(page);
  while (pages_.size() > kMaxPages) {
    auto oldest = members_.find(pages_.front());
    pages_.pop_front();
    for (std::uint64_t member : oldest->second) {
      page_of_.erase(member);
      forgotten.push_back(member);
    }
    members_.erase(oldest);
  }
  return forgotten;
}

void SleepingPages::leave(std::uint64_t id) {
  auto it = page_of_.find(id);
  if (it == page_of_.end()) return;
  const std::uint64_t page = it->second;
  page_of_.erase(it);
  auto members = members_.find(page);
  std::erase(members->second, id);
  if (members->second.empty()) {
    members_.erase(members);
    std::erase(pages_, page);
  }
}

}  // namespace tamvo::web_extension
