#pragma once
// Running a system tool to completion and reading what it prints.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamvo::printing {

/// Runs tool `program` (looked up by `find_tool`) with `args`, "LC_ALL" set to "C", standard
/// input from the null device and standard error dropped, and waits for it without a time
/// limit. Its standard output read as UTF-8 (invalid sequences become U+FFFD), or nothing
/// when it could not start, its output could not be read, or it did not exit with status 0.
std::optional<std::string> run_command(std::string_view program, const std::vector<std::string>& args);

}  // namespace tamvo::printing
