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

/// Tries `endpoints` in order with `is_reachable` and reports whether one answered, or that
/// it was starved when a socket or a name look-up ran out of resources.
void probe_endpoints(Sender<ProbeReport> reports, std::vector<Endpoint> endpoints, std::size_t index);

/// Resolves the Bonjour instance with "dns-sd -L instance type local." (at most RESOLVE_WAIT,
/// then the tool is killed and reaped), tries the endpoint and reports (starved when the tool,
/// a socket or a name look-up ran out of resources). Panics "failed to spawn thread: ..." when
/// its output reader cannot be started.
void probe_bonjour_printer(Sender<ProbeReport> reports, std::string instance, std::string service_type,
                           std::size_t index);

}  // namespace tamvo::printing
