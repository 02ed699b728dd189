#pragma once
// Fatal errors of a thread: a panic ends the work of the thread that raised it.
//
// `panic` throws; the entry of every thread the program starts catches it,
// writes the report (thread name, source location and message) to standard
// error and ends that thread. On the main thread the report ends the process
// with status 101.

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamvo {

/// A place in the source: a file of the tree (as the build names it) and a line.
/// `here()` as a default argument is the place of the call that uses it.
struct SourceLocation {
  const char* file = "";
  unsigned line = 0;
  static constexpr SourceLocation here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return SourceLocation{file, line};
  }
};

/// The exception that carries a panic's message and where it was raised.
class Panic : public std::runtime_error {
 public:
  explicit Panic(std::string message, SourceLocation where = SourceLocation::here())
      : std::runtime_error(std::move(message)), where_(where) {}
  SourceLocation where() const noexcept { return where_; }

 private:
  SourceLocation where_;
};

/// Raises a panic with the given message, located at the caller.
[[noreturn]] void panic(std::string message, SourceLocation where = SourceLocation::here());

/// Writes the panic report of the current thread for `message`, raised at `where`, to standard error:
///   thread '<name>' panicked at <file>:<line>:
///   <message>
void report_panic(std::string_view message, SourceLocation where);

/// The report for a caught exception: a panic's own location; for any other
/// exception, whose origin is unknown, the location of the code that caught it.
void report_panic(const std::exception& error, SourceLocation where = SourceLocation::here());

/// Writes the report and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message, SourceLocation where = SourceLocation::here());
[[noreturn]] void fatal(const std::exception& error, SourceLocation where = SourceLocation::here());

/// Names the current thread for panic reports (and for the system, where it fits).
void set_current_thread_name(std::string_view name);

}  // namespace tamvo
