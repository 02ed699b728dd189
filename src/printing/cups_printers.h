#pragma once
// The print system's queues as printer records.

#include <vector>

#include "printing/printer.h"

namespace tamvo::printing {

/// Runs "lpstat" with "-d", then "-v", then "-l" "-p" (one after the other) and makes one
/// record per named queue, in lpstat's order. Never fails: a failed run leaves out its data.
std::vector<RawPrinter> list_cups_printers();

}  // namespace tamvo::printing
