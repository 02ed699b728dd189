#pragma once
// The printer list as the commands and the watcher get it: the print
// system's queues, then their presence and reachability checks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printing/printer.h"

namespace tamvo::printing {

/// Lists every printer with its checks done, in the print system's order. Blocks.
std::vector<Printer> discover_printers();

/// The printer whose id is `id` byte for byte (the last such queue wins); only those
/// queues are checked. Nothing when none has that id. Blocks.
std::optional<Printer> find_printer(const std::string& id);

/// The entries of `printers` whose id is `id` byte for byte, in their order.
std::vector<RawPrinter> keep_printers_with_id(std::vector<RawPrinter> printers, std::string_view id);

}  // namespace tamvo::printing
