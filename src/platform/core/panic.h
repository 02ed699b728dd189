#pragma once
// Fatal errors of a thread: a panic ends the work of the thread that raised it.
//
// `panic` throws; the entry of every thread the program starts catches it,
// writes the report (thread name and message) to standard error and ends that
// thread. On the main thread the report ends the process with status 101.

#include <stdexcept>
#include <string>
#include <string_view>

namespace tamvo {

/// The exception that carries a panic's message.
class Panic : public std::runtime_error {
 public:
  explicit Panic(std::string message) : std::runtime_error(std::move(message)) {}
};

/// Raises a panic with the given message.
[[noreturn]] void panic(std::string message);

/// Writes the panic report of the current thread for `message` to standard error.
void report_panic(std::string_view message);

/// Writes the report and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

/// Names the current thread for panic reports (and for the system, where it fits).
void set_current_thread_name(std::string_view name);

}  // namespace tamvo
