#pragma once
// The machine's USB devices as sysfs lists them, and the registry tree that
// "ioreg -p IOUSB -l" prints for them.

#include <optional>
#include <string>
#include <vector>

namespace tamvo::tools {

/// One USB device of sysfs ("usb1", "1-1", "1-1.4"; interfaces are left out).
struct SysfsUsbDevice {
  std::string name;                       // the sysfs entry name
  std::optional<std::string> product;     // the product string, if the device gives one
  std::optional<std::string> serial;      // the serial number string, if any
  std::optional<std::string> manufacturer;
  unsigned vendor_id = 0, product_id = 0;
  unsigned bus = 0, address = 0;
};

/// The USB devices under `<sysfs_root>/bus/usb/devices`, parents before their children.
std::vector<SysfsUsbDevice> read_sysfs_usb(const std::string& sysfs_root);

/// The registry tree of `devices` in the shape of "ioreg -p IOUSB" (with properties when
/// `properties`), each line cut to `width` bytes unless `width` is 0.
std::string write_usb_tree(const std::vector<SysfsUsbDevice>& devices, bool properties, std::size_t width);

}  // namespace tamvo::tools
