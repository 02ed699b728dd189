/*
 * Decides whether a USB printer is attached by comparing its serial, or failing that its model,
 * with each listed device. A serial that is present on both sides settles the match for that
 * device, and the model is then never consulted.
 */
#include "printing/usb_match.h"

#include "printing/text_rules.h"

namespace tamvo::printing {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z are folded, so other bytes, including non-ASCII ones, must match exactly.
bool equal_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool usb_device_present(const UsbDetails& usb, const std::vector<UsbDevice>& devices) {
  const std::string model = to_lower(usb.model);
  for (const UsbDevice& device : devices) {
    if (usb.serial && device.serial) {
      if (equal_ignoring_ascii_case(*usb.serial, *device.serial)) return true;
      // When both serials exist and differ, the device is skipped without any model comparison.
      continue;
    }
    if (model.empty()) continue;
    const std::string product = to_lower(device.product);
    if (product.empty()) continue;
    // Either text may contain the other: the model "office inkjet 200" matches the product "inkjet
    // 200".
    if (model.find(product) != std::string::npos || product.find(model) != std::string::npos) return true;
  }
  return false;
}

}  // namespace tamvo::printing
