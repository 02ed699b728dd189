#pragma once
// The print system's queues as printer records.

#include <optional>
#include <vector>

#include "printing/printer.h"

namespace tamvo::printing {

/// Runs "lpstat" with "-d" "-r", then "-v", then "-l" "-p" (one after the other) and makes one
/// record per named queue, in lpstat's order. Nothing when a run failed (the scheduler did not
/// answer, the tool was killed at its deadline or failed) or the runs disagree on the queues:
/// a listing is made of three runs that all ended well. A scheduler without queues or without
/// a default is an empty list or no default.
std::optional<std::vector<RawPrinter>> list_cups_printers();

}  // namespace tamvo::printing
