#pragma once
// Tests only: turning the main loop (GLib's default main context) until something holds.

#include <glib.h>

#include <chrono>
#include <thread>

namespace tamvo::testing {

/// Turns the default main context until `done` holds or `limit` has passed; answers `done()`.
template <class Done>
bool pump_main_loop_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace tamvo::testing
