#pragma once
// What a queue's device URI says about the printer: its kind of connection
// and what the presence checks need to find it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "printing/printer.h"

namespace tamvo::printing {

/// A host and an optional port, as read from a URI authority.
struct HostPort {
  std::string host;
  std::optional<std::uint16_t> port;
  friend bool operator==(const HostPort&, const HostPort&) = default;
};

/// The connection kind and details of a device URI.
struct DeviceConnection {
  PrinterConnection connection = PrinterConnection::Other;
  ConnectionDetails details;
  friend bool operator==(const DeviceConnection&, const DeviceConnection&) = default;
};

/// Host and port of a percent-decoded "host[:port]" or "[v6][:port]" text.
HostPort split_host_port(std::string_view decoded);

/// `None` for an empty host, else one endpoint on `port` or `default_port`.
ConnectionDetails single_endpoint(std::string_view host, std::optional<std::uint16_t> port,
                                  std::uint16_t default_port);

/// The connection kind and details of device URI `uri`.
DeviceConnection read_device_uri(std::string_view uri);

}  // namespace tamvo::printing
