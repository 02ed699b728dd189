#pragma once
// Printer records from the queues of "lpstat".

#include <optional>
#include <string>
#include <vector>

#include "printing/lpstat.h"
#include "printing/printer.h"

namespace tamvo::printing {

/// The status of a queue in `state` with `alerts`: offline words win over attention words.
PrinterStatus queue_status(PrinterStatus state, const std::vector<std::string>& alerts);

/// The record of `queue`, with its device URI from `uris` and `default_queue` compared to its
/// queue name; nothing when the queue has no name.
std::optional<RawPrinter> make_raw_printer(LpstatQueue queue, const DeviceUriMap& uris,
                                           const std::optional<std::string>& default_queue);

}  // namespace tamvo::printing
