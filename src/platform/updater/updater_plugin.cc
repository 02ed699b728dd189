/*
 * Exposes the Updater to pages as four commands and keeps what lies between them in a State shared
 * under one mutex: the last available offer, a verified download and a busy flag. Each handler
 * checks and updates State under the lock, copies the shared pointers it needs, and runs the
 * blocking work on the task runtime's pool, answering through the resolver. The offered and
 * downloaded fields enforce the order check, download, install. busy allows one download or
 * install at a time, and check ignores it. ProgressSender turns download callbacks into throttled
 * channel messages.
 */
#include "platform/updater/updater_plugin.h"

#include <exception>
#include <mutex>

#include "config/host_settings.h"
#include "config/test_tls.h"
#include "config/user_agent.h"
#include "core/args.h"
#include "core/panic.h"
#include "core/task_runtime.h"
#include "platform/updater/manifest.h"
#include "tamvo_generated/config.h"

namespace tamvo::updater {
namespace {

using nlohmann::json;

constexpr std::uint64_t kProgressStep = 64 * 1024;

struct State {
  std::mutex mu;
  std::shared_ptr<const Updater> updater;
  // Set only when a check finds an update; a check that finds none clears it, so a later download
  // is refused.
  std::optional<UpdateCheck> offered;              // the last check's update
  // Held as a shared_ptr so install can use it outside the lock and then tell, by identity,
  // whether it is still the kept one.
  std::shared_ptr<DownloadedUpdate> downloaded;    // verified, waiting for "install"
  bool busy = false;                               // a download or install runs
};

json optional_json(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Only these five fields reach the page; the archive URL and signature stay in State.
std::string check_answer(const UpdateCheck& c) {
  return json{{"available", c.available},     {"currentVersion", c.current_version}, {"version", c.version},
              {"date", optional_json(c.date)}, {"notes", optional_json(c.notes)}}
      .dump();
}

json length_json(std::optional<std::uint64_t> length) { return length ? json(*length) : json(nullptr); }

// Progress messages to the page's channel, at most one per 64 KiB.
class ProgressSender {
 public:
  explicit ProgressSender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

  DownloadProgress callbacks() {
    DownloadProgress p;
    p.started = [this](std::optional<std::uint64_t> length) {
      length_ = length;
      send({{"event", "started"}, {"contentLength", length_json(length)}});
    };
    // The length argument is ignored; messages repeat the one saved by started.
    p.progress = [this](std::uint64_t downloaded, std::optional<std::uint64_t>) {
      latest_ = downloaded;
      // Sends once at least kProgressStep bytes have arrived since the last message. For reports
      // at 30000, 70000 and 100000, only 70000 is sent, and finished then sends 100000.
      if (downloaded - sent_ >= kProgressStep) send_progress();
    };
    p.finished = [this] {
      // Flushes a count the step held back, so the final progress message shows every byte before
      // finished.
      if (latest_ != sent_) send_progress();
      send({{"event", "finished"}});
    };
    return p;
  }

 private:
  void send_progress() {
    sent_ = latest_;
    send({{"event", "progress"}, {"downloaded", latest_}, {"contentLength", length_json(length_)}});
  }
  void send(const json& message) {
    // A null channel drops every message, which lets a download run with no onEvent.
    if (channel_) channel_->send(message.dump());
  }

  std::shared_ptr<Channel> channel_;
  std::optional<std::uint64_t> length_;
  std::uint64_t latest_ = 0, sent_ = 0;
};

// The page's progress channel named by "onEvent"; null when the call names none.
Expected<std::shared_ptr<Channel>> progress_channel(const CommandInvocation& inv, std::string_view command) {
  const auto* args = std::get_if<json>(&inv.body);
  // A non-object body, or a missing or null onEvent, is not an error: the call gets a null
  // channel.
  if (!args || !args->is_object()) return std::shared_ptr<Channel>();
  auto it = args->find("onEvent");
  if (it == args->end() || it->is_null()) return std::shared_ptr<Channel>();
  if (!it->is_string()) {
    return Error{invalid_args_error(command, "onEvent",
                                    "invalid type: " + describe_json_value(*it) + ", expected a string")};
  }
  // A missing open_channel and a name the page does not know give the same invalid-value error.
  auto channel = inv.open_channel ? inv.open_channel(it->get<std::string>()) : nullptr;
  if (!channel) {
    return Error{invalid_args_error(command, "onEvent",
                                    "invalid value: " + describe_json_value(*it) + ", expected a channel of the page")};
  }
  return channel;
}

// Runs `work` on the blocking pool; an exception becomes the call's error.
void run_blocking(InvocationResolver resolver, std::function<void()> work) {
  // Only std::exception is caught. The resolver is copied into the task and is also used here when
  // the pool cannot start it.
  auto started = TaskRuntime::shared().spawn_blocking([resolver, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      resolver.reject(std::string("the updater failed: ") + e.what());
    }
  });
  if (!started) resolver.reject(thread_start_error(started.error()));
}

// Clears the busy mark when a download or install ends, however it ends;
// before the answer, so that the page's next call finds it cleared.
struct BusyMark {
  std::shared_ptr<State> state;
  // Resetting state makes a second release, from the destructor after an explicit one, do nothing.
  void release() {
    if (!state) return;
    std::lock_guard lock(state->mu);
    state->busy = false;
    state.reset();
  }
  ~BusyMark() { release(); }
};

class UpdaterPlugin : public Plugin {
 public:
  // A given environment is used as is; with none, one is built from the running program at each
  // initialize.
  explicit UpdaterPlugin(std::optional<UpdaterEnvironment> env)
      : env_(std::move(env)), state_(std::make_shared<State>()) {}

  std::string name() const override { return "updater"; }

  // Each call builds a fresh Updater and swaps it in under the lock. Running tasks keep the one
  // they copied, and offered and downloaded are left as they were.
  Expected<bool> initialize(const json& settings, ApplicationHandle) override {
    auto read = read_updater_settings(settings, config::kTestBuild);
    if (!read) return Error{read.error()};
    auto env = environment();
    if (!env) return Error{env.error()};
    std::lock_guard lock(state_->mu);
    state_->updater = std::make_shared<const Updater>(std::move(*read), std::move(*env));
    return true;
  }

  bool handle(std::string_view command, CommandInvocation inv) override {
    if (command == "check") {
      check(std::move(inv));
    } else if (command == "download" || command == "download_and_install") {
      download(command, std::move(inv));
    } else if (command == "install") {
      install(std::move(inv));
    } else {
      return false;
    }
    return true;
  }

 private:
  Expected<UpdaterEnvironment> environment() const {
    if (env_) return *env_;
    auto running = running_program();
    if (!running) return Error{"the updater cannot find the program's folder: " + running.error()};
    auto version = config::parse_semver(config::generated::PACKAGE_VERSION);
    if (!version) panic(version.error());  // a constant of the build
    UpdaterEnvironment env;
    env.current_version = *version;
    env.target = current_target();
    env.install = *running;
    env.http.user_agent = std::string(config::USER_AGENT);
#ifdef TAMVO_UPDATER_TEST_TRUST
    if constexpr (config::kTestBuild) env.http.extra_ca_pem = std::string(config::TEST_TLS_CA_PEM);
#endif
    return env;
  }

  std::shared_ptr<const Updater> updater() {
    std::lock_guard lock(state_->mu);
    return state_->updater;
  }

  void check(CommandInvocation inv) {
    // check never looks at busy, so it can run beside a download or install.
    auto up = updater();
    if (!up) return inv.resolver.reject("the updater is not initialised");
    auto state = state_;
    run_blocking(inv.resolver, [state, up, resolver = inv.resolver] {
      auto found = up->check();
      if (!found) return resolver.reject(found.error());
      {
        std::lock_guard lock(state->mu);
        // Replaces or clears the offer, so download uses the result of the most recent finished
        // check.
        state->offered = found->available ? std::optional<UpdateCheck>(*found) : std::nullopt;
      }
      resolver.resolve(check_answer(*found));
    });
  }

  void download(std::string_view command, CommandInvocation inv) {
    // The channel is resolved before the lock, so a bad onEvent is rejected without marking busy.
    auto channel = progress_channel(inv, command);
    if (!channel) return inv.resolver.reject(channel.error());
    const bool and_install = command == "download_and_install";
    std::shared_ptr<const Updater> up;
    UpdateCheck offered;
    {
      std::lock_guard lock(state_->mu);
      up = state_->updater;
      if (!up) return inv.resolver.reject("the updater is not initialised");
      if (!state_->offered) return inv.resolver.reject("no update to download: check for one first");
      if (state_->busy) return inv.resolver.reject("an update is already being downloaded or installed");
      // busy is tested and set under one lock, so two calls cannot both pass.
      state_->busy = true;
      // A copy, so a check finishing meanwhile does not change what this download fetches.
      offered = *state_->offered;
    }
    auto state = state_;
    run_blocking(inv.resolver, [state, up, offered, and_install, channel = *channel, resolver = inv.resolver] {
      BusyMark mark{state};
      ProgressSender sender(channel);
      // Invoked at once so that every path yields one Expected, answered only after the busy mark
      // clears.
      auto done = [&]() -> Expected<bool> {
        auto got = up->download(offered, sender.callbacks());
        if (!got) return Error{got.error()};
        // download_and_install installs straight from got and never stores it in State; its
        // descriptor closes when got goes out of scope.
        if (and_install) return up->install(*got);
        std::lock_guard lock(state->mu);
        state->downloaded = std::make_shared<DownloadedUpdate>(std::move(*got));
        return true;
      }();
      mark.release();
      done ? resolver.resolve("null") : resolver.reject(done.error());
    });
  }

  void install(CommandInvocation inv) {
    std::shared_ptr<const Updater> up;
    std::shared_ptr<DownloadedUpdate> downloaded;
    {
      std::lock_guard lock(state_->mu);
      up = state_->updater;
      if (!up) return inv.resolver.reject("the updater is not initialised");
      // busy is tested before downloaded, so a running download_and_install reports busy rather
      // than a missing download.
      if (state_->busy) return inv.resolver.reject("an update is already being downloaded or installed");
      if (!state_->downloaded) return inv.resolver.reject("no downloaded update to install: download one first");
      state_->busy = true;
      downloaded = state_->downloaded;
    }
    auto state = state_;
    run_blocking(inv.resolver, [state, up, downloaded, resolver = inv.resolver] {
      BusyMark mark{state};
      auto installed = up->install(*downloaded);
      // A failed install keeps the verified archive for another try.
      if (installed) {
        std::lock_guard lock(state->mu);
        // Clears only the entry this task installed, compared by pointer.
        if (state->downloaded == downloaded) state->downloaded.reset();
      }
      mark.release();
      installed ? resolver.resolve("null") : resolver.reject(installed.error());
    });
  }

  std::optional<UpdaterEnvironment> env_;
  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(std::nullopt); }

std::unique_ptr<Plugin> make_updater_plugin(UpdaterEnvironment environment) {
  return std::make_unique<UpdaterPlugin>(std::move(environment));
}

}  // namespace tamvo::updater
