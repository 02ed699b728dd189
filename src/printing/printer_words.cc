// The JSON words of a printer's status and connection.
#include "printing/printer.h"

namespace tamvo::printing {

// Each status maps to the word the page's JSON carries.
const char* status_word(PrinterStatus status) {
  switch (status) {
    case PrinterStatus::Ready: return "ready";
    case PrinterStatus::Busy: return "busy";
    case PrinterStatus::Attention: return "attention";
    case PrinterStatus::Offline: return "offline";
  }
  // Reached only by a value matching no enumerator, which reads as "ready".
  return "ready";
}

// Each connection maps to its JSON word, as "usb" for Usb.
const char* connection_word(PrinterConnection connection) {
  switch (connection) {
    case PrinterConnection::Usb: return "usb";
    case PrinterConnection::Network: return "network";
    case PrinterConnection::Shared: return "shared";
    case PrinterConnection::Bluetooth: return "bluetooth";
    case PrinterConnection::Virtual: return "virtual";
    case PrinterConnection::Other: return "other";
  }
  // Likewise, a value outside the enumerators reads as "other".
  return "other";
}

}  // namespace tamvo::printing
