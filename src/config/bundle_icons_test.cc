// The icon files that the bundle settings name are in the checkout's icons/ folder, each an
// image of the kind and size its name says.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "config/app_context.h"
#include "config/read_file_test_util.h"

namespace tamvo::config {
namespace {

using testing::read_file;

std::uint32_t big_endian(const std::string& data, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
  return v;
}

// The size a PNG's name gives ("128x128.png" 128, "128x128@2x.png" 256); 0 when none.
std::uint32_t size_in_name(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t x = base.find('x');
  if (x == std::string::npos || x == 0) return 0;
  const std::uint32_t size = static_cast<std::uint32_t>(std::stoul(base.substr(0, x)));
  return base.find("@2x") != std::string::npos ? 2 * size : size;
}

TEST(BundleIcons, EachNamedIconIsThereAndIsWhatItsNameSays) {
  const AppContext context = build_app_context(PageAssets{});
  const std::vector<std::string>& icons = context.config.bundle.icons;
  ASSERT_FALSE(icons.empty());
  for (const std::string& icon : icons) {
    SCOPED_TRACE(icon);
    const std::string data = read_file(std::string(TAMVO_SOURCE_DIR) + "/" + icon);
    ASSERT_GE(data.size(), 24u) << "missing or empty";
    if (icon.ends_with(".png")) {
      EXPECT_EQ(data.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
      EXPECT_EQ(data.substr(12, 4), "IHDR");
      EXPECT_EQ(big_endian(data, 16), size_in_name(icon));  // width
      EXPECT_EQ(big_endian(data, 20), size_in_name(icon));  // height
    } else if (icon.ends_with(".icns")) {
      EXPECT_EQ(data.substr(0, 4), "icns");
      EXPECT_EQ(big_endian(data, 4), data.size());
    } else if (icon.ends_with(".ico")) {
      EXPECT_EQ(data.substr(0, 4), std::string("\0\0\1\0", 4));  // reserved, type 1: icon
      EXPECT_GT(static_cast<unsigned char>(data[4]), 0);          // at least one image
    } else {
      ADD_FAILURE() << "an icon of an unknown kind";
    }
  }
}

}  // namespace
}  // namespace tamvo::config
