#pragma once
// The probe threads of a discovery: one per network or Bonjour printer, each
// sending one report of whether its printer answered.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "printing/printer.h"
#include "printing/probe_channel.h"

namespace tamvo::printing {

/// What a probe thread reports for the printer at `index`.
struct ProbeReport {
  std::size_t index = 0;
  bool reachable = false;
  bool starved = false;  // the probe could not run: the program ran out of a resource
};

/// Longest wait for "dns-sd" to print the first endpoint.
inline constexpr std::chrono::milliseconds RESOLVE_WAIT{1200};

/// Whether one of `endpoints`, tried in order with `is_reachable`, answers. Raises
/// ResourceShortage when a socket or a name look-up ran out of resources.
bool endpoints_reachable(const std::vector<Endpoint>& endpoints);

/// Whether the Bonjour instance resolves with "dns-sd -L instance type local." (its output read
/// on the calling thread for at most RESOLVE_WAIT, then the tool is killed and reaped) to an
/// endpoint that answers. Raises ResourceShortage as `endpoints_reachable` does, and when the
/// tool cannot start.
bool bonjour_reachable(const std::string& instance, const std::string& service_type);

}  // namespace tamvo::printing
