// Printer discovery against a real CUPS scheduler started by the test, with
// loopback listeners as network printers and a made-up sysfs USB tree read
// by the ioreg stand-in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cups_scheduler.h"
#include "printing/cups_printers.h"
#include "printing/loopback_listener.h"
#include "printing/presence.h"
#include "printing/scripted_tools.h"

namespace tamvo::printing {

// Readable failure output for printer lists.
void PrintTo(const Printer& p, std::ostream* os) {
  *os << "{" << p.name << ", default " << p.is_default << ", status " << int(p.status) << ", connection "
      << int(p.connection) << "}";
}

namespace {

using namespace std::chrono_literals;
using tamvo::testing::CupsScheduler;
using testing::LoopbackListener;
using testing::RefusingPort;
using testing::TempDir;

// Each test gets its own scheduler, started in SetUp and stopped when the fixture is destroyed; a
// failed ASSERT here ends the test before its body runs.
class DiscoveryWithCups : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CupsScheduler::available()) << "cupsd is not installed (scripts/setup.sh installs it)";
    cups_ = std::make_unique<CupsScheduler>();
  }
  std::unique_ptr<CupsScheduler> cups_;
};

// A sysfs USB tree with one printer whose serial is `serial`.
struct UsbTree {
  TempDir dir;
  // Builds bus/usb/devices/1-1 with vendor, product and serial files, then points
  // TAMVO_IOREG_SYSFS at the tree; the lower-case serial is still expected to match the queue's
  // "TAMVO-X1", as the Ready status below shows.
  explicit UsbTree(const std::string& serial) {
    std::string dev = "bus/usb/devices/1-1";
    std::filesystem::create_directories(dir.path() + "/" + dev);
    dir.write(dev + "/idVendor", "03f0\n");
    dir.write(dev + "/product", "HP LaserJet 200\n");
    dir.write(dev + "/serial", serial + "\n");
    setenv("TAMVO_IOREG_SYSFS", dir.path().c_str(), 1);
  }
  // Clears the variable so later tests do not read a tree that TempDir has removed.
  ~UsbTree() { unsetenv("TAMVO_IOREG_SYSFS"); }
};

TEST_F(DiscoveryWithCups, FinishedListInLpstatOrder) {
  LoopbackListener up;
  LoopbackListener ipp_up;
  RefusingPort down;
  UsbTree usb("tamvo-x1");
  const std::string loopback = "socket://127.0.0.1:";

  cups_->add_queue("a_office", loopback + std::to_string(up.port()), "Office Laser");
  cups_->add_queue("b_down", loopback + std::to_string(down.port()));
  cups_->add_queue("c_disabled", loopback + std::to_string(up.port()), "Disabled One");
  // This queue points at the live listener, so its expected Offline status comes only from being
  // disabled.
  cups_->disable("c_disabled");
  cups_->add_queue("d_ipp", "ipp://127.0.0.1:" + std::to_string(ipp_up.port()) + "/ipp/print");
  cups_->add_queue("e_usb", "usb://HP/LaserJet%20200?serial=TAMVO-X1", "Lab USB");
  // No device in the tree carries this serial, so the queue is expected Offline.
  cups_->add_queue("f_usb_missing", "usb://HP/DeskJet%20100?serial=NOT-HERE");
  // The capture URI has neither a network endpoint nor a USB serial, and the queue is expected
  // with connection Other.
  cups_->add_queue("g_capture", cups_->capture_uri(), "Capture");
  cups_->set_default("a_office");

  // The raw entries keep lpstat's order, so raw[0] is a_office and raw[4] is e_usb; value() fails
  // the test when the listing failed.
  auto raw = list_cups_printers().value();
  ASSERT_EQ(raw.size(), 7u) << cups_->error_log();
  // The socket URI becomes one host and port endpoint; the USB URI gives its serial and the
  // product name with %20 decoded to a space.
  EXPECT_EQ(raw[0].details, ConnectionDetails(EndpointDetails{{Endpoint{"127.0.0.1", up.port()}}}));
  EXPECT_EQ(raw[4].details, ConnectionDetails(UsbDetails{"TAMVO-X1", "LaserJet 200"}));

  // Descriptions replace queue names where set, so "b_down" keeps its name while "a_office" shows
  // as "Office Laser".
  auto printers = finalize_printers(std::move(raw));
  using C = PrinterConnection;
  using S = PrinterStatus;
  std::vector<Printer> expected = {
      {"Office Laser", "Office Laser", true, S::Ready, C::Network},
      {"b_down", "b_down", false, S::Offline, C::Network},
      {"Disabled One", "Disabled One", false, S::Offline, C::Network},
      {"d_ipp", "d_ipp", false, S::Ready, C::Network},
      {"Lab USB", "Lab USB", false, S::Ready, C::Usb},
      {"f_usb_missing", "f_usb_missing", false, S::Offline, C::Usb},
      {"Capture", "Capture", false, S::Ready, C::Other},
  };
  EXPECT_EQ(printers, expected);
  // The probes only opened and closed connections: no data reached the printers.
  for (std::size_t bytes : up.wait_for_closed(1, 10s)) EXPECT_EQ(bytes, 0u);
  for (std::size_t bytes : ipp_up.wait_for_closed(1, 10s)) EXPECT_EQ(bytes, 0u);
}

TEST_F(DiscoveryWithCups, NoQueuesAndNoDefault) {
  // The scheduler answers that it has none: an empty list, not a failed one.
  EXPECT_TRUE(list_cups_printers().value().empty());
  // An empty raw list also finalizes to an empty list.
  EXPECT_TRUE(finalize_printers(list_cups_printers().value()).empty());
}

TEST_F(DiscoveryWithCups, RemovedQueueAndChangedDefaultShowOnTheNextListing) {
  // Nothing has to listen on this port: the test checks only names and the default.
  cups_->add_queue("one", "socket://127.0.0.1:9");
  cups_->add_queue("two", cups_->capture_uri());
  cups_->set_default("one");
  auto first = list_cups_printers().value();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(first[0].is_default);
  // The second listing must show both changes made after the first: "one" gone and "two" the
  // default.
  cups_->set_default("two");
  cups_->remove_queue("one");
  auto second = list_cups_printers().value();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].name, "two");
  EXPECT_TRUE(second[0].is_default);
}

TEST_F(DiscoveryWithCups, CaptureBackendReceivesJobs) {
  cups_->add_queue("capture", cups_->capture_uri());
  TempDir docs;
  std::string file = docs.write("page.txt", "captured text\n");
  // -o media=A4 and -t set the option and title that the capture backend is expected to record.
  cups_->run("lp", {"-d", "capture", "-o", "media=A4", "-t", "my title", file});
  // Waits up to 20 seconds for the scheduler to hand the job to the backend.
  auto jobs = cups_->wait_for_captured(1, 20s);
  ASSERT_EQ(jobs.size(), 1u) << cups_->error_log();
  EXPECT_EQ(TempDir::read_path(jobs[0].path), "captured text\n");
  EXPECT_NE(jobs[0].options.find("media=A4"), std::string::npos) << jobs[0].options;
  EXPECT_EQ(jobs[0].title, "my title");
}

}  // namespace
}  // namespace tamvo::printing
