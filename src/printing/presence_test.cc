/*
 * Tests finalize_printers end to end. ScriptedTools provide shell scripts named ioreg and dns-sd
 * that log their calls to files. Loopback listeners accept, refuse or stay silent, giving probes
 * real sockets to reach. The helpers build RawPrinter entries whose id equals their name, and
 * statuses reduces a result to its statuses for compact comparisons.
 */
#include "printing/presence.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/panic.h"
#include "printing/loopback_listener.h"
#include "printing/scripted_tools.h"

namespace tamvo::printing {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackListener;
using testing::RefusingPort;
using testing::ScriptedTools;
using testing::SilentListener;

// The name is copied into id before it is moved into name.
RawPrinter entry(std::string name, ConnectionDetails details, PrinterStatus status = PrinterStatus::Ready,
                 PrinterConnection connection = PrinterConnection::Network) {
  RawPrinter p;
  p.details = std::move(details);
  p.id = name;
  p.name = std::move(name);
  p.status = status;
  p.connection = connection;
  return p;
}

RawPrinter usb(std::string name, std::optional<std::string> serial, std::string model,
               PrinterStatus status = PrinterStatus::Ready) {
  return entry(std::move(name), UsbDetails{std::move(serial), std::move(model)}, status, PrinterConnection::Usb);
}

// A single endpoint on the loopback address at the given port.
EndpointDetails at(std::uint16_t port) { return EndpointDetails{{Endpoint{"127.0.0.1", port}}}; }

std::vector<PrinterStatus> statuses(const std::vector<Printer>& printers) {
  std::vector<PrinterStatus> out;
  for (const auto& p : printers) out.push_back(p.status);
  return out;
}

// An ioreg that logs its arguments and prints `tree`.
void add_ioreg(ScriptedTools& tools, const std::string& tree, int status = 0) {
  tools.dir().write("tree", tree);
  // Each run appends its arguments, each followed by "|", then a newline to ioreg-log, prints the
  // tree file and exits with status. One call with the expected arguments therefore logs
  // "-p|IOUSB|-l|-w|0|\n".
  tools.add("ioreg", "dir=$(dirname \"$0\")\nprintf '%s|' \"$@\" >> \"$dir/ioreg-log\"\necho >> \"$dir/ioreg-log\"\n"
                     "cat \"$dir/tree\"\nexit " + std::to_string(status));
}

constexpr auto Ready = PrinterStatus::Ready;
constexpr auto Busy = PrinterStatus::Busy;
constexpr auto Attention = PrinterStatus::Attention;
constexpr auto Offline = PrinterStatus::Offline;

TEST(FinalizePrinters, EmptyAndUncheckedInputs) {
  ScriptedTools tools;
  add_ioreg(tools, "");
  // An empty list gives an empty result.
  EXPECT_TRUE(finalize_printers({}).empty());
  auto out = finalize_printers({entry("virtual", NoDetails{}, Busy, PrinterConnection::Virtual),
                                entry("gone", at(1), Offline)});
  ASSERT_EQ(out.size(), 2u);
  // A virtual entry keeps its Busy status and is neither probed nor matched, and is_default stays
  // false from RawPrinter's default.
  EXPECT_EQ(out[0], (Printer{"virtual", "virtual", false, Busy, PrinterConnection::Virtual}));
  EXPECT_EQ(out[1].status, Offline);
  // The entry at port 1 is already offline, so it is not probed either.
  EXPECT_EQ(tools.dir().read("ioreg-log"), "");  // no USB entry: ioreg never ran
}

TEST(FinalizePrinters, OfflineEntriesAreNeitherMatchedNorProbed) {
  ScriptedTools tools;
  add_ioreg(tools, "+-o Office Inkjet 200@1\n");
  // A dns-sd that logs each run and answers at once: a probe of the offline
  // Bonjour printer would run it before the discovery ends.
  tools.add("dns-sd", "echo \"$2\" >> \"$(dirname \"$0\")/dns-sd-log\"\necho 'x can be reached at 127.0.0.1:9'");
  auto out = finalize_printers({
      usb("offline usb", std::nullopt, "Office Inkjet 200", Offline),
      entry("offline bonjour", BonjourDetails{"Gone", "_ipp._tcp"}, Offline),
  });
  EXPECT_EQ(statuses(out), (std::vector{Offline, Offline}));
  // An offline USB printer alone still makes ioreg run, once.
  EXPECT_EQ(tools.dir().read("ioreg-log"), "-p|IOUSB|-l|-w|0|\n");
  EXPECT_EQ(tools.dir().read("dns-sd-log"), "");
}

TEST(FinalizePrinters, UsbPrintersAgainstTheRegistry) {
  ScriptedTools tools;
  add_ioreg(tools,
            "+-o Root  <class IORegistryEntry>\n"
            "  +-o Office Inkjet 200@14100000  <class IOUSBHostDevice>\n"
            "  |   \"USB Serial Number\" = \"X1Y2\"\n");
  // The serial matches regardless of case ("x1y2" against "X1Y2"), and a serial decides alone: a
  // different model still matches and a close serial fails. Without a serial, "inkjet 200" matches
  // the device "Office Inkjet 200" despite case and the missing prefix. An empty model matches
  // nothing.
  auto out = finalize_printers({
      usb("by serial", "x1y2", "something else"),
      usb("wrong serial", "X1Y2Z", "Office Inkjet 200", Attention),
      usb("by model", std::nullopt, "inkjet 200", Busy),
      usb("no model", std::nullopt, ""),
      usb("already offline", "X1Y2", "Office Inkjet 200", Offline),
  });
  // Matched printers keep their given status, such as Busy, instead of becoming Ready.
  EXPECT_EQ(statuses(out), (std::vector{Ready, Offline, Busy, Offline, Offline}));
  EXPECT_EQ(tools.dir().read("ioreg-log"), "-p|IOUSB|-l|-w|0|\n");  // once, with these arguments
}

TEST(FinalizePrinters, RegistryWithoutDevicesOrWithoutAnswer) {
  {
    ScriptedTools tools;
    add_ioreg(tools, "no device lines at all\n");
    // A tree with no device lines still gives a device list, an empty one, so every USB printer
    // goes offline.
    auto out = finalize_printers({usb("a", "S", "M"), usb("b", std::nullopt, "M", Attention)});
    EXPECT_EQ(statuses(out), (std::vector{Offline, Offline}));
  }
  {
    // ioreg fails after printing a device: there is no device list, statuses stay.
    ScriptedTools tools;
    add_ioreg(tools, "+-o M@1\n", 1);
    // A nonzero exit discards the output, so no USB check is made at all.
    auto out = finalize_printers({usb("a", "S", "M"), usb("b", std::nullopt, "Q", Attention)});
    EXPECT_EQ(statuses(out), (std::vector{Ready, Attention}));
    EXPECT_EQ(tools.dir().read("ioreg-log"), "-p|IOUSB|-l|-w|0|\n");
  }
}

TEST(FinalizePrinters, ProbesMarkWhatDidNotAnswer) {
  LoopbackListener up;
  RefusingPort down;
  SilentListener silent;
  // Four silent endpoints take 4 x CONNECT_TIMEOUT: no report before the deadline.
  EndpointDetails slow;
  // Each silent endpoint costs a full connect timeout, so with four the report comes after the 1.5
  // s deadline.
  for (int i = 0; i < 4; ++i) slow.endpoints.push_back({"127.0.0.1", silent.port()});
  auto out = finalize_printers({
      entry("up", at(up.port()), Attention),
      entry("down", at(down.port())),
      entry("virtual", NoDetails{}, Ready, PrinterConnection::Virtual),
      entry("slow", slow, Busy),
      entry("up too", at(up.port())),
  });
  ASSERT_EQ(out.size(), 5u);
  std::vector<std::string> names;
  for (const auto& p : out) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"up", "down", "virtual", "slow", "up too"}));
  // A reachable printer keeps Attention. "down" is refused and "slow" misses the deadline, so both
  // go offline. The virtual entry is never probed, and two entries may share one listener.
  EXPECT_EQ(statuses(out), (std::vector{Attention, Offline, Ready, Offline, Ready}));
}

TEST(FinalizePrinters, EndsAsSoonAsEveryProbeHasReported) {
  LoopbackListener a, b, c;
  auto started = std::chrono::steady_clock::now();
  // Three reachable listeners let every probe report well before the deadline.
  auto out = finalize_printers({entry("a", at(a.port())), entry("b", at(b.port())), entry("c", at(c.port()))});
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(statuses(out), (std::vector{Ready, Ready, Ready}));
  // Returns early instead of waiting out PROBE_DEADLINE (1.5 s); the margin is generous.
  EXPECT_LT(elapsed, 1000ms);
}

TEST(FinalizePrinters, BonjourPrintersAreProbedThroughDnsSd) {
  ScriptedTools tools;
  LoopbackListener listener;
  tools.add("dns-sd", "case \"$2\" in\n"
                      "  Here) echo \"$2.$3$4 can be reached at 127.0.0.1:" + std::to_string(listener.port()) + "\" ;;\n"
                      "esac\nexec sleep 30");
  // The script prints a resolved address only for the instance "Here", then sleeps either way.
  // "Away" never resolves, so its probe cannot report and it goes offline at the deadline.
  auto out = finalize_printers({entry("here", BonjourDetails{"Here", "_ipp._tcp"}),
                                entry("away", BonjourDetails{"Away", "_ipp._tcp"})});
  EXPECT_EQ(statuses(out), (std::vector{Ready, Offline}));
}

// As "nobody", with room for one task (this one), no thread can start.
[[noreturn]] void discover_without_threads() {
  LoopbackListener listener;  // a printer that would answer
  // The group is dropped before the user, since a non-root process can no longer change its group.
  // Exit codes tell setup failures (2, 3), a Panic (7) and wrong statuses (5) apart from success
  // (0).
  if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
  rlimit one{1, 1};
  // With one process allowed for this user, creating a thread fails with EAGAIN.
  if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(3);
  std::vector<Printer> out;
  try {
    out = finalize_printers({entry("p", at(listener.port())), entry("q", at(listener.port()))});
  } catch (const Panic& p) {
    fprintf(stderr, "%s\n", p.what());
    _exit(7);
  }
  // Both printers would answer the listener, so Offline for both can only come from probes that
  // never started.
  _exit(statuses(out) == std::vector{Offline, Offline} ? 0 : 5);
}

TEST(FinalizePrintersDeathTest, ProbeThreadThatCannotStartLeavesItsPrinterOffline) {
  // The threadsafe style re-executes the test binary for the child, so setuid and the process
  // limit apply only inside that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Switching to uid 65534 needs root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to a user with no processes";
  // The discovery goes on: the printers whose probes could not start are offline, and the
  // failure is reported once for the call.
  EXPECT_EXIT(discover_without_threads(), ::testing::ExitedWithCode(0),
              "^printer discovery: 2 printer probe\\(s\\) could not start \\(failed to spawn thread: "
              "Resource temporarily unavailable \\(os error 11\\)\\); their printers count as offline\n$");
}

}  // namespace
}  // namespace tamvo::printing
