/*
 * Records which thread is the main one and routes work to it through the main loop. One
 * process-wide flag, set by close_main_queue, makes later posts return false. Queued work is
 * wrapped so that it becomes a no-op if it runs after the flag is set.
 */
#include "platform/gtk/main_thread.h"

#include <atomic>
#include <thread>
#include <utility>

#include "core/main_loop.h"

namespace tamvo::gtk {
namespace {

// main_id is written before main_known is stored, so a reader that loads true also sees the id.
std::atomic<bool> main_known{false};
std::thread::id main_id;
std::atomic<bool> queue_closed{false};

// Work queued before the loop ended does not run after it.
std::function<void()> unless_closed(std::function<void()> work) {
  return [work = std::move(work)] {
    if (!queue_closed.load()) work();
  };
}

}  // namespace

void adopt_main_thread() {
  main_id = std::this_thread::get_id();
  main_known.store(true);
}

bool on_main_thread() { return main_known.load() && std::this_thread::get_id() == main_id; }

bool post_to_main(std::function<void()> work) {
  if (queue_closed.load()) return false;
  // On the main thread the work runs inline before returning, so its effects are visible to the
  // caller as soon as this returns true.
  if (on_main_thread()) {
    work();
    return true;
  }
  post_to_main_loop(unless_closed(std::move(work)));
  return true;
}

// Unlike post_to_main, this always queues, even when called on the main thread.
bool post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) {
  if (queue_closed.load()) return false;
  post_to_main_loop_after(delay, unless_closed(std::move(work)));
  return true;
}

void close_main_queue() { queue_closed.store(true); }

}  // namespace tamvo::gtk
