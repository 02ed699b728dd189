#pragma once
// Running a system tool to completion, within a time limit, and reading what
// it prints.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamvo::printing {

/// How long a run of a tool ("lpstat", "ioreg") may take: one that has not ended by then is
/// killed with everything it started and counts as failed. A working tool ends within
/// milliseconds; one that hangs on a silent scheduler would otherwise take minutes.
inline constexpr std::chrono::seconds TOOL_DEADLINE{30};

/// How one run of a tool ended, with everything it wrote.
struct ToolRun {
  enum class End {
    Exited,     // it ended by itself with `exit_status`
    Failed,     // it could not be started, read or waited for, or it was killed by a signal
    TimedOut,   // it had not ended at its deadline and was killed
  };
  End end = End::Failed;
  int exit_status = -1;  // when it exited
  std::string out;       // its standard output, as bytes
  std::string err;       // its standard error, as bytes

  bool exited_with(int status) const { return end == End::Exited && exit_status == status; }
};

/// Runs tool `program` (looked up by `find_tool`) with `args`, "LC_ALL" set to "C" and standard
/// input from the null device, in a process group of its own, reading both of its outputs.
/// When it has not ended after `limit`, the whole group is killed and the tool reaped.
ToolRun run_tool(std::string_view program, const std::vector<std::string>& args,
                 std::chrono::milliseconds limit = TOOL_DEADLINE);

/// `run_tool`, for callers that only want a clean run's output: its standard output read as
/// UTF-8 (invalid sequences become U+FFFD), or nothing when it did not exit with status 0.
std::optional<std::string> run_command(std::string_view program, const std::vector<std::string>& args);

}  // namespace tamvo::printing
