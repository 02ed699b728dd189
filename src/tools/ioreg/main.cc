// ioreg: the USB part of the macOS device registry tool, on Linux. Prints the
// USB devices that sysfs lists as the registry tree of "ioreg -p IOUSB",
// with their properties under "-l". Only the IOUSB plane exists here.
//
//   ioreg -p IOUSB [-l] [-w width]
//
// TAMVO_IOREG_SYSFS names another sysfs root (for tests).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/ioreg/usb_registry.h"

namespace {

int usage() {
  std::fputs("usage: ioreg -p IOUSB [-l] [-w width]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool properties = false;
  std::size_t width = 0;
  std::string plane;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-l") {
      properties = true;
    } else if (arg == "-p" && i + 1 < argc) {
      plane = argv[++i];
    } else if (arg == "-w" && i + 1 < argc) {
      char* end = nullptr;
      long w = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || w < 0) return usage();
      width = static_cast<std::size_t>(w);
    } else {
      return usage();
    }
  }
  if (plane != "IOUSB") return usage();
  const char* root = std::getenv("TAMVO_IOREG_SYSFS");
  std::string tree = tamvo::tools::write_usb_tree(tamvo::tools::read_sysfs_usb(root ? root : "/sys"), properties, width);
  std::fwrite(tree.data(), 1, tree.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
