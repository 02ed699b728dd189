// The USB registry reader and the USB match over what it found.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "printing/fuzz/fuzz_check.h"
#include "printing/ioreg.h"
#include "printing/text_rules.h"
#include "printing/usb_match.h"

using namespace tamvo::printing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto devices = parse_ioreg(input);
  for (const auto& d : devices) {
    FUZZ_CHECK(d.product.find('\n') == std::string::npos);
    if (d.serial) FUZZ_CHECK(d.serial->find('\n') == std::string::npos);
  }
  // Every device matches a printer with its own serial, or with its product as the model.
  for (const auto& d : devices) {
    if (d.serial) FUZZ_CHECK(usb_device_present(UsbDetails{d.serial, ""}, devices));
    if (!to_lower(d.product).empty()) FUZZ_CHECK(usb_device_present(UsbDetails{std::nullopt, d.product}, devices));
  }
  FUZZ_CHECK(!usb_device_present(UsbDetails{std::nullopt, ""}, devices));
  return 0;
}
