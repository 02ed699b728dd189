/*
 * Wraps libsodium's base64 routines. Decoding drops ASCII white space and trailing '=' and then
 * decodes the unpadded form. Encoding writes the padded form and cuts off the NUL that libsodium
 * appends.
 */
#include "platform/updater/base64.h"

#include <sodium.h>

namespace tamvo::updater {

std::optional<std::string> decode_base64(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    compact.push_back(c);
  }
  // Padding is optional: decode without it, so that both forms read alike.
  while (!compact.empty() && compact.back() == '=') compact.pop_back();
  // Once the padding is gone, a length of 4n+1 cannot come from any bytes, because one leftover
  // character carries only six bits.
  if (compact.size() % 4 == 1) return std::nullopt;
  // Three spare bytes hold the one or two bytes that a two- or three-character tail decodes to.
  std::string out(compact.size() / 4 * 3 + 3, '\0');
  size_t out_len = 0;
  const char* end = nullptr;
  // A decode that stops short of the end of the text also counts as a failure.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), compact.data(), compact.size(),
                        nullptr, &out_len, &end, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      end != compact.data() + compact.size()) {
    return std::nullopt;
  }
  out.resize(out_len);
  return out;
}

std::string encode_base64(std::string_view bytes) {
  const size_t len = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(len, '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(len - 1);  // the terminating NUL
  return out;
}

}  // namespace tamvo::updater
