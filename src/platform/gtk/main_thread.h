#pragma once
// The application's main thread and the queue of work posted to it.

#include <chrono>
#include <functional>

namespace tamvo::gtk {

/// Records the calling thread as the main thread. Called once, before the loop.
void adopt_main_thread();

/// Whether the calling thread is the main thread.
bool on_main_thread();

/// Runs `work` at once on the main thread, else queues it on the main loop; false once the loop is gone.
bool post_to_main(std::function<void()> work);

/// Queues `work` on the main loop to run once `delay` has passed, never at once; false once the loop is gone.
bool post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work);

/// Marks the loop as gone: later posts are refused and queued work is dropped.
void close_main_queue();

}  // namespace tamvo::gtk
