#include "printing/probes.h"

#include <signal.h>
#include <unistd.h>

#include <optional>

#include "platform/core/panic.h"
#include "platform/core/thread.h"
#include "printing/child_process.h"
#include "printing/dnssd.h"
#include "printing/reachability.h"
#include "printing/resource_shortage.h"
#include "printing/tool_path.h"

namespace tamvo::printing {
namespace {

// Starts "dns-sd -L" with its output to a pipe and its errors to the null
// device; standard input and the environment are this process's.
std::optional<Child> start_resolver(const std::string& instance, const std::string& service_type) {
  auto path = find_tool("dns-sd");
  if (!path) return std::nullopt;
  auto child = spawn_child(*path, "dns-sd", {"-L", instance, service_type, "local."}, ChildOptions{});
  if (!child) return std::nullopt;
  return *child;
}

void stop_resolver(pid_t pid) {
  kill(pid, SIGKILL);  // it may have ended already; the error does not matter
  reap_child(pid);
}

std::optional<Endpoint> resolve_bonjour(const std::string& instance, const std::string& service_type) {
  auto child = start_resolver(instance, service_type);
  if (!child) return std::nullopt;
  auto [sender, receiver] = make_probe_channel<Endpoint>();
  int fd = child->stdout_fd;
  auto started = spawn_detached_thread(
      [fd, sender = std::move(sender)]() mutable { read_dnssd_endpoint(fd, std::move(sender)); }, "dns-sd reader");
  if (!started) {
    // Nothing reads the pipe: close it and end the tool before giving up.
    close(fd);
    stop_resolver(child->pid);
    panic("failed to spawn thread: " + started.error());
  }
  auto got = receiver.receive_until(std::chrono::steady_clock::now() + RESOLVE_WAIT);
  stop_resolver(child->pid);
  return std::move(got.value);
}

}  // namespace

void probe_endpoints(Sender<ProbeReport> reports, std::vector<Endpoint> endpoints, std::size_t index) {
  bool reachable = false;
  try {
    for (const Endpoint& e : endpoints) {
      if (is_reachable(e.host, e.port)) {
        reachable = true;
        break;
      }
    }
  } catch (const ResourceShortage&) {
    reports.send(ProbeReport{index, false, true});
    return;
  }
  reports.send(ProbeReport{index, reachable});
}

void probe_bonjour_printer(Sender<ProbeReport> reports, std::string instance, std::string service_type,
                           std::size_t index) {
  bool reachable = false;
  try {
    auto endpoint = resolve_bonjour(instance, service_type);
    reachable = endpoint && is_reachable(endpoint->host, endpoint->port);
  } catch (const ResourceShortage&) {
    reports.send(ProbeReport{index, false, true});
    return;
  }
  reports.send(ProbeReport{index, reachable});
}

}  // namespace tamvo::printing
