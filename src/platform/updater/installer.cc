/*
 * Installs an update by swapping whole folders. install_archive takes an exclusive flock on the
 * parent folder, removes leftovers and unpacks the archive into a hidden sibling,
 * .NAME.update-new. It then checks that the tree holds an executable regular file of the expected
 * name, gives the tree the old folder's mode, syncs, and swaps the two names with renameat2
 * RENAME_EXCHANGE. After the swap the old tree sits under the staging name; it is renamed to
 * .NAME.update-old and removed, and failures there do not change the result. Each step is reported
 * through the hook.
 */
#include "platform/updater/installer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/updater/unique_fd.h"
#include "platform/updater/unpack.h"

namespace tamvo::updater {
namespace {

namespace fs = std::filesystem;

struct SplitPath {
  std::string parent;
  std::string name;
};

// Trailing slashes are dropped, except for a lone '/'. E.g. "/opt/tamvo/bin/" gives parent
// "/opt/tamvo" and name "bin", "/bin" gives "/" and "bin", "bin" gives "." and "bin", and "/"
// gives "/" with an empty name.
SplitPath split(const std::string& dir) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  auto slash = d.rfind('/');
  if (slash == std::string::npos) return {".", d};
  return {slash == 0 ? "/" : d.substr(0, slash), d.substr(slash + 1)};
}

// E.g. "/opt/tamvo/bin" with ".update-new" gives "/opt/tamvo/.bin.update-new". A parent of "/"
// becomes empty so the result does not start with two slashes.
std::string sibling(const std::string& install_dir, const char* suffix) {
  auto [parent, name] = split(install_dir);
  return (parent == "/" ? "" : parent) + "/." + name + suffix;
}

Error os_error(const std::string& what) { return Error{what + ": " + std::strerror(errno)}; }

void step(const StepHook& hook, std::string_view name) {
  if (hook) hook(name);
}

// Removes a tree without following its links; true when it is gone.
bool remove_tree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (!ec) return true;
  // A read-only folder inside blocks the removal; open it up and try again.
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Only real folders get owner rwx added. Links are skipped, so no mode outside the tree
    // changes.
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  // Errors from the walk and the chmods are dropped; only the second removal decides the result.
  ec.clear();
  fs::remove_all(path, ec);
  return !ec;
}

}  // namespace

Expected<InstallTarget> running_program() {
  char buf[PATH_MAX];
  // /proc/self/exe is Linux's link to the running executable; one byte is kept free for the
  // terminating NUL.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return os_error("cannot find the running program");
  buf[n] = '\0';
  auto [parent, name] = split(buf);
  return InstallTarget{parent, name};
}

std::string staging_dir(const std::string& install_dir) { return sibling(install_dir, ".update-new"); }

std::string retired_dir(const std::string& install_dir) { return sibling(install_dir, ".update-old"); }

Expected<bool> install_archive(int archive_fd, const InstallTarget& target, const StepHook& on_step) {
  auto [parent, name] = split(target.install_dir);
  // Rejects the names split gives for a root or for relative references, since they have no parent
  // folder to swap within.
  if (name.empty() || name == "/" || name == "." || name == "..") {
    return Error{"cannot install the update: `" + target.install_dir + "` is not a program folder"};
  }
  // Bare names, used relative to parent_fd. staging_path and retired_path below are the same
  // folders as full paths, used for remove_tree and messages.
  const std::string staging = "." + name + ".update-new";
  const std::string retired = "." + name + ".update-old";

  UniqueFd parent_fd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) return os_error("cannot open the folder that holds the program (" + parent + ")");
  // One install at a time, across processes: the lock ends with the descriptor.
  if (flock(parent_fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // With LOCK_NB a held lock fails at once with EWOULDBLOCK instead of waiting.
    if (errno == EWOULDBLOCK) return Error{"cannot install the update: another update is being installed"};
    return os_error("cannot lock the folder that holds the program (" + parent + ")");
  }
  struct stat old_st;
  // AT_SYMLINK_NOFOLLOW refuses a link to a folder, since the swap would replace the link rather
  // than its target. The mode read here is later given to the new tree.
  if (fstatat(parent_fd.get(), name.c_str(), &old_st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(old_st.st_mode)) {
    return Error{"cannot install the update: the program folder `" + target.install_dir + "` is not a folder"};
  }

  // What an interrupted install left: a half or whole new tree, or an old one.
  const std::string staging_path = staging_dir(target.install_dir);
  const std::string retired_path = retired_dir(target.install_dir);
  // This runs under the lock, so no other install is using these folders.
  if (!remove_tree(staging_path) || !remove_tree(retired_path)) {
    return Error{"cannot install the update: cannot remove what an earlier install left in " + parent};
  }

  // Created with mode 0700; the old folder's mode is applied once the tree is complete.
  if (mkdirat(parent_fd.get(), staging.c_str(), 0700) != 0) {
    return os_error("cannot install the update: cannot create " + staging_path);
  }
  // Every failure before the swap goes through this and removes the staging tree, which leaves the
  // old tree as it was.
  auto give_up = [&](Error error) -> Expected<bool> {
    remove_tree(staging_path);
    return error;
  };
  step(on_step, "staged");
  auto unpacked = unpack_archive(archive_fd, staging_path, [&](std::string_view path) {
    step(on_step, "unpack " + std::string(path));
  });
  if (!unpacked) return give_up(Error{unpacked.error()});

  struct stat prog;
  UniqueFd staged(openat(parent_fd.get(), staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!staged) return give_up(os_error("cannot install the update: cannot open " + staging_path));
  // The program must be a regular file, not a link, with the owner's execute bit set.
  if (fstatat(staged.get(), target.program_name.c_str(), &prog, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(prog.st_mode) ||
      !(prog.st_mode & S_IXUSR)) {
    return give_up(Error{"cannot install the update: the archive holds no program `" + target.program_name + "`"});
  }
  // The staged folder and its parent are synced before the swap, so their entries are on disk
  // before the new tree takes the program's name.
  if (fchmod(staged.get(), old_st.st_mode & 07777) != 0 || fsync(staged.get()) != 0 ||
      fsync(parent_fd.get()) != 0) {
    return give_up(os_error("cannot install the update: cannot sync " + staging_path));
  }
  step(on_step, "unpacked");

  // RENAME_EXCHANGE swaps both names in one step, so the program path never goes missing.
  // Afterwards the old tree is under the staging name.
  if (renameat2(parent_fd.get(), staging.c_str(), parent_fd.get(), name.c_str(), RENAME_EXCHANGE) != 0) {
    return give_up(os_error("cannot install the update: cannot swap in the new program folder"));
  }
  // The result is not checked here; the swap is done either way.
  fsync(parent_fd.get());
  step(on_step, "swapped");

  // The new tree is in place; what follows only tidies up.
  if (renameat(parent_fd.get(), staging.c_str(), parent_fd.get(), retired.c_str()) == 0) {
    fsync(parent_fd.get());
    step(on_step, "retired");
    remove_tree(retired_path);
  } else {
    // If the rename fails, the old tree is removed under the staging name instead.
    remove_tree(staging_path);
  }
  step(on_step, "removed");
  return true;
}

}  // namespace tamvo::updater
