#pragma once
// Starting threads with a chosen stack size.

#include <cstddef>
#include <functional>
#include <string>

#include "core/expected.h"

namespace tamvo {

/// The standard stack of the program's threads: 2 MiB.
std::size_t default_thread_stack();

/// A started thread that can be joined once.
class JoinableThread {
 public:
  JoinableThread() = default;
  JoinableThread(JoinableThread&&) noexcept;
  JoinableThread& operator=(JoinableThread&&) noexcept;
  ~JoinableThread();

  /// Waits for the thread; false (with the system error) when waiting failed,
  /// and `panicked` tells whether its body ended with a panic.
  Expected<bool> join();

 private:
  friend Expected<JoinableThread> spawn_joinable_thread(std::string, std::size_t, std::function<void()>);
  struct State;
  State* state_ = nullptr;
};

/// Starts a thread named `name` with `stack_size` bytes of stack running `body`.
/// A panic in `body` is reported and ends the thread.
Expected<JoinableThread> spawn_joinable_thread(std::string name, std::size_t stack_size,
                                               std::function<void()> body);

/// Starts a detached thread with the default stack; the error is the system's text.
/// A panic in `body` is reported and ends the thread.
Expected<bool> spawn_detached_thread(std::function<void()> body, std::string name = {});

}  // namespace tamvo
