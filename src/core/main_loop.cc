/*
 * Posts work to GLib's default main context. Each function is held on the heap behind an idle or
 * timeout source, and each runs through run_guarded, so an exception ends the process instead of
 * unwinding through GLib.
 */
#include "core/main_loop.h"

#include <exception>
#include <utility>

#include "core/panic.h"

namespace tamvo {
namespace {

using Work = std::function<void()>;

// Returning G_SOURCE_REMOVE detaches the source after one run. GLib then calls free_posted to
// delete the held function.
gboolean run_posted(gpointer data) {
  run_guarded(*static_cast<Work*>(data));
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<Work*>(data); }

// Attached to the default context itself: g_main_context_invoke would run the
// work on the calling thread whenever that thread can acquire the context.
guint attach(GSource* source, int priority, Work work) {
  g_source_set_priority(source, priority);
  g_source_set_callback(source, run_posted, new Work(std::move(work)), free_posted);
  const guint id = g_source_attach(source, g_main_context_default());
  // Once attached, the context keeps its own reference to the source. Dropping ours leaves the
  // source alive until it has run or is removed.
  g_source_unref(source);
  return id;
}

}  // namespace

void run_guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    // Only std::exception is caught here. fatal writes the report and exits with status 101.
    fatal(e);
  }
}

void post_to_main_loop(std::function<void()> work, int priority) {
  attach(g_idle_source_new(), priority, std::move(work));
}

unsigned post_to_main_loop_after(std::chrono::milliseconds delay, std::function<void()> work) {
  return attach(g_timeout_source_new(static_cast<guint>(delay.count())), G_PRIORITY_DEFAULT, std::move(work));
}

unsigned post_to_main_loop_after_seconds(std::chrono::seconds delay, std::function<void()> work) {
  return attach(g_timeout_source_new_seconds(static_cast<guint>(delay.count())), G_PRIORITY_DEFAULT, std::move(work));
}

}  // namespace tamvo
