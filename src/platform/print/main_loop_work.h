#pragma once
// Work of the print run handed between the main loop and the blocking pool.

#include <functional>

namespace tamvo::print {

/// Runs `work` on the main loop, from any thread, and always later, never inside the caller's
/// own call. A panic in it ends the process with its report rather than unwind through GLib.
void post_to_main_loop(std::function<void()> work);

/// Starts `work` on the blocking pool; false (with a report) when it cannot be started.
bool start_blocking(std::function<void()> work);

}  // namespace tamvo::print
