#pragma once
// The threads that run the reachability probes of every discovery: a fixed
// few, shared by all discoveries, with at most one probe of one printer
// address in flight at a time. A probe that waits long in name resolution
// (a name server that never answers) holds one of a few threads for its
// time; it never makes a discovery start more of them.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "printing/probes.h"

namespace tamvo::printing {

/// How many probe threads there are at most.
inline constexpr int kProbeThreads = 12;
/// How many of them may run probes that resolve a host name; the others keep running the
/// probes of printers at literal addresses while names do not resolve.
inline constexpr int kResolvingProbeThreads = 8;
/// How long a probe thread waits for one name server to answer one query (one try each).
inline constexpr int kNameServerWaitSeconds = 2;
/// How long an idle probe thread waits for more work before it ends.
inline constexpr std::chrono::seconds kProbeThreadIdle{10};

class ProbePool {
 public:
  /// What a probe found.
  struct Outcome {
    bool reachable = false;
    bool starved = false;
  };
  using Probe = std::function<Outcome()>;

  /// The pool of the process.
  static ProbePool& shared();

  /// Runs `probe` for the printer address `key` (a probe that `resolves` a host name waits
  /// for one of kResolvingProbeThreads) and reports its outcome for `index` on `reports`;
  /// when a probe of `key` is queued or running already, its outcome answers this request
  /// too and no other starts. False when no thread could be started to run it (then nothing
  /// is reported; the error is in `error`).
  bool submit(const std::string& key, bool resolves, Probe probe, Sender<ProbeReport> reports, std::size_t index,
              std::string& error);

 private:
  struct Waiter {
    Sender<ProbeReport> reports;
    std::size_t index;
  };
  struct Pending {
    Probe probe;
    bool resolves = false;
    std::vector<Waiter> waiters;
  };

  void work();
  // Under the lock: the key of a queued probe that a thread may take now, removed from its queue.
  bool take(std::string& key);

  std::mutex mu_;
  std::condition_variable work_;
  std::map<std::string, Pending> pending_;  // queued or running, by address
  std::deque<std::string> direct_;          // queued probes of literal addresses
  std::deque<std::string> resolving_;       // queued probes that resolve a name
  int threads_ = 0;
  int idle_ = 0;
  int resolving_now_ = 0;
};

/// The key of a probe of `endpoints`, and whether it resolves a host name.
std::pair<std::string, bool> endpoints_probe_key(const std::vector<Endpoint>& endpoints);

/// Submits to `pool` the probe of a printer at `endpoints`: whether one of them, tried in
/// order, answers (`endpoints_reachable`). As `ProbePool::submit`.
bool submit_endpoints_probe(ProbePool& pool, std::vector<Endpoint> endpoints, Sender<ProbeReport> reports,
                            std::size_t index, std::string& error);

/// Submits to `pool` the probe of a Bonjour printer: whether the instance resolves to an
/// endpoint that answers (`bonjour_reachable`). As `ProbePool::submit`.
bool submit_bonjour_probe(ProbePool& pool, std::string instance, std::string service_type,
                          Sender<ProbeReport> reports, std::size_t index, std::string& error);

}  // namespace tamvo::printing
