#pragma once
// Why a page runs without the bridge's web-process extension. WebKit loads the
// extension's module from its folder in each web process, which runs as the
// program's own user, and says nothing when it cannot: the program asks each
// committed page whether the extension answers there, and when it does not,
// says so once, with what the folder shows of the cause.

#include <string>

namespace tamvo::bridge {

/// What keeps the program's user from loading a module in `dir`: the folder cannot be read,
/// it holds no module, or a module cannot be read (each with the system's reason). When
/// nothing does, the module was read but did not start in the web process.
std::string extension_problem(const std::string& dir);

/// The line the program writes once when the page at `uri` runs without the extension in `dir`.
std::string extension_missing_notice(const std::string& uri, const std::string& dir);

}  // namespace tamvo::bridge
