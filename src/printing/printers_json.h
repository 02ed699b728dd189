#pragma once
// The compact JSON form of a printer list, as the page receives it.

#include <string>
#include <vector>

#include "printing/printer.h"

namespace tamvo::printing {

/// The first capacity of a buffer that a printer list is written into.
inline constexpr std::size_t kPrintersJsonCapacity = 128;

/// Appends `text` to `out` as a JSON string with the minimal escapes only.
void append_json_string(std::string& out, std::string_view text);

/// Appends the compact JSON array of `printers` to `out`.
void write_printers_json(const std::vector<Printer>& printers, std::string& out);

/// The JSON array of `printers` in a new buffer of the standard first capacity.
std::string printers_json(const std::vector<Printer>& printers);

}  // namespace tamvo::printing
