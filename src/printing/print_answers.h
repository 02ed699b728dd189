#pragma once
// The error texts that a "print_page" call is answered with.

namespace tamvo::printing {

/// Nothing was printed: the print system could not be asked or did not take the document,
/// the job was lost before its turn, or the document that asked no longer showed.
inline constexpr const char* kPrintFailed = "print-failed";
/// The print system has no printer with the page's identifier.
inline constexpr const char* kPrinterNotFound = "printer-not-found";
/// The printer is listed, but it is offline.
inline constexpr const char* kPrinterOffline = "printer-offline";

}  // namespace tamvo::printing
