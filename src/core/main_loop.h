#pragma once
// Work handed to the main loop: GLib's default main context, which the main thread turns.

#include <glib.h>

#include <chrono>
#include <functional>

namespace tamvo {

/// Runs `work` from a main-loop callback; a panic in it ends the process with its report and status 101,
/// rather than unwind through GLib's C frames.
void run_guarded(const std::function<void()>& work);

/// Queues `work` on the main loop, from any thread, to run guarded and always later, never inside the
/// caller's own call. `priority` is GLib's: among ready sources, the lower runs first.
void post_to_main_loop(std::function<void()> work, int priority = G_PRIORITY_DEFAULT);

/// Queues `work` on the main loop, to run guarded once `delay` has passed.
void post_to_main_loop_after(std::chrono::milliseconds delay, std::function<void()> work);

}  // namespace tamvo
