#include "printing/printer_lookup.h"

#include <utility>

#include "printing/cups_printers.h"
#include "printing/presence.h"

namespace tamvo::printing {

std::vector<Printer> discover_printers() { return finalize_printers(list_cups_printers()); }

std::vector<RawPrinter> keep_printers_with_id(std::vector<RawPrinter> printers, std::string_view id) {
  std::vector<RawPrinter> kept;
  for (RawPrinter& p : printers) {
    if (p.id == id) kept.push_back(std::move(p));
  }
  return kept;
}

std::optional<Printer> find_printer(const std::string& id) {
  // Only the queues with this id are checked for presence and reachability.
  std::vector<Printer> found = finalize_printers(keep_printers_with_id(list_cups_printers(), id));
  if (found.empty()) return std::nullopt;
  return std::move(found.back());
}

}  // namespace tamvo::printing
