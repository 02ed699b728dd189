// Manifests, signature files and public keys of any shape: errors, never faults.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/updater/manifest.h"
#include "platform/updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tamvo::updater::parse_manifest(text, "linux-x86_64");
  (void)tamvo::updater::parse_signature(text);
  (void)tamvo::updater::parse_public_key(text);
  (void)tamvo::updater::is_rfc3339_date_time(text);
  return 0;
}
