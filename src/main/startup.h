#pragma once
// Start-up: the application context built on a thread of its own, the
// application built from the builder and the context, then the event loop.
// Every failure ends the process with status 101.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/app_context.h"
#include "core/expected.h"
#include "core/thread.h"
#include "platform/gtk/app.h"

namespace tamvo::shell {

/// The stack of the thread that builds the application context: 8 MiB.
inline constexpr std::size_t CONTEXT_THREAD_STACK = 8u * 1024 * 1024;
/// The name of that thread, as its panic report shows it.
inline constexpr std::string_view CONTEXT_THREAD_NAME = "app-context";
/// The line written after the context thread's panic report.
inline constexpr std::string_view CONTEXT_PANIC_LINE =
    "the generated application context panicked while it was being created";

/// The steps of start-up, replaceable so that their failures can be tried.
struct StartupSteps {
  std::function<config::AppContext(config::PageAssets)> build_context = config::build_app_context;
  std::function<Expected<std::shared_ptr<gtk::App>>(gtk::AppBuilder, config::AppContext)> build_app = gtk::build_app;
  std::function<Expected<JoinableThread>(std::string, std::size_t, std::function<void()>)> spawn_thread =
      spawn_joinable_thread;
};

/// Builds the context on its own thread and waits for it; any failure ends the process with status 101.
config::AppContext build_context_on_thread(const StartupSteps& steps);

/// Builds the context and the application and runs the event loop; never returns.
[[noreturn]] void start_program(gtk::AppBuilder builder, const StartupSteps& steps = {});

}  // namespace tamvo::shell
