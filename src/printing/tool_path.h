#pragma once
// Where the printing bridge finds the system tools it runs.

#include <optional>
#include <string>
#include <string_view>

namespace tamvo::printing {

/// The helper folder beside the running executable: "<its folder>/helpers".
std::optional<std::string> helper_dir();

/// The path of tool `name`: the first executable of that name on the search
/// path, else the one in the helper folder, else nothing. A name with a "/"
/// is a path and is returned as it is.
std::optional<std::string> find_tool(std::string_view name);

}  // namespace tamvo::printing
