#pragma once
// The presence check of a discovery: USB printers against the USB device
// registry, network and Bonjour printers against a reachability probe.

#include <chrono>
#include <vector>

#include "printing/printer.h"

namespace tamvo::printing {

/// How long a discovery waits for probe reports after the last probe was started.
inline constexpr std::chrono::milliseconds PROBE_DEADLINE{1500};

/// The printers of `entries` in their order, each set offline when its USB device is missing
/// or its probe did not report it reachable within PROBE_DEADLINE. Runs "ioreg" once when some
/// entry is a USB printer. A probe whose thread cannot be started leaves its printer offline
/// (reported once per call on standard error); raises ResourceShortage when "ioreg" or a
/// probe ran out of resources.
std::vector<Printer> finalize_printers(std::vector<RawPrinter> entries);

}  // namespace tamvo::printing
