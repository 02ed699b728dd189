/*
 * Parses the text tree of the USB registry into a flat list of devices. Each line has its run of
 * "|" and spaces stripped. A "+-o " line opens a new device named by the text before "@".
 * Product-name and serial-number property lines then update the most recently opened device. Lines
 * before the first node, and lines with any other key, are ignored.
 */
#include "printing/ioreg.h"

#include "printing/text_rules.h"

namespace tamvo::printing {
namespace {

constexpr std::string_view kNodeOpening = "+-o ";
constexpr std::string_view kProductKeys[] = {"\"USB Product Name\"", "\"kUSBProductString\""};
constexpr std::string_view kSerialKeys[] = {"\"USB Serial Number\"", "\"kUSBSerialNumberString\""};
// This is the length of the shortest key, "USB Product Name" with its quotes (18 bytes). A shorter
// line cannot start with any key and is skipped early.
constexpr std::size_t kShortestPropertyLine = 18;

template <std::size_t N>
bool starts_with_any(std::string_view text, const std::string_view (&keys)[N]) {
  for (std::string_view key : keys) {
    if (text.starts_with(key)) return true;
  }
  return false;
}

}  // namespace

std::string strip_quotes(std::string_view value) {
  value = trim(value);
  while (value.starts_with('"')) value.remove_prefix(1);
  while (value.ends_with('"')) value.remove_suffix(1);
  return std::string(value);
}

std::vector<UsbDevice> parse_ioreg(std::string_view output) {
  std::vector<UsbDevice> devices;
  for (std::string_view line : split_lines(output)) {
    // Only "|" and spaces are indent, so a line that starts with a tab is never read as a node or
    // a property.
    std::size_t indent = line.find_first_not_of("| ");
    std::string_view rest = indent == std::string_view::npos ? std::string_view() : line.substr(indent);
    if (rest.starts_with(kNodeOpening)) {
      std::string_view name = rest.substr(kNodeOpening.size());
      // Without an "@", the whole rest of the line is the name, class text included.
      name = name.substr(0, name.find('@'));
      devices.push_back(UsbDevice{std::string(trim(name)), std::nullopt});
      continue;
    }
    // Property lines that come before any node have no device to apply to.
    if (devices.empty() || rest.size() < kShortestPropertyLine) continue;
    bool product = starts_with_any(rest, kProductKeys);
    bool serial = !product && starts_with_any(rest, kSerialKeys);
    if (!product && !serial) continue;
    // Only " = " with its spaces separates key from value, so "\"USB Product Name\"=\"x\"" has no
    // value.
    std::size_t eq = rest.find(" = ");
    UsbDevice& last = devices.back();
    if (product) {
      if (eq != std::string_view::npos) last.product = strip_quotes(rest.substr(eq + 3));
    } else if (eq != std::string_view::npos) {
      last.serial = strip_quotes(rest.substr(eq + 3));
    } else {
      last.serial.reset();
    }
  }
  return devices;
}

}  // namespace tamvo::printing
