#pragma once
// A reader of gzip-compressed tar archives (ustar, GNU long names, pax headers).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/expected.h"

namespace tamvo::updater {

struct TarEntry {
  enum class Kind { File, Directory, Symlink, Other };
  Kind kind = Kind::File;
  char type_flag = '0';     // as stored: '1' hard link, '3' character device, ...
  std::string path;         // the name as stored, after long-name and pax records
  std::string link_target;  // of a symlink
  std::uint64_t size = 0;   // data bytes of a file
  std::uint32_t mode = 0;   // permission bits as stored
};

class TarGzReader {
 public:
  /// Reads the archive behind `fd` from its current offset; `fd` stays the caller's.
  explicit TarGzReader(int fd);
  ~TarGzReader();

  /// The next entry, skipping what is left of the one before; empty at the end.
  Expected<std::optional<TarEntry>> next();

  /// Reads up to `n` bytes of the current file's data; 0 once it is all read.
  Expected<std::size_t> read(char* buf, std::size_t n);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tamvo::updater
