#pragma once
// The default window icon: a constant image the context refers to.

#include <cstdint>
#include <span>

namespace tamvo::config {

/// RGBA pixels, 8 bits per channel, straight alpha, row after row.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// The 32 by 32 default icon: a red rounded square with a white mark.
WindowIcon default_window_icon();

}  // namespace tamvo::config
