#pragma once
// The answer to the command "printers": the JSON array of a shared listing, or its failure.

#include "core/invocation.h"
#include "printing/shared_listing.h"

namespace tamvo::printing {

/// The error of a "printers" call whose listing failed twice over (the program ran out of
/// threads, processes or files): the page gets no list rather than a false "no printers".
inline constexpr const char* kPrintersUnavailable = "printers-unavailable";

/// Answers the call with the JSON array of the next listing that `listing` starts, or rejects
/// it with kPrintersUnavailable when that listing failed.
void answer_printer_list(InvocationResolver resolver, SharedListing& listing);

}  // namespace tamvo::printing
