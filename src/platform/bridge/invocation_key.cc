/*
 * Draws a per-run invocation key from a random source and encodes it as Z85 text; system_random is
 * the default source and calls getrandom until the whole buffer is filled.
 */
#include "platform/bridge/invocation_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/bridge/z85.h"

namespace tamvo::bridge {

bool system_random(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

Expected<std::string> make_invocation_key(const RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  // errno is cleared first, so a source that fails without setting it is reported as "no random
  // bytes" and not with an older error.
  errno = 0;
  if (!random(bytes)) {
    const int err = errno;
    return Error{std::string("the system random source failed: ") +
                 (err != 0 ? std::strerror(err) : "no random bytes")};
  }
  auto text = z85_encode(bytes);
  bytes.fill(0);
  return std::move(*text);
}

}  // namespace tamvo::bridge
