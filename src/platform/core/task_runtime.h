#pragma once
// The shared task runtime: worker threads for command tasks and a separate
// pool for blocking work, so that a slow tool never holds up a worker.

#include <functional>
#include <memory>
#include <optional>
#include <exception>
#include <utility>

#include "platform/core/panic.h"

namespace tamvo {

class TaskRuntime {
 public:
  /// The shared runtime, created on first use.
  static TaskRuntime& shared();

  /// Runs `task` on a worker thread. A panic in it is reported and dropped.
  void spawn(std::function<void()> task);

  /// Runs `work` on the blocking pool. A panic in it is reported and dropped.
  void spawn_blocking(std::function<void()> work);

  struct Impl;

 private:
  TaskRuntime();
  std::unique_ptr<Impl> impl_;
};

/// Runs `work` on the blocking pool, then `then` on a worker with its result:
/// empty when `work` failed (panicked; the panic is reported).
template <class T>
void spawn_blocking_then(std::function<T()> work, std::function<void(std::optional<T>)> then) {
  TaskRuntime::shared().spawn_blocking([work = std::move(work), then = std::move(then)]() mutable {
    std::optional<T> result;
    try {
      result.emplace(work());
    } catch (const std::exception& e) {
      report_panic(e);
      result.reset();
    }
    TaskRuntime::shared().spawn([then = std::move(then), result = std::move(result)]() mutable {
      then(std::move(result));
    });
  });
}

}  // namespace tamvo
