#pragma once
// The command "print_page" with its printer look-up passed in.

#include <functional>
#include <optional>
#include <string>

#include "platform/core/application.h"
#include "platform/core/invocation.h"
#include "printing/printer.h"

namespace tamvo::printing {

/// Finds the printer with the page's identifier; runs on the blocking pool.
using PrinterLookup = std::function<std::optional<Printer>(const std::string& id)>;

/// Checks the window and the arguments, looks the printer up with `lookup` on the blocking
/// pool, posts the print job to the calling web view and answers the call once.
void print_page_with(ApplicationHandle app, CommandInvocation invocation, PrinterLookup lookup);

/// Lists the printers with `list` on the blocking pool and answers the call with the JSON
/// array, "[]" when the listing failed.
void answer_printer_list(InvocationResolver resolver, std::function<std::vector<Printer>()> list);

}  // namespace tamvo::printing
