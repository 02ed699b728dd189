#include "core/thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <utility>

#include "core/panic.h"

namespace tamvo {

struct JoinableThread::State {
  pthread_t handle{};
  bool panicked = false;
};

namespace {

constexpr std::size_t kDefaultStack = 2 * 1024 * 1024;

struct Start {
  std::string name;
  std::function<void()> body;
  bool* panicked = nullptr;  // null for detached threads
};

void* thread_entry(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  if (!start->name.empty()) set_current_thread_name(start->name);
  try {
    start->body();
  } catch (const Panic& p) {
    report_panic(p);
    if (start->panicked) *start->panicked = true;
  } catch (const std::exception& e) {
    report_panic(e);
    if (start->panicked) *start->panicked = true;
  }
  return nullptr;
}

Expected<pthread_t> start_thread(std::unique_ptr<Start> start, std::size_t stack, bool detached) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t handle;
  int rc = pthread_create(&handle, &attr, thread_entry, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return Error{std::strerror(rc) + std::string(" (os error ") + std::to_string(rc) + ")"};
  start.release();
  return handle;
}

}  // namespace

std::size_t default_thread_stack() { return kDefaultStack; }

JoinableThread::JoinableThread(JoinableThread&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

JoinableThread& JoinableThread::operator=(JoinableThread&& other) noexcept {
  std::swap(state_, other.state_);
  return *this;
}

JoinableThread::~JoinableThread() {
  if (state_) {
    pthread_detach(state_->handle);
    // The thread may still write `panicked`; leave the state to it.
  }
}

Expected<bool> JoinableThread::join() {
  if (!state_) return Error{"thread already joined"};
  int rc = pthread_join(state_->handle, nullptr);
  if (rc != 0) return Error{std::strerror(rc) + std::string(" (os error ") + std::to_string(rc) + ")"};
  bool panicked = state_->panicked;
  delete state_;
  state_ = nullptr;
  return panicked;
}

Expected<JoinableThread> spawn_joinable_thread(std::string name, std::size_t stack_size,
                                               std::function<void()> body) {
  auto state = std::make_unique<JoinableThread::State>();
  auto start = std::make_unique<Start>(Start{std::move(name), std::move(body), &state->panicked});
  auto handle = start_thread(std::move(start), stack_size, false);
  if (!handle) return Error{handle.error()};
  state->handle = *handle;
  JoinableThread thread;
  thread.state_ = state.release();
  return thread;
}

Expected<bool> spawn_detached_thread(std::function<void()> body, std::string name) {
  auto start = std::make_unique<Start>(Start{std::move(name), std::move(body), nullptr});
  auto handle = start_thread(std::move(start), default_thread_stack(), true);
  if (!handle) return Error{handle.error()};
  return true;
}

}  // namespace tamvo
