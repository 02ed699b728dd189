#pragma once
// Readers of the three "lpstat" outputs: the default queue ("-d"), the
// device URIs ("-v") and the queue blocks ("-l" "-p").

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "printing/printer.h"

namespace tamvo::printing {

/// One queue block of "lpstat -l -p".
struct LpstatQueue {
  std::string name;                 // first word after "printer "; may be empty
  std::string description;          // after "Description: ", trimmed; empty when none
  std::vector<std::string> alerts;  // words after "Alerts: " without "none"
  PrinterStatus state = PrinterStatus::Ready;  // ready, busy or offline, never attention

  friend bool operator==(const LpstatQueue&, const LpstatQueue&) = default;
};

/// Queue name (exact bytes) to device URI.
using DeviceUriMap = std::unordered_map<std::string, std::string>;

/// The default queue named by "lpstat -d": the text after the first ":", trimmed, when not empty.
std::optional<std::string> parse_default_queue(std::string_view output);

/// The device URIs of "lpstat -v" lines "device for NAME: URI"; a later line for a name wins.
DeviceUriMap parse_device_uris(std::string_view output);

/// The queue blocks of "lpstat -l -p", in their order (blocks of one name are not merged).
std::vector<LpstatQueue> parse_queue_blocks(std::string_view output);

}  // namespace tamvo::printing
