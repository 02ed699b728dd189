#pragma once
// Which frame documents of one web view are alive, as its web processes report
// them: a document's calls are served until it is reported gone, never after.
// What is kept stays bounded however many documents come and go.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

namespace tamvo::bridge {

/// Documents are named as the web-process extension numbers their script
/// contexts: the process id in the high 32 bits, a count from 1 up in the low ones.
class DocumentContexts {
 public:
  /// Gone documents of one web process kept one by one; beyond that the oldest are folded into a floor.
  static constexpr std::size_t kMaxGonePerProcess = 1024;
  /// Web processes whose documents are kept; beyond that the least recently heard one is forgotten.
  static constexpr std::size_t kMaxProcesses = 64;

  /// The document makes a call: false when it is gone (the call must not be served), else it is live.
  bool called(std::uint64_t id);
  /// Whether the document is gone.
  bool gone(std::uint64_t id) const;
  /// Whether the document has made calls and is not gone: its channels may carry messages.
  bool alive(std::uint64_t id) const { return live_.contains(id); }
  /// The document is gone.
  void end(std::uint64_t id);
  /// Every document that made calls is gone (their web process ended).
  void end_all();
  /// Documents kept one by one, live and gone.
  std::size_t kept() const;

 private:
  struct Process {
    // Every number up to the floor is either live or gone; numbers above it are gone when listed.
    std::uint32_t floor = 0;
    std::set<std::uint32_t> gone;
    std::uint64_t heard = 0;
  };
  Process& process_of(std::uint64_t id);
  void advance(std::uint32_t pid, Process& process);

  std::set<std::uint64_t> live_;
  std::map<std::uint32_t, Process> processes_;
  std::uint64_t clock_ = 0;
};

}  // namespace tamvo::bridge
