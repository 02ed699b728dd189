// The ioreg stand-in as a child process, read back by the discovery's own
// registry reader.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "printing/ioreg.h"
#include "printing/run_command.h"
#include "printing/scripted_tools.h"
#include "printing/text_rules.h"
#include "printing/tool_path.h"
#include "tools/ioreg/usb_registry.h"

namespace tamvo::tools {
namespace {

using printing::parse_ioreg;
using printing::run_command;
using printing::UsbDevice;
using printing::testing::ScriptedTools;
using printing::testing::TempDir;

// A sysfs tree with a root hub, a hub, a printer behind it, an interface
// entry and a device without strings.
struct FakeSysfs {
  TempDir dir;
  FakeSysfs() {
    add("usb1", {{"idVendor", "1d6b\n"}, {"idProduct", "0002\n"}, {"product", "xHCI Host Controller\n"},
                 {"serial", "0000:00:14.0\n"}, {"busnum", "1\n"}, {"devnum", "1\n"}});
    add("1-1", {{"idVendor", "05e3\n"}, {"idProduct", "0608\n"}, {"product", "USB2.0 Hub\n"}, {"busnum", "1\n"}});
    add("1-1.4", {{"idVendor", "03f0\n"}, {"idProduct", "c511\n"}, {"product", "Officejet Pro 8600\n"},
                  {"manufacturer", "HP\n"}, {"serial", "CN12\x01" "34\n"}, {"busnum", "1\n"}, {"devnum", "5\n"}});
    add("1-1.4:1.0", {{"bInterfaceNumber", "00\n"}});
    add("2-3", {{"idVendor", "abcd\n"}, {"idProduct", "1234\n"}, {"busnum", "2\n"}});
    add("1-1.10", {{"idVendor", "1111\n"}, {"product", "Key@board \"K1\"\n"}, {"serial", "\n"}});
  }
  void add(const std::string& name, std::initializer_list<std::pair<const char*, const char*>> attrs) {
    auto path = std::filesystem::path(dir.path()) / "bus/usb/devices" / name;
    std::filesystem::create_directories(path);
    for (auto [key, value] : attrs) dir.write("bus/usb/devices/" + name + "/" + key, value);
  }
};

TEST(IoregTool, PrintsSysfsDevicesAsTheRegistryTree) {
  FakeSysfs sysfs;
  setenv("TAMVO_IOREG_SYSFS", sysfs.dir.path().c_str(), 1);
  auto out = run_command(TAMVO_IOREG_PATH, {"-p", "IOUSB", "-l", "-w", "0"});
  unsetenv("TAMVO_IOREG_SYSFS");
  ASSERT_TRUE(out);
  std::vector<UsbDevice> expected = {
      {"xHCI Host Controller", "0000:00:14.0"},
      {"USB2.0 Hub", std::nullopt},
      {"Officejet Pro 8600", "CN12 34"},  // a control character cannot break the line
      {"Key@board \"K1", ""},             // strip_quotes takes the outer quotes and the one before them
      {"IOUSBHostDevice", std::nullopt},
  };
  EXPECT_EQ(parse_ioreg(*out), expected) << *out;
  // Children stand below their parents.
  EXPECT_NE(out->find("\n| | +-o Officejet Pro 8600@01140000  <class IOUSBHostDevice"), std::string::npos) << *out;
}

TEST(IoregTool, WithoutPropertiesAndWithAWidth) {
  FakeSysfs sysfs;
  setenv("TAMVO_IOREG_SYSFS", sysfs.dir.path().c_str(), 1);
  auto nodes = run_command(TAMVO_IOREG_PATH, {"-p", "IOUSB"});
  auto narrow = run_command(TAMVO_IOREG_PATH, {"-p", "IOUSB", "-l", "-w", "12"});
  unsetenv("TAMVO_IOREG_SYSFS");
  ASSERT_TRUE(nodes && narrow);
  EXPECT_EQ(nodes->find("USB Product Name"), std::string::npos);
  EXPECT_EQ(parse_ioreg(*nodes).size(), 5u);
  for (auto line : printing::split_lines(*narrow)) EXPECT_LE(line.size(), 12u);
}

TEST(IoregTool, RefusesOtherPlanesAndOptions) {
  EXPECT_FALSE(run_command(TAMVO_IOREG_PATH, {"-p", "IOService", "-l"}));
  EXPECT_FALSE(run_command(TAMVO_IOREG_PATH, {"-p", "IOUSB", "-x"}));
  EXPECT_FALSE(run_command(TAMVO_IOREG_PATH, {"-p", "IOUSB", "-w", "wide"}));
  EXPECT_FALSE(run_command(TAMVO_IOREG_PATH, {"-l"}));
}

TEST(IoregTool, MachineWithoutUsbSysfsListsNothing) {
  TempDir empty;
  setenv("TAMVO_IOREG_SYSFS", empty.path().c_str(), 1);
  EXPECT_EQ(run_command(TAMVO_IOREG_PATH, {"-p", "IOUSB", "-l", "-w", "0"}), "");
  unsetenv("TAMVO_IOREG_SYSFS");
}

TEST(IoregTool, FoundBesideTheProgramUnlessThePathHasOne) {
  // This test runs from the build's program folder, so the stand-in is in its helper folder.
  auto found = printing::find_tool("ioreg");
  ASSERT_TRUE(found);
  EXPECT_EQ(std::filesystem::canonical(*found), std::filesystem::canonical(TAMVO_IOREG_PATH));
  ScriptedTools tools;
  tools.add("ioreg", "echo real");
  EXPECT_EQ(run_command("ioreg", {"-p", "IOUSB", "-l", "-w", "0"}), "real\n");
}

}  // namespace
}  // namespace tamvo::tools
