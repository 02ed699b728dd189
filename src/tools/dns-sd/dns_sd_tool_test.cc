// The dns-sd stand-in as a child process.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "printing/child_process.h"
#include "printing/dnssd.h"
#include "printing/probe_pool.h"
#include "printing/scripted_tools.h"
#include "printing/tool_path.h"
#include "tools/dns-sd/reached_line.h"

namespace tamvo::printing {
namespace {

// Runs the stand-in to its end; its exit status and what it printed.
std::pair<int, std::string> run(const std::vector<std::string>& args) {
  ChildOptions options;
  options.stdin_null = true;
  auto child = spawn_child(TAMVO_DNS_SD_PATH, "dns-sd", args, options);
  if (!child) return {-1, ""};
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(child->stdout_fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(child->stdout_fd);
  int status = reap_child(child->pid);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(DnsSdLine, NamesInPresentationForm) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"Office Jet", "Office\\032Jet"},
      {"a.b", "a\\.b"},
      {"back\\slash", "back\\\\slash"},
      {"line\nfeed\r", "line\\010feed\\013"},
      {std::string_view("nul\0", 4), "nul\\000"},
      {"tab\t\x7F", "tab\\009\\127"},
      {"caf\xC3\xA9 #1", "caf\xC3\xA9\\032#1"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tools::escape_label(c.in), c.out) << c.in;
  EXPECT_EQ(tools::escape_name("_ipp._tcp"), "_ipp._tcp");
  EXPECT_EQ(tools::escape_name("my domain.local"), "my\\032domain.local");
}

// What the discovery reads back from the line: the endpoint, whatever the
// instance name holds.
TEST(DnsSdLine, ReadBackGivesTheResolvedEndpoint) {
  const std::string_view names[] = {
      "Office Jet",
      "x can be reached at 10.9.9.9:22 ",
      "x\ny can be reached at 10.9.9.9:22",
      "a:1",
  };
  for (auto name : names) {
    std::string line = tools::reached_line("12:00:00", name, "_ipp._tcp", "local", "192.168.1.20", 631, 2);
    EXPECT_TRUE(line.ends_with(" can be reached at 192.168.1.20:631 (interface 2)\n")) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(first_dnssd_endpoint(line), (Endpoint{"192.168.1.20", 631})) << line;
  }
  EXPECT_EQ(tools::reached_line("t", "P", "_ipp._tcp", "local.", "h.local.", 1, 0),
            "t  P._ipp._tcp.local. can be reached at h.local.:1 (interface 0)\n");
}

// Points the Avahi client of every child at a system bus that does not exist,
// so that no daemon answers whether or not one runs on this machine.
class NoAvahiDaemon {
 public:
  NoAvahiDaemon() {
    if (const char* old = std::getenv(kVariable)) saved_ = old;
    setenv(kVariable, ("unix:path=" + dir_.path() + "/no-bus").c_str(), 1);
  }
  ~NoAvahiDaemon() {
    if (saved_) {
      setenv(kVariable, saved_->c_str(), 1);
    } else {
      unsetenv(kVariable);
    }
  }
  NoAvahiDaemon(const NoAvahiDaemon&) = delete;
  NoAvahiDaemon& operator=(const NoAvahiDaemon&) = delete;

 private:
  static constexpr const char* kVariable = "DBUS_SYSTEM_BUS_ADDRESS";
  testing::TempDir dir_;
  std::optional<std::string> saved_;
};

TEST(DnsSdTool, PrintsNothingWithoutTheAvahiDaemon) {
  NoAvahiDaemon no_daemon;
  auto [status, out] = run({"-L", "Office Jet", "_ipp._tcp", "local."});
  EXPECT_EQ(out, "");
  EXPECT_NE(status, 0);
}

TEST(DnsSdTool, RefusesOtherUses) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"-B", "_ipp._tcp"}, {"-L", "only-instance"}, {"-L", "a", "b", "c", "d"}}) {
    auto [status, out] = run(args);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out, "");
  }
}

TEST(DnsSdTool, BonjourPrinterEndsUnreachableWithoutTheDaemon) {
  NoAvahiDaemon no_daemon;
  // With no dns-sd on the search path, the probe finds the stand-in beside the program.
  auto found = find_tool("dns-sd");
  ASSERT_TRUE(found);
  EXPECT_EQ(std::filesystem::canonical(*found), std::filesystem::canonical(TAMVO_DNS_SD_PATH));
  auto [sender, receiver] = make_probe_channel<ProbeReport>();
  std::string error;
  ASSERT_TRUE(submit_bonjour_probe(ProbePool::shared(), "Office Jet", "_ipp._tcp", std::move(sender), 2, error)) << error;
  auto got = receiver.receive_until(std::chrono::steady_clock::now() + std::chrono::seconds(30));
  ASSERT_TRUE(got.value);
  EXPECT_EQ(got.value->index, 2u);
  EXPECT_FALSE(got.value->reachable);
}

}  // namespace
}  // namespace tamvo::printing
