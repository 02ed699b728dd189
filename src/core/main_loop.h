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

/// Queues `work` on the main loop, to run guarded once `delay` has passed; answers the id of its
/// source, with which g_source_remove takes the work back while it waits.
unsigned post_to_main_loop_after(std::chrono::milliseconds delay, std::function<void()> work);

/// As post_to_main_loop_after, on GLib's coarse timer: the work runs within a second of `delay`,
/// before or after it, woken together with the other work of that second.
unsigned post_to_main_loop_after_seconds(std::chrono::seconds delay, std::function<void()> work);

}  // namespace tamvo
