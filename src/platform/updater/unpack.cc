/*
 * Unpacks a gzip-compressed tar, read from a file descriptor, into a destination folder, resolving
 * every path from the folder's descriptor one component at a time without following links. The
 * Unpacker walks the entries in order: add normalizes each path and refuses other entry kinds,
 * duplicates and paths below files or links; it creates missing parent folders and writes folders
 * and files at once. Links are only recorded during the walk; make_links checks every target
 * against the whole set of links and creates them only when all pass. Files are synced as they are
 * written, and sync_folders then syncs each created folder and the destination, so the steps in
 * run must keep this order.
 */
#include "platform/updater/unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "platform/updater/archive_paths.h"
#include "platform/updater/tar_reader.h"
#include "platform/updater/unique_fd.h"

namespace tamvo::updater {
namespace {

// The kind of each path already placed in the tree, keyed by its normalized path.
enum class Node { Directory, File, Link };
using Links = std::map<std::string, std::string, std::less<>>;

Error fail(const std::string& what) { return Error{"cannot unpack the update: " + what}; }
Error unsafe(const std::string& what) { return Error{"the update archive is unsafe: " + what}; }
// strerror reads errno, so os_fail must be called right after the system call that failed.
Error os_fail(const std::string& what, const std::string& path) {
  return fail("cannot " + what + " `" + path + "`: " + std::strerror(errno));
}

// The parent of "a/b/c" is "a/b"; a top-level name has the parent "", which open_folder takes as
// the tree itself.
std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
std::string base_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Unpacker {
 public:
  // The tree itself is recorded as a folder. The hook is held by reference, so it must outlive the
  // Unpacker.
  Unpacker(int root_fd, const EntryHook& hook) : root_(root_fd), hook_(hook) { nodes_[""] = Node::Directory; }

  Expected<std::size_t> run(int archive_fd) {
    // Rewinds so reading starts at the archive's first byte even if the descriptor was read
    // before.
    if (lseek(archive_fd, 0, SEEK_SET) != 0) return fail(std::string("cannot read the archive: ") + std::strerror(errno));
    TarGzReader reader(archive_fd);
    std::size_t count = 0;
    for (;;) {
      auto entry = reader.next();
      if (!entry) return fail(entry.error());
      // A null entry marks the end of the archive.
      if (!*entry) break;
      auto done = add(**entry, reader);
      if (!done) return Error{done.error()};
      // Only entries that add reports as written are counted and passed to the hook; links are
      // counted after the walk. For ./, tamvo, data, helpers/tool, web-extension/,
      // web-extension/lib.so and two links, the count is 5 + 2 = 7, since neither the root nor the
      // helpers folder made as a parent is counted.
      if (*done) {
        ++count;
        if (hook_) hook_((*entry)->path);
      }
    }
    // Links are made only after the last entry, when all link targets can be judged together.
    if (auto made = make_links(); !made) return Error{made.error()};
    count += links_.size();
    if (auto synced = sync_folders(); !synced) return Error{synced.error()};
    return count;
  }

 private:
  // Writes one entry; false when it needed no writing (the tree itself).
  Expected<bool> add(const TarEntry& e, TarGzReader& reader) {
    // The normalized path is relative to the tree, and an empty one means the tree itself; when
    // the name is refused, the error text says why.
    auto path = normalize_entry_path(e.path);
    if (!path) return unsafe(path.error());
    // Anything but a file, folder or symlink is refused; a NUL type flag is shown as '0'.
    if (e.kind == TarEntry::Kind::Other) {
      return fail("`" + e.path + "` is neither a file, a folder nor a symlink (tar type '" +
                  std::string(1, e.type_flag ? e.type_flag : '0') + "')");
    }
    if (path->empty()) {
      if (e.kind != TarEntry::Kind::Directory) return unsafe("the archive's top entry is not a folder");
      return false;
    }
    // Parents are checked and made before the entry itself, so a path below a recorded link or
    // file is refused before anything is written for it.
    if (auto ok = make_parents(*path); !ok) return Error{ok.error()};
    auto existing = nodes_.find(*path);
    if (existing != nodes_.end()) {
      // A folder named again, such as an explicit a/ after a/x made a as a parent, is accepted
      // without being counted; any other repeat fails, including a link over a folder.
      if (existing->second == Node::Directory && e.kind == TarEntry::Kind::Directory) return false;
      return fail("`" + *path + "` appears twice in the archive");
    }
    switch (e.kind) {
      case TarEntry::Kind::Directory:
        if (auto ok = make_folder(*path); !ok) return Error{ok.error()};
        return true;
      case TarEntry::Kind::Symlink:
        if (e.link_target.empty()) return unsafe("the link `" + *path + "` has no target");
        // The system would cut the target at a NUL byte, so what was checked
        // would not be what is made.
        if (e.link_target.find('\0') != std::string::npos) {
          return unsafe("the link `" + *path + "` has a NUL byte in its target");
        }
        // Recorded now so that a later entry below the link, or a second entry with the same path,
        // is refused.
        nodes_[*path] = Node::Link;
        links_[*path] = e.link_target;
        return false;  // made, and counted, once every entry is known
      default:
        if (auto ok = write_file(*path, e, reader); !ok) return Error{ok.error()};
        return true;
    }
  }

  // The folders above `path` must be folders of the archive, never files or links.
  Expected<bool> make_parents(const std::string& path) {
    // Walks each prefix in turn: for a/b/c it checks a and then a/b, creating any that are missing
    // so each parent exists before its child.
    std::string prefix;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      prefix = path.substr(0, slash);
      auto it = nodes_.find(prefix);
      if (it == nodes_.end()) {
        if (auto ok = make_folder(prefix); !ok) return ok;
      } else if (it->second == Node::Link) {
        return unsafe("`" + path + "` lies inside the link `" + prefix + "`");
      } else if (it->second == Node::File) {
        return fail("`" + path + "` lies inside the file `" + prefix + "`");
      }
    }
    return true;
  }

  Expected<UniqueFd> open_folder(const std::string& path) {
    // Starts from a duplicate of the root descriptor, so replacing or closing the result never
    // closes root_; an empty path returns that duplicate.
    UniqueFd fd(fcntl(root_, F_DUPFD_CLOEXEC, 0));
    if (!fd) return os_fail("open", path);
    std::size_t start = 0;
    while (start < path.size()) {
      auto slash = path.find('/', start);
      std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      // O_NOFOLLOW with O_DIRECTORY makes openat fail on a symlink or a non-folder at any
      // component, so no path is ever resolved through a link, even one that appeared on disk.
      UniqueFd next(openat(fd.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) return os_fail("open", path);
      fd = std::move(next);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return fd;
  }

  Expected<bool> make_folder(const std::string& path) {
    auto parent = open_folder(parent_of(path));
    if (!parent) return Error{parent.error()};
    std::string name = base_of(path);
    // Made 0700 and then set to 0755 by fchmodat, whose mode the umask does not reduce; mkdirat
    // fails if the name already exists.
    if (mkdirat(parent->get(), name.c_str(), 0700) != 0) return os_fail("create the folder", path);
    if (fchmodat(parent->get(), name.c_str(), 0755, 0) != 0) return os_fail("set the mode of", path);
    nodes_[path] = Node::Directory;
    // folders_ keeps creation order, in which a parent always comes before its children.
    folders_.push_back(path);
    return true;
  }

  Expected<bool> write_file(const std::string& path, const TarEntry& e, TarGzReader& reader) {
    auto parent = open_folder(parent_of(path));
    if (!parent) return Error{parent.error()};
    std::string name = base_of(path);
    // O_EXCL with O_NOFOLLOW refuses any existing file or link at the name, so nothing already on
    // disk is opened or written through; the mode stays 0600 until the content is complete.
    UniqueFd out(openat(parent->get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return os_fail("create", path);
    nodes_[path] = Node::File;
    std::vector<char> buf(1 << 16);
    std::uint64_t written = 0;
    for (;;) {
      // The reader gives the current entry's data, and 0 at its end.
      auto n = reader.read(buf.data(), buf.size());
      if (!n) return fail(n.error());
      if (*n == 0) break;
      // Loops over short writes and retries a write interrupted by a signal.
      for (std::size_t off = 0; off < *n;) {
        ssize_t w = ::write(out.get(), buf.data() + off, *n - off);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return os_fail("write", path);
        off += static_cast<std::size_t>(w);
      }
      written += *n;
    }
    // Less data than the header's size means the stream ended inside the entry.
    if (written != e.size) return fail("the archive is truncated");
    // Any exec bit gives 0755 and none gives 0644; setuid, sticky and other bits are dropped, so
    // 0711 becomes 0755 and 04666 becomes 0644.
    if (fchmod(out.get(), (e.mode & 0111) ? 0755 : 0644) != 0) return os_fail("set the mode of", path);
    if (fsync(out.get()) != 0) return os_fail("sync", path);
    return true;
  }

  Expected<bool> make_links() {
    // Every target is checked before any link exists, so one link out of the tree stops the unpack
    // with no link made. A link that resolves through another, such as a -> . with e ->
    // a/../escape, is judged with both known.
    for (const auto& [path, target] : links_) {
      if (!link_stays_inside(path, target, links_)) {
        return unsafe("the link `" + path + "` -> `" + target + "` points outside the program's folder");
      }
    }
    for (const auto& [path, target] : links_) {
      auto parent = open_folder(parent_of(path));
      if (!parent) return Error{parent.error()};
      // symlinkat only writes the link and never follows its target; links are made in path order.
      if (symlinkat(target.c_str(), parent->get(), base_of(path).c_str()) != 0) return os_fail("create the link", path);
      if (hook_) hook_(path);
    }
    return true;
  }

  Expected<bool> sync_folders() {
    // Deepest first, the tree itself last.
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
      auto fd = open_folder(*it);
      if (!fd) return Error{fd.error()};
      // Syncing a folder makes its new entries durable; children are synced before the folders
      // holding them.
      if (fsync(fd->get()) != 0) return os_fail("sync", *it);
    }
    // The destination itself comes last, after everything below it.
    if (fsync(root_) != 0) return os_fail("sync", ".");
    return true;
  }

  // Not owned: the descriptor belongs to unpack_archive and stays open for the whole run.
  int root_;
  const EntryHook& hook_;
  // std::less<> lets lookups use other string types without building a std::string.
  std::map<std::string, Node, std::less<>> nodes_;
  Links links_;
  std::vector<std::string> folders_;
};

}  // namespace

Expected<std::size_t> unpack_archive(int archive_fd, const std::string& dest, const EntryHook& after_entry) {
  // Opened once; every later path is resolved from this descriptor, which closes when the call
  // returns.
  UniqueFd root(open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return os_fail("open", dest);
  Unpacker unpacker(root.get(), after_entry);
  return unpacker.run(archive_fd);
}

}  // namespace tamvo::updater
