#include "core/utf8.h"

namespace tamvo {

Utf8Step utf8_step(std::string_view bytes, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {1, true};
  // The length the lead byte announces, and the range its second byte must fall in
  // (narrower after E0, ED, F0 and F4: no overlong forms, surrogates or code points past U+10FFFF).
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t length = 1;
  if (pos + 1 < bytes.size() && byte(pos + 1) >= lo && byte(pos + 1) <= hi) {
    length = 2;
    while (length < need && pos + length < bytes.size() && byte(pos + length) >= 0x80 && byte(pos + length) <= 0xBF) {
      ++length;
    }
  }
  return {length, length == need};
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

}  // namespace tamvo
