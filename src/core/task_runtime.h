#pragma once
// The shared task runtime: worker threads for command tasks and a separate
// pool for blocking work, so that a slow tool never holds up a worker.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/expected.h"
#include "core/panic.h"

namespace tamvo {

/// A queue served by threads that are started on demand, up to `max_threads`,
/// of which all but `keep_threads` end after a while without work.
class ThreadPool {
 public:
  /// Starts a detached thread running `body`; the error is the system's text.
  using StartFn = std::function<Expected<bool>(std::function<void()> body, std::string name)>;

  /// `start` starts the pool's threads (the program's detached threads when null).
  ThreadPool(std::string name, std::size_t max_threads, std::size_t keep_threads, StartFn start = nullptr);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  /// Runs `job` on a thread of the pool. When it needs a new thread and none can be
  /// started, the pool stays as it was, `job` is released without running, and the
  /// error is the system's text.
  [[nodiscard]] Expected<bool> submit(std::function<void()> job);

  /// Threads started and not ended.
  std::size_t threads() const;

 private:
  void serve();

  std::string name_;
  std::size_t max_threads_;
  std::size_t keep_threads_;
  StartFn start_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

class TaskRuntime {
 public:
  /// The shared runtime, created on first use.
  static TaskRuntime& shared();

  /// Runs `task` on a worker thread. A panic in it is reported and dropped.
  /// When no thread can be started for it, it is released without running and the error says why.
  [[nodiscard]] Expected<bool> spawn(std::function<void()> task);

  /// Runs `work` on the blocking pool. A panic in it is reported and dropped.
  /// When no thread can be started for it, it is released without running and the error says why.
  [[nodiscard]] Expected<bool> spawn_blocking(std::function<void()> work);

  struct Impl;

 private:
  TaskRuntime();
  std::unique_ptr<Impl> impl_;
};

/// The error text of a task that could not start: "the program could not start a thread: <system error>".
std::string thread_start_error(const std::string& system_error);

/// Runs `work` on the blocking pool, then `then` on a worker with its result:
/// empty when `work` failed (panicked; the panic is reported) or could not start
/// (then `then` runs at once, on the calling thread). When no worker can start
/// for `then`, it runs on the blocking thread.
template <class T>
void spawn_blocking_then(std::function<T()> work, std::function<void(std::optional<T>)> then) {
  auto shared_then = std::make_shared<std::function<void(std::optional<T>)>>(std::move(then));
  auto started = TaskRuntime::shared().spawn_blocking([work = std::move(work), shared_then]() mutable {
    std::optional<T> result;
    try {
      result.emplace(work());
    } catch (const std::exception& e) {
      report_panic(e);
      result.reset();
    }
    auto shared_result = std::make_shared<std::optional<T>>(std::move(result));
    auto handed = TaskRuntime::shared().spawn([shared_then, shared_result] {
      (*shared_then)(std::move(*shared_result));
    });
    if (!handed) (*shared_then)(std::move(*shared_result));
  });
  if (!started) {
    report_panic(thread_start_error(started.error()), SourceLocation::here());
    (*shared_then)(std::nullopt);
  }
}

}  // namespace tamvo
