#pragma once
// The command "print_page" with its printer look-up passed in.

#include <functional>
#include <string>

#include "core/application.h"
#include "core/invocation.h"
#include "printing/printer_lookup.h"

namespace tamvo::printing {

/// Takes the look-up's outcome: the printer found, none, or a look-up that failed.
using LookupDone = std::function<void(FoundPrinter)>;
/// Starts the look-up of the printer with the page's identifier; calls `done` once, later.
using PrinterLookupStart = std::function<void(const std::string& id, LookupDone done)>;

/// Checks the window and the arguments, posts the print job to the calling web view, starts
/// the look-up of the printer with `start` beside it (`done` may be called on any thread), and
/// answers the call once: the look-up's refusal, else the job's answer.
void print_page_starting_lookup(ApplicationHandle app, CommandInvocation invocation, PrinterLookupStart start);

}  // namespace tamvo::printing
