// Archives of any shape through the reader and the path rules: errors, never faults.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/updater/archive_paths.h"
#include "platform/updater/tar_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One in-memory file serves every input. Each call empties it, writes the input and rewinds it,
  // so the reader sees only this input's bytes.
  static const int fd = memfd_create("archive", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    return 0;
  }
  tamvo::updater::TarGzReader reader(fd);
  std::map<std::string, std::string, std::less<>> links;
  char buf[4096];
  // At most 1000 entries are read per input, so this loop ends even if the reader keeps yielding
  // entries.
  for (int entries = 0; entries < 1000; ++entries) {
    auto entry = reader.next();
    // Stops on an error or when next yields no entry.
    if (!entry || !*entry) break;
    auto path = tamvo::updater::normalize_entry_path((*entry)->path);
    if (path && (*entry)->kind == tamvo::updater::TarEntry::Kind::Symlink) {
      links[*path] = (*entry)->link_target;
      (void)tamvo::updater::link_stays_inside(*path, (*entry)->link_target, links);
    }
    // Reads each entry's data to its end, stopping on an error or a zero-length read.
    for (;;) {
      auto n = reader.read(buf, sizeof buf);
      if (!n || *n == 0) break;
    }
  }
  return 0;
}
