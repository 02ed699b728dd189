// A test-only driver of the updater library, run as a child process by the
// updater's tests.
//
//   updater_test_driver install DIR ARCHIVE [--pause]
//     Installs ARCHIVE over the program folder DIR (program "tamvo"). With
//     --pause every step is written to standard output as a line, and the
//     driver waits for one byte on standard input before going on.
//
//   updater_test_driver update DIR SETTINGS CA
//     Runs the "updater" plugin for the program folder DIR (running version
//     0.6.0) with the settings in the JSON file SETTINGS, trusting the CA in
//     the PEM file CA: "check", then "download_and_install" when an update is
//     available, as the page does. Writes "check <answer>", each progress
//     message as "progress <json>", and "installed" or "error <text>". Once
//     installed it restarts: it executes DIR/tamvo in its place.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/updater/installer.h"
#include "platform/updater/manifest.h"
#include "platform/updater/updater_plugin.h"

namespace {

using namespace tamvo;
using namespace tamvo::updater;

std::mutex out_mu;

void say(const std::string& line) {
  std::lock_guard lock(out_mu);
  std::string text = line + "\n";
  if (write(1, text.data(), text.size()) < 0) _exit(3);
}

void pause_at(std::string_view step) {
  say(std::string(step));
  char byte;
  if (read(0, &byte, 1) != 1) _exit(3);
}

int install(int argc, char** argv) {
  if (argc < 4) return 2;
  bool pause = argc > 4 && std::strcmp(argv[4], "--pause") == 0;
  int fd = open(argv[3], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "error: cannot open %s\n", argv[3]);
    return 1;
  }
  auto done = install_archive(fd, {argv[2], "tamvo"}, pause ? StepHook(pause_at) : StepHook());
  close(fd);
  if (!done) {
    std::fprintf(stderr, "error: %s\n", done.error().c_str());
    return 1;
  }
  return 0;
}

#ifdef TAMVO_UPDATER_TEST_TRUST
class PrintingChannel : public Channel {
 public:
  std::uint64_t id() const override { return 1; }
  bool send(std::string json) override {
    say("progress " + json);
    return true;
  }
};

struct Answer {
  bool ok;
  std::string body;
};

Answer call(Plugin& plugin, const std::string& command, nlohmann::json args) {
  std::promise<Answer> answer;
  auto channel = std::make_shared<PrintingChannel>();
  CommandInvocation inv;
  inv.command = "plugin:updater|" + command;
  inv.body = std::move(args);
  inv.resolver = InvocationResolver([&](bool ok, std::string body) { answer.set_value({ok, std::move(body)}); });
  inv.open_channel = [channel](const std::string& arg) -> std::shared_ptr<Channel> {
    return arg == "__CHANNEL__:1" ? channel : nullptr;
  };
  if (!plugin.handle(command, std::move(inv))) return {false, "unknown command"};
  return answer.get_future().get();
}

std::string read_text(const char* path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int update(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string dir = argv[2];
  UpdaterEnvironment env;
  env.current_version = *config::parse_semver("0.6.0");
  env.target = current_target();
  env.install = {dir, "tamvo"};
  env.http.user_agent = "TamvoUpdaterTest/0.6.0";
  env.http.extra_ca_pem = read_text(argv[4]);
  auto plugin = make_updater_plugin(std::move(env));
  auto settings = nlohmann::json::parse(read_text(argv[3]), nullptr, false);
  auto init = plugin->initialize(settings, nullptr);
  if (!init) {
    say("error " + init.error());
    return 1;
  }
  auto checked = call(*plugin, "check", nlohmann::json::object());
  if (!checked.ok) {
    say("error " + checked.body);
    return 1;
  }
  say("check " + checked.body);
  if (!nlohmann::json::parse(checked.body).value("available", false)) return 0;
  auto installed = call(*plugin, "download_and_install", {{"onEvent", "__CHANNEL__:1"}});
  if (!installed.ok) {
    say("error " + installed.body);
    return 1;
  }
  say("installed");
  // The restart: the program's own executable, afresh, in this process's place.
  const std::string program = dir + "/tamvo";
  execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
  say(std::string("error cannot restart: ") + std::strerror(errno));
  return 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "install") == 0) return install(argc, argv);
#ifdef TAMVO_UPDATER_TEST_TRUST
  if (argc >= 2 && std::strcmp(argv[1], "update") == 0) return update(argc, argv);
#endif
  std::fprintf(stderr, "usage: updater_test_driver install DIR ARCHIVE [--pause] | update DIR SETTINGS CA\n");
  return 2;
}
