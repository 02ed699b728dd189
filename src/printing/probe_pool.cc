#include "printing/probe_pool.h"

#include <resolv.h>

#include <exception>

#include "core/thread.h"
#include "printing/reachability.h"
#include "printing/resource_shortage.h"

namespace tamvo::printing {

ProbePool& ProbePool::shared() {
  // For the life of the process, like the threads that use it.
  static ProbePool* const pool = new ProbePool();
  return *pool;
}

bool ProbePool::submit(const std::string& key, bool resolves, Probe probe, Sender<ProbeReport> reports,
                       std::size_t index, std::string& error) {
  std::lock_guard lock(mu_);
  auto found = pending_.find(key);
  if (found != pending_.end()) {
    found->second.waiters.push_back(Waiter{std::move(reports), index});
    return true;
  }
  Pending& entry = pending_[key];
  entry.probe = std::move(probe);
  entry.resolves = resolves;
  entry.waiters.push_back(Waiter{std::move(reports), index});
  (resolves ? resolving_ : direct_).push_back(key);
  if (idle_ > 0) {
    work_.notify_all();
    return true;
  }
  if (threads_ < kProbeThreads) {
    auto started = spawn_detached_thread([this] { work(); }, "printer probe");
    if (started) {
      ++threads_;
      return true;
    }
    error = started.error();
  }
  if (threads_ > 0) return true;  // a thread that runs now takes it in turn
  // Nothing would ever run it.
  auto& queue = resolves ? resolving_ : direct_;
  queue.pop_back();
  pending_.erase(key);
  return false;
}

bool ProbePool::take(std::string& key) {
  if (!direct_.empty()) {
    key = std::move(direct_.front());
    direct_.pop_front();
    return true;
  }
  if (!resolving_.empty() && resolving_now_ < kResolvingProbeThreads) {
    key = std::move(resolving_.front());
    resolving_.pop_front();
    ++resolving_now_;
    return true;
  }
  return false;
}

void ProbePool::work() {
  // A name server that never answers holds this thread for one short try, not for the
  // system's default of several long ones.
  if (res_init() == 0) {
    _res.retrans = kNameServerWaitSeconds;
    _res.retry = 1;
  }
  for (;;) {
    std::string key;
    Probe probe;
    bool resolves = false;
    {
      std::unique_lock lock(mu_);
      ++idle_;
      const bool got = work_.wait_for(lock, kProbeThreadIdle, [&] { return take(key); });
      --idle_;
      if (!got) {
        --threads_;
        return;
      }
      Pending& entry = pending_.at(key);
      probe = entry.probe;
      resolves = entry.resolves;
    }
    Outcome outcome;
    try {
      outcome = probe();
    } catch (const ResourceShortage&) {
      outcome.starved = true;
    } catch (const std::exception&) {
      // A probe that could not run says nothing of its printer: unreachable.
    }
    std::vector<Waiter> waiters;
    {
      std::lock_guard lock(mu_);
      auto done = pending_.find(key);
      waiters = std::move(done->second.waiters);
      pending_.erase(done);
      if (resolves) --resolving_now_;
    }
    // A resolving probe's end may let a queued one run.
    if (resolves) work_.notify_all();
    for (Waiter& w : waiters) w.reports.send(ProbeReport{w.index, outcome.reachable, outcome.starved});
  }
}

std::pair<std::string, bool> endpoints_probe_key(const std::vector<Endpoint>& endpoints) {
  std::string key = "endpoints";
  bool resolves = false;
  for (const Endpoint& e : endpoints) {
    // Length first, so that no host text can run into the next.
    key += " " + std::to_string(e.host.size()) + ":" + e.host + ":" + std::to_string(e.port);
    if (!is_literal_address(e.host)) resolves = true;
  }
  return {key, resolves};
}

bool submit_endpoints_probe(ProbePool& pool, std::vector<Endpoint> endpoints, Sender<ProbeReport> reports,
                            std::size_t index, std::string& error) {
  auto [key, resolves] = endpoints_probe_key(endpoints);
  return pool.submit(
      key, resolves, [list = std::move(endpoints)] { return ProbePool::Outcome{endpoints_reachable(list)}; },
      std::move(reports), index, error);
}

bool submit_bonjour_probe(ProbePool& pool, std::string instance, std::string service_type,
                          Sender<ProbeReport> reports, std::size_t index, std::string& error) {
  std::string key = "bonjour " + std::to_string(instance.size()) + ":" + instance + " " + service_type;
  return pool.submit(
      key, true,
      [instance = std::move(instance), type = std::move(service_type)] {
        return ProbePool::Outcome{bonjour_reachable(instance, type)};
      },
      std::move(reports), index, error);
}

}  // namespace tamvo::printing
