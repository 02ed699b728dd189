#pragma once
// Atomic replacement of the program's folder by the tree of an update archive.
//
// The archive is unpacked into a sibling folder and synced to disk, then the
// two folders swap names in one step (renameat2 RENAME_EXCHANGE); the old tree
// is removed after. At any moment the program's folder is the old tree or the
// new one, each whole. Leftovers of an interrupted install are removed first.

#include <functional>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace tamvo::updater {

/// Called at each step of an install: "staged" (empty sibling folder made),
/// "unpack PATH" per entry, "unpacked", "swapped", "retired", "removed". A seam for tests.
using StepHook = std::function<void(std::string_view step)>;

struct InstallTarget {
  std::string install_dir;   // the program's folder, replaced whole
  std::string program_name;  // the executable that the new tree must hold
};

/// The folder that holds the running executable, and the executable's name.
Expected<InstallTarget> running_program();

/// The sibling folder that an install of `install_dir` unpacks into.
std::string staging_dir(const std::string& install_dir);

/// The sibling folder that holds the old tree until it is removed.
std::string retired_dir(const std::string& install_dir);

/// Replaces the folder with the tree of the (already verified) archive behind `archive_fd`.
Expected<bool> install_archive(int archive_fd, const InstallTarget& target, const StepHook& on_step = {});

}  // namespace tamvo::updater
