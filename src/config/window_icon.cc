#include "config/window_icon.h"

#include <array>

namespace tamvo::config {
namespace {

constexpr int kSize = 32;
constexpr int kMargin = 2;          // transparent border around the square
constexpr int kSquare = kSize - 2 * kMargin;
constexpr std::uint8_t kRed[3] = {220, 38, 38};

// Alpha of the top-left corner of the square; the other three corners are its
// mirror images. A quarter circle with a soft edge of partly transparent pixels.
constexpr std::uint8_t kCorner[8][8] = {
    {0, 0, 0, 32, 101, 153, 188, 202},
    {0, 0, 69, 159, 236, 255, 255, 255},
    {0, 69, 179, 255, 255, 255, 255, 255},
    {32, 159, 255, 255, 255, 255, 255, 255},
    {101, 236, 255, 255, 255, 255, 255, 255},
    {153, 255, 255, 255, 255, 255, 255, 255},
    {188, 255, 255, 255, 255, 255, 255, 255},
    {202, 255, 255, 255, 255, 255, 255, 255},
};

// The white mark: a "T" in the middle of the square, in icon coordinates.
constexpr bool in_mark(int x, int y) {
  bool bar = y >= 9 && y <= 12 && x >= 9 && x <= 22;
  bool stem = y >= 13 && y <= 22 && x >= 14 && x <= 17;
  return bar || stem;
}

constexpr std::uint8_t alpha_at(int x, int y) {
  int sx = x - kMargin, sy = y - kMargin;
  if (sx < 0 || sy < 0 || sx >= kSquare || sy >= kSquare) return 0;
  int cx = sx < kSquare / 2 ? sx : kSquare - 1 - sx;
  int cy = sy < kSquare / 2 ? sy : kSquare - 1 - sy;
  return cx < 8 && cy < 8 ? kCorner[cy][cx] : 255;
}

constexpr std::array<std::uint8_t, kSize * kSize * 4> make_pixels() {
  std::array<std::uint8_t, kSize * kSize * 4> px{};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      std::size_t i = static_cast<std::size_t>((y * kSize + x) * 4);
      std::uint8_t a = alpha_at(x, y);
      if (a == 0) continue;  // fully transparent pixels stay all zero
      bool white = in_mark(x, y);
      px[i + 0] = white ? 255 : kRed[0];
      px[i + 1] = white ? 255 : kRed[1];
      px[i + 2] = white ? 255 : kRed[2];
      px[i + 3] = a;
    }
  }
  return px;
}

constexpr std::array<std::uint8_t, kSize * kSize * 4> kPixels = make_pixels();

}  // namespace

WindowIcon default_window_icon() { return WindowIcon{kPixels, kSize, kSize}; }

}  // namespace tamvo::config
