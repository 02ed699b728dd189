#pragma once
// Which documents of one web process sleep in the back/forward cache, kept by
// the page they went to sleep with (the document its top frame showed). WebKit
// caches whole pages, a top document with the documents of its frames, and
// gives few pages back; so the bound is kept per page: the documents of one
// page never push those of another page out, only newer pages push out older.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace tamvo::web_extension {

class SleepingPages {
 public:
  /// Sleeping pages kept; beyond that the one asleep longest is forgotten, whole.
  static constexpr std::size_t kMaxPages = 16;
  /// Sleeping documents kept of one page (WebKit holds at most 1,000 frames in a page);
  /// a document beyond that is forgotten as it goes to sleep, and its page keeps the others.
  static constexpr std::size_t kMaxPerPage = 1024;

  /// `id` goes to sleep with the page whose top document is `page` (its own id for a top
  /// document). Returns the documents forgotten to keep within the bounds: `id` itself when
  /// its page is full, else those of the pages asleep longest. An asleep `id` stays as it is.
  std::vector<std::uint64_t> sleep(std::uint64_t id, std::uint64_t page);
  /// `id` shows again, or is forgotten: it sleeps no more. A page with none left is no longer kept.
  void leave(std::uint64_t id);
  bool asleep(std::uint64_t id) const { return page_of_.contains(id); }
  /// Sleeping documents kept, of every page.
  std::size_t size() const { return page_of_.size(); }

 private:
  std::map<std::uint64_t, std::uint64_t> page_of_;               // sleeping document to its page
  std::map<std::uint64_t, std::vector<std::uint64_t>> members_;  // page to its sleeping documents
  std::deque<std::uint64_t> pages_;                              // pages, asleep longest first
};

}  // namespace tamvo::web_extension
