#include "platform/gtk/main_thread.h"

#include <glib.h>

#include <atomic>
#include <exception>
#include <thread>

#include "core/panic.h"

namespace tamvo::gtk {
namespace {

std::atomic<bool> main_known{false};
std::thread::id main_id;
std::atomic<bool> queue_closed{false};

gboolean run_posted(gpointer data) {
  if (!queue_closed.load()) run_guarded(*static_cast<std::function<void()>*>(data));
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void adopt_main_thread() {
  main_id = std::this_thread::get_id();
  main_known.store(true);
}

bool on_main_thread() { return main_known.load() && std::this_thread::get_id() == main_id; }

bool post_to_main(std::function<void()> work) {
  if (queue_closed.load()) return false;
  if (on_main_thread()) {
    work();
    return true;
  }
  // Always an idle source on the default context: g_main_context_invoke would
  // run the work on the calling thread when it can acquire the context.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, new std::function<void()>(std::move(work)), free_posted);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
  return true;
}

bool post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) {
  if (queue_closed.load()) return false;
  GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
  g_source_set_callback(source, run_posted, new std::function<void()>(std::move(work)), free_posted);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
  return true;
}

void run_guarded(const std::function<void()>& work) {
  // A panic must not unwind through the toolkit's C frames.
  try {
    work();
  } catch (const std::exception& e) {
    fatal(e);
  }
}

void close_main_queue() { queue_closed.store(true); }

}  // namespace tamvo::gtk
