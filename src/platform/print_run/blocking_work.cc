/*
 * Starts work on the shared runtime's blocking pool, reporting an exception from the spawn and
 * answering false instead.
 */
#include "platform/print_run/blocking_work.h"

#include <exception>
#include <utility>

#include "core/panic.h"
#include "core/task_runtime.h"

namespace tamvo::print {

bool start_blocking(std::function<void()> work) {
  try {
    return TaskRuntime::shared().spawn_blocking(std::move(work)).has_value();
  } catch (const std::exception& e) {
    report_panic(e);
    return false;
  }
}

}  // namespace tamvo::print
