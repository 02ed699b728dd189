#pragma once
// The path rules of an update archive: where an entry lands in the tree,
// and whether a link stays inside it.

#include <map>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace tamvo::updater {

/// The entry's path inside the tree, "" for the tree itself ("./" and "."
/// parts dropped); an error for an empty, absolute or ".." path, or one with NUL.
Expected<std::string> normalize_entry_path(std::string_view stored);

/// Whether the link at `link_path` (normalised) with `target` resolves inside
/// the tree, following the tree's other links (`links`: normalised path to
/// target); false for absolute targets, escapes and loops.
bool link_stays_inside(std::string_view link_path, std::string_view target,
                       const std::map<std::string, std::string, std::less<>>& links);

}  // namespace tamvo::updater
