#pragma once
// Reading the USB device registry as "ioreg -p IOUSB -l -w 0" prints it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamvo::printing {

/// One USB device of the registry.
struct UsbDevice {
  std::string product;                // node name, or its product-name property
  std::optional<std::string> serial;  // its last serial-number property
  friend bool operator==(const UsbDevice&, const UsbDevice&) = default;
};

/// `value` trimmed of white space, then of double quotes at both ends.
std::string strip_quotes(std::string_view value);

/// The devices of the registry tree, in output order (property lines apply to the last node).
std::vector<UsbDevice> parse_ioreg(std::string_view output);

}  // namespace tamvo::printing
