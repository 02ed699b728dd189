#pragma once
// The printer records of the printing bridge, from a print queue to what the page sees.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tamvo::printing {

enum class PrinterStatus : std::uint8_t { Ready = 0, Busy = 1, Attention = 2, Offline = 3 };

enum class PrinterConnection : std::uint8_t {
  Usb = 0,
  Network = 1,
  Shared = 2,
  Bluetooth = 3,
  Virtual = 4,
  Other = 5,
};

/// The JSON word of a status ("ready", "busy", "attention", "offline").
const char* status_word(PrinterStatus status);
/// The JSON word of a connection ("usb", "network", ...).
const char* connection_word(PrinterConnection connection);

/// One printer as the page sees it.
struct Printer {
  std::string id;    // the display name; the page passes it back to print
  std::string name;  // the display name
  bool is_default = false;
  PrinterStatus status = PrinterStatus::Ready;
  PrinterConnection connection = PrinterConnection::Other;

  friend bool operator==(const Printer&, const Printer&) = default;
};

/// A network endpoint: a host name or literal address (IPv6 without brackets) and a port.
struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

/// What the presence and reachability checks need to know of a printer.
struct NoDetails {
  friend bool operator==(const NoDetails&, const NoDetails&) = default;
};
struct EndpointDetails {
  std::vector<Endpoint> endpoints;
  friend bool operator==(const EndpointDetails&, const EndpointDetails&) = default;
};
struct BonjourDetails {
  std::string instance;
  std::string service_type;  // begins with "_"
  friend bool operator==(const BonjourDetails&, const BonjourDetails&) = default;
};
struct UsbDetails {
  std::optional<std::string> serial;
  std::string model;
  friend bool operator==(const UsbDetails&, const UsbDetails&) = default;
};
using ConnectionDetails = std::variant<NoDetails, EndpointDetails, BonjourDetails, UsbDetails>;

/// A printer record before its presence check.
struct RawPrinter {
  ConnectionDetails details;
  std::string id;
  std::string name;
  bool is_default = false;
  PrinterStatus status = PrinterStatus::Ready;
  PrinterConnection connection = PrinterConnection::Other;
};

}  // namespace tamvo::printing
