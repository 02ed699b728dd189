#include "printing/probes.h"

#include <signal.h>
#include <unistd.h>

#include <optional>

#include "printing/child_process.h"
#include "printing/dnssd.h"
#include "printing/reachability.h"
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
  // Read on this thread: a probe starts no thread of its own.
  std::optional<Endpoint> got =
      read_dnssd_endpoint_until(child->stdout_fd, std::chrono::steady_clock::now() + RESOLVE_WAIT);
  stop_resolver(child->pid);
  return got;
}

}  // namespace

bool endpoints_reachable(const std::vector<Endpoint>& endpoints) {
  for (const Endpoint& e : endpoints) {
    if (is_reachable(e.host, e.port)) return true;
  }
  return false;
}

bool bonjour_reachable(const std::string& instance, const std::string& service_type) {
  auto endpoint = resolve_bonjour(instance, service_type);
  return endpoint && is_reachable(endpoint->host, endpoint->port);
}

}  // namespace tamvo::printing
