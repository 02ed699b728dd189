/*
 * Reads the USB device entries of a sysfs tree and prints them as an ioreg IOUSB registry tree.
 * read_sysfs_usb keeps the entries that have an idVendor file and fills each one from its
 * attribute files. It then sorts them by port path, so a parent always comes before its children.
 * write_usb_tree relies on that order: it records the depth of each printed device and places a
 * device one level below the parent taken from its entry name. Location IDs pack the bus and the
 * ports into one number.
 */
#include "tools/ioreg/usb_registry.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace tamvo::tools {
namespace {

namespace fs = std::filesystem;

// A sysfs attribute without its line end; control characters (which would
// break the tree's lines) become blanks.
std::optional<std::string> attribute(const fs::path& dir, const char* name) {
  // A missing file gives no value, while a file holding only a line end gives an empty string, so
  // absent and empty attributes stay apart.
  std::ifstream in(dir / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string value = ss.str();
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  for (char& c : value) {
    auto u = static_cast<unsigned char>(c);
    // For example CN12, byte 0x01, 34 reads as CN12 34.
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return value;
}

unsigned number(const std::optional<std::string>& text, int base) {
  if (!text) return 0;
  try {
    return static_cast<unsigned>(std::stoul(*text, nullptr, base));
  } catch (...) {
    return 0;
  }
}

// The port path of a device entry: "usb2" -> {2}, "2-1.4" -> {2, 1, 4}.
std::vector<unsigned> sort_key(const std::string& name) {
  std::vector<unsigned> key;
  std::string digits;
  for (char c : name) {
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
    } else if (!digits.empty()) {
      key.push_back(static_cast<unsigned>(std::stoul(digits)));
      digits.clear();
    }
  }
  // Vectors compare element by element. So 1-1.4 {1,1,4} sorts before 1-1.10 {1,1,10}, unlike the
  // names compared as strings, and usb1 {1} sorts before 1-1 {1,1}.
  if (!digits.empty()) key.push_back(static_cast<unsigned>(std::stoul(digits)));
  return key;
}

// The parent entry: "1-1.4" -> "1-1", "1-1" -> "usb1", "usb1" -> none.
std::optional<std::string> parent_of(const std::string& name) {
  if (name.starts_with("usb")) return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) return name.substr(0, dot);
  std::size_t dash = name.find('-');
  if (dash == std::string::npos) return std::nullopt;
  return "usb" + name.substr(0, dash);
}

// A location ID as the registry shows it: the bus in the top byte, then one
// hex digit per port on the way to the device.
unsigned location_id(const SysfsUsbDevice& d) {
  // Worked example: bus 1 and 1-1.4 give the path {1,1,4}. The first element is the bus taken from
  // the name and is skipped, so ports 1 and 4 land at bits 20 and 16, giving 0x01140000. At most
  // six ports fit, and a port above 15 shows as 15.
  unsigned id = (d.bus & 0xFF) << 24;
  std::vector<unsigned> path = sort_key(d.name);
  int shift = 20;
  for (std::size_t i = 1; i < path.size() && shift >= 0; ++i, shift -= 4) id |= std::min(path[i], 15u) << shift;
  return id;
}

void put_line(std::string& out, std::string line, std::size_t width) {
  // Width 0 keeps lines whole; the cut counts bytes.
  if (width > 0 && line.size() > width) line.resize(width);
  out += line;
  out += '\n';
}

}  // namespace

std::vector<SysfsUsbDevice> read_sysfs_usb(const std::string& sysfs_root) {
  std::vector<SysfsUsbDevice> devices;
  std::error_code ec;
  fs::path base = fs::path(sysfs_root) / "bus/usb/devices";
  // With the error code, a missing devices folder yields no entries and an empty list instead of
  // an exception.
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    const fs::path dir = entry.path();
    auto vendor = attribute(dir, "idVendor");
    if (!vendor) continue;  // an interface, not a device
    SysfsUsbDevice d;
    d.name = dir.filename().string();
    d.product = attribute(dir, "product");
    d.serial = attribute(dir, "serial");
    d.manufacturer = attribute(dir, "manufacturer");
    d.vendor_id = number(vendor, 16);
    d.product_id = number(attribute(dir, "idProduct"), 16);
    d.bus = number(attribute(dir, "busnum"), 10);
    d.address = number(attribute(dir, "devnum"), 10);
    devices.push_back(std::move(d));
  }
  std::sort(devices.begin(), devices.end(),
            [](const SysfsUsbDevice& a, const SysfsUsbDevice& b) { return sort_key(a.name) < sort_key(b.name); });
  return devices;
}

std::string write_usb_tree(const std::vector<SysfsUsbDevice>& devices, bool properties, std::size_t width) {
  std::map<std::string, int> depth;
  std::string out;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const SysfsUsbDevice& d = devices[i];
    auto parent = parent_of(d.name);
    // A device whose parent entry was not printed before it starts at level 0. For usb1, 1-1 and
    // 1-1.4 the levels are 0, 1 and 2, with one "| " of indent per level.
    int level = parent && depth.count(*parent) ? depth[*parent] + 1 : 0;
    depth[d.name] = level;
    std::string indent;
    for (int l = 0; l < level; ++l) indent += "| ";
    char location[16];
    std::snprintf(location, sizeof location, "%08x", location_id(d));
    // A missing or empty product string gives the generic class name as the node name.
    std::string node_name = d.product && !d.product->empty() ? *d.product : "IOUSBHostDevice";
    put_line(out, indent + "+-o " + node_name + "@" + location + "  <class IOUSBHostDevice, registered, matched, active>",
             width);
    if (!properties) continue;
    std::string bar = indent + "|   ";
    put_line(out, indent + "| {", width);
    if (d.product) put_line(out, bar + "\"USB Product Name\" = \"" + *d.product + "\"", width);
    if (d.manufacturer) put_line(out, bar + "\"USB Vendor Name\" = \"" + *d.manufacturer + "\"", width);
    if (d.serial) put_line(out, bar + "\"USB Serial Number\" = \"" + *d.serial + "\"", width);
    put_line(out, bar + "\"idVendor\" = " + std::to_string(d.vendor_id), width);
    put_line(out, bar + "\"idProduct\" = " + std::to_string(d.product_id), width);
    put_line(out, bar + "\"USB Address\" = " + std::to_string(d.address), width);
    put_line(out, bar + "\"locationID\" = " + std::to_string(location_id(d)), width);
    put_line(out, indent + "| }", width);
    put_line(out, indent + "| ", width);
  }
  return out;
}

}  // namespace tamvo::tools
