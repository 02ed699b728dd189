/*
 * Runs start-up in order: it builds the application context on a separate thread with a set stack
 * size and joins it, then builds the application from the builder and the context, then runs the
 * event loop. A spawn, join or build failure goes to fatal with a message. A panic in the context
 * thread exits with status 101 after one fixed line.
 */
#include "main/startup.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/panic.h"

namespace tamvo::shell {

config::AppContext build_context_on_thread(const StartupSteps& steps) {
  // Empty until the thread emplaces a context, so a thread that stopped before that point is
  // detected below.
  std::optional<config::AppContext> context;
  auto thread = steps.spawn_thread(std::string(CONTEXT_THREAD_NAME), CONTEXT_THREAD_STACK,
                                   [&] { context.emplace(steps.build_context(config::PageAssets{})); });
  if (!thread) fatal("unable to create thread with 8MiB stack: " + thread.error());
  auto panicked = thread->join();
  if (!panicked) fatal("failed to join thread: " + panicked.error());
  // Exits when the thread reports a panic, or when it ended without producing a context.
  if (*panicked || !context) {
    // The thread has written its panic report already.
    std::fprintf(stderr, "%.*s\n", int(CONTEXT_PANIC_LINE.size()), CONTEXT_PANIC_LINE.data());
    std::exit(101);
  }
  return std::move(*context);
}

void start_program(gtk::AppBuilder builder, const StartupSteps& steps) {
  config::AppContext context = build_context_on_thread(steps);
  auto app = steps.build_app(std::move(builder), std::move(context));
  if (!app) fatal("error while running Morlo: " + app.error());
  (*app)->run();
}

}  // namespace tamvo::shell
