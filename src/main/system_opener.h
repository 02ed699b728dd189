#pragma once
// Hands mail, telephone and web addresses to the system, which opens them in
// the user's default applications.

#include <string>
#include <string_view>

#include "core/url.h"

namespace tamvo::shell {

/// The program that opens an address in the user's default application (a build constant; in the
/// test build a path relative to the running program's folder).
extern const char* const SYSTEM_OPENER;

/// True for the schemes handed to the system: "tel", "http", "https", "mailto" (bytes).
bool is_handed_out_scheme(std::string_view scheme);

/// Starts one detached thread running `run_system_opener` for a handed-out scheme; else does nothing. Never waits.
/// A thread that cannot start is reported on standard error, and the link is not opened.
void open_externally(const ParsedUrl& url);

/// Runs the system opener with `url` as its only argument and waits for it; its exit status is ignored,
/// and an opener that cannot start is reported on standard error.
void run_system_opener(std::string url);

/// Runs `program` with `argument` as its only argument, without a shell, and waits; reports nothing.
/// Returns 0, or the error number of a start that failed.
int run_and_wait(const std::string& program, const std::string& argument);

}  // namespace tamvo::shell
