#include "core/task_runtime.h"

#include <exception>
#include <thread>

#include "core/panic.h"
#include "core/thread.h"

namespace tamvo {
namespace {

void run_guarded(std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    report_panic(e);
  }
}

}  // namespace

ThreadPool::ThreadPool(std::string name, std::size_t max_threads, std::size_t keep_threads, StartFn start)
    : name_(std::move(name)), max_threads_(max_threads), keep_threads_(keep_threads), start_(std::move(start)) {
  if (!start_) start_ = spawn_detached_thread;
}

Expected<bool> ThreadPool::submit(std::function<void()> job) {
  std::unique_lock lock(mu_);
  // Idle threads leave the idle count only once they run, so compare with
  // the jobs already waiting: each waiting job needs a thread of its own.
  if (queue_.size() < idle_ || threads_ >= max_threads_) {
    queue_.push_back(std::move(job));
    cv_.notify_one();
    return true;
  }
  // The new thread starts under the lock: it waits for it before it looks at the
  // queue, and nothing is changed unless it started.
  auto started = start_([this] { serve(); }, name_);
  if (!started) {
    lock.unlock();
    job = nullptr;  // released outside the lock: what it holds may answer a call
    return Error{started.error()};
  }
  ++threads_;
  queue_.push_back(std::move(job));
  return true;
}

std::size_t ThreadPool::threads() const {
  std::lock_guard lock(mu_);
  return threads_;
}

void ThreadPool::serve() {
  std::unique_lock lock(mu_);
  for (;;) {
    while (queue_.empty()) {
      ++idle_;
      bool woke = cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !queue_.empty(); });
      --idle_;
      if (!woke && threads_ > keep_threads_) {
        --threads_;
        return;
      }
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_guarded(job);
    job = nullptr;
    lock.lock();
  }
}

struct TaskRuntime::Impl {
  ThreadPool workers{"tamvo-worker", std::max(2u, std::thread::hardware_concurrency()),
                     std::max(2u, std::thread::hardware_concurrency())};
  ThreadPool blocking{"tamvo-blocking", 512, 0};
};

TaskRuntime::TaskRuntime() : impl_(std::make_unique<Impl>()) {}

TaskRuntime& TaskRuntime::shared() {
  // Lives for the life of the process; never destroyed, so that detached
  // pool threads never outlive it.
  static TaskRuntime* runtime = new TaskRuntime();
  return *runtime;
}

Expected<bool> TaskRuntime::spawn(std::function<void()> task) { return impl_->workers.submit(std::move(task)); }

Expected<bool> TaskRuntime::spawn_blocking(std::function<void()> work) {
  return impl_->blocking.submit(std::move(work));
}

std::string thread_start_error(const std::string& system_error) {
  return "the program could not start a thread: " + system_error;
}

}  // namespace tamvo
