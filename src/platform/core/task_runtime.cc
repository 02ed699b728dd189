#include "platform/core/task_runtime.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/panic.h"
#include "platform/core/thread.h"

namespace tamvo {
namespace {

void run_guarded(std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    report_panic(e);
  }
}

// A queue served by threads that are started on demand, up to `max_threads`,
// and that end after `idle` without work (workers: never).
class Pool {
 public:
  Pool(std::string name, std::size_t max_threads, std::size_t keep_threads)
      : name_(std::move(name)), max_threads_(max_threads), keep_threads_(keep_threads) {}

  void submit(std::function<void()> job) {
    std::unique_lock lock(mu_);
    queue_.push_back(std::move(job));
    // Idle threads leave the idle count only once they run, so compare with
    // the jobs still waiting: each waiting job needs a thread of its own.
    if (queue_.size() <= idle_ || threads_ >= max_threads_) {
      cv_.notify_one();
      return;
    }
    ++threads_;
    lock.unlock();
    spawn_detached_or_panic([this] { serve(); }, name_);
  }

 private:
  void serve() {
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

  std::string name_;
  std::size_t max_threads_;
  std::size_t keep_threads_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

}  // namespace

struct TaskRuntime::Impl {
  Pool workers{"tamvo-worker", std::max(2u, std::thread::hardware_concurrency()),
               std::max(2u, std::thread::hardware_concurrency())};
  Pool blocking{"tamvo-blocking", 512, 0};
};

TaskRuntime::TaskRuntime() : impl_(std::make_unique<Impl>()) {}

TaskRuntime& TaskRuntime::shared() {
  // Lives for the life of the process; never destroyed, so that detached
  // pool threads never outlive it.
  static TaskRuntime* runtime = new TaskRuntime();
  return *runtime;
}

void TaskRuntime::spawn(std::function<void()> task) { impl_->workers.submit(std::move(task)); }

void TaskRuntime::spawn_blocking(std::function<void()> work) { impl_->blocking.submit(std::move(work)); }

}  // namespace tamvo
