#pragma once
// Which frame documents of one web view are live, as its web processes report
// them. The web-process extension reports each document when it begins (before
// any call of it can arrive), when it goes to sleep in the back/forward cache or
// shows again, and when it is gone; a document is live from its beginning until
// it is gone, and what is not live is gone: a document never heard of cannot
// call. Only live documents are kept, so the record is bounded by what the web
// processes really hold, however many documents came and went before.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

namespace tamvo::bridge {

/// Documents are named as the web-process extension numbers their script
/// contexts: the process id in the high 32 bits, a count from 1 up in the low ones.
class DocumentContexts {
 public:
  /// Live documents kept per web view. WebKit holds at most 1,000 frames in a page,
  /// and its back/forward cache a few pages more; a web process that reports more
  /// than this is not believed: documents beyond it count as gone.
  static constexpr std::size_t kMaxLive = 8192;

  /// Whether the process of that id still runs. A web process that WebKit ends when it
  /// moves the view to another one reports nothing of its documents' end.
  using ProcessRuns = std::function<bool(std::uint32_t pid)>;

  /// The system says which processes run.
  DocumentContexts();
  explicit DocumentContexts(ProcessRuns runs);

  /// A document begins (showing in its frame). When the record is full, the documents of
  /// processes that no longer run are forgotten first; false when it is full of live ones:
  /// the new one counts as gone.
  bool begin(std::uint64_t id);
  /// Whether the document is live: showing, or asleep in the back/forward cache.
  /// Its calls are served and its channels may carry messages; else it is gone.
  bool alive(std::uint64_t id) const { return live_.contains(id); }
  /// Whether the document is live and shows in its frame (not asleep in the back/forward cache).
  bool shows(std::uint64_t id) const;
  /// The document went to sleep in the back/forward cache (false) or shows again (true).
  /// A document that shows again after the record forgot it begins anew.
  void set_shows(std::uint64_t id, bool shows);
  /// The document is gone, for good.
  void end(std::uint64_t id);
  /// Every document is gone (the view's web process ended).
  void end_all() { live_.clear(); }
  /// Documents kept: the live ones.
  std::size_t kept() const { return live_.size(); }

 private:
  ProcessRuns runs_;
  std::map<std::uint64_t, bool> live_;  // id to whether it shows
};

}  // namespace tamvo::bridge
