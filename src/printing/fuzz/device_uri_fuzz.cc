// The device-URI reader and percent-decoding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/utf8.h"
#include "printing/device_uri.h"
#include "printing/fuzz/fuzz_check.h"
#include "printing/percent_decode.h"

using namespace tamvo::printing;

// Fuzzes percent_decode and read_device_uri on the same raw input. The decoded text must be valid
// UTF-8 and at most three times as long as the input. Text with no "%" that is already valid UTF-8
// must come back unchanged. Each kind of details the reader returns must agree with its connection
// kind.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view uri(reinterpret_cast<const char*>(data), size);
  std::string decoded = percent_decode(uri);
  FUZZ_CHECK(tamvo::is_valid_utf8(decoded));
  FUZZ_CHECK(decoded.size() <= 3 * uri.size());
  // Text without "%" decodes to itself when it is valid UTF-8.
  if (uri.find('%') == std::string_view::npos && tamvo::is_valid_utf8(uri)) FUZZ_CHECK(decoded == uri);

  // The same bytes are read again, undecoded, as a device URI.
  DeviceConnection device = read_device_uri(uri);
  // An endpoint result carries exactly one endpoint with a non-empty host, on a network or shared
  // connection.
  if (auto* e = std::get_if<EndpointDetails>(&device.details)) {
    FUZZ_CHECK(e->endpoints.size() == 1);
    FUZZ_CHECK(!e->endpoints[0].host.empty());
    FUZZ_CHECK(device.connection == PrinterConnection::Network || device.connection == PrinterConnection::Shared);
  } else if (auto* b = std::get_if<BonjourDetails>(&device.details)) {
    FUZZ_CHECK(b->service_type.starts_with('_'));
    FUZZ_CHECK(device.connection == PrinterConnection::Network);
  } else if (std::holds_alternative<UsbDetails>(device.details)) {
    FUZZ_CHECK(device.connection == PrinterConnection::Usb);
  }
  return 0;
}
