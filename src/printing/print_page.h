#pragma once
// The command "print_page" with its printer look-up passed in.

#include <functional>
#include <optional>
#include <string>

#include "platform/core/application.h"
#include "platform/core/invocation.h"
#include "printing/printer.h"
#include "printing/shared_listing.h"

namespace tamvo::printing {

/// Finds the printer with the page's identifier; runs on the blocking pool.
using PrinterLookup = std::function<std::optional<Printer>(const std::string& id)>;

/// Checks the window and the arguments, looks the printer up with `lookup` on the blocking
/// pool, posts the print job to the calling web view and answers the call once.
void print_page_with(ApplicationHandle app, CommandInvocation invocation, PrinterLookup lookup);

/// The error of a "printers" call whose listing failed twice over (the program ran out of
/// threads, processes or files): the page gets no list rather than a false "no printers".
inline constexpr const char* kPrintersUnavailable = "printers-unavailable";

/// Answers the call with the JSON array of the next listing that `listing` starts, or rejects
/// it with kPrintersUnavailable when that listing failed.
void answer_printer_list(InvocationResolver resolver, SharedListing& listing);

}  // namespace tamvo::printing
