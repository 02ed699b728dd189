/*
 * Hands print-run work across threads: to the GLib main loop as a one-shot idle callback, or to
 * the shared runtime's blocking pool.
 */
#include "platform/print/main_loop_work.h"

#include <glib.h>

#include <exception>
#include <utility>

#include "core/panic.h"
#include "core/task_runtime.h"

namespace tamvo::print {

void post_to_main_loop(std::function<void()> work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (const std::exception& e) {
          fatal(e);
        }
        // Removing the source after one call makes GLib run the destroy notify, which frees the
        // heap copy of the work.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool start_blocking(std::function<void()> work) {
  try {
    return TaskRuntime::shared().spawn_blocking(std::move(work)).has_value();
  } catch (const std::exception& e) {
    report_panic(e);
    return false;
  }
}

}  // namespace tamvo::print
