#pragma once
// Unpacks an update archive (gzip-compressed tar) into a folder.
//
// Only regular files, folders and symlinks that stay inside the folder are
// accepted; nothing is written through a link. Files keep their executable
// bits (0755, else 0644); folders are 0755. Everything is synced to disk
// before the call returns.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace tamvo::updater {

/// Called after each entry is written, with its path in the tree.
using EntryHook = std::function<void(std::string_view path)>;

/// Unpacks the archive behind `archive_fd` (from its start) into the empty
/// folder `dest`; the number of entries written.
Expected<std::size_t> unpack_archive(int archive_fd, const std::string& dest, const EntryHook& after_entry = {});

}  // namespace tamvo::updater
