/*
 * Reads a gzip-compressed tar archive from a file descriptor as a stream of entries, without
 * seeking. GzipStream turns the descriptor into decompressed bytes across one or more gzip
 * members. TarGzReader::Impl keeps the only state held between calls: the data and padding left of
 * the current entry. next() first skips that leftover, then reads 512-byte headers, folding GNU
 * long-name records and pax records into the entry that follows them, and returns that entry;
 * read() then hands out its data. Every header's checksum is checked, metadata sizes are bounded,
 * and every shortfall of bytes is reported as truncation.
 */
#include "platform/updater/tar_reader.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tamvo::updater {
namespace {

// Tar headers, data and padding all come in units of this many bytes.
constexpr std::size_t kBlock = 512;
// Long names, long link targets and pax headers are read whole; none is this large.
constexpr std::uint64_t kMaxMetaRecord = 1 << 20;

const Error kTruncated{"the archive is truncated"};

// The decompressed bytes of a gzip file, one or more members after another.
class GzipStream {
 public:
  explicit GzipStream(int fd) : fd_(fd) {
    std::memset(&z_, 0, sizeof z_);
    // 16 + MAX_WBITS tells zlib to expect the gzip wrapper and check its trailer. If this setup
    // fails, every later read reports the decompressor error.
    ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
  }
  ~GzipStream() {
    if (ok_) inflateEnd(&z_);
  }

  // Some bytes (up to `n`), 0 when the data ends right after a member's end,
  // or an error (truncated data among them).
  Expected<std::size_t> read_some(unsigned char* out, std::size_t n) {
    if (!ok_) return Error{"cannot start the decompressor"};
    // Keeps the count within the uInt that avail_out holds.
    n = std::min<std::size_t>(n, 1 << 30);
    for (;;) {
      // Input is refilled only when the previous buffer is used up. A read returning 0 marks the
      // end of the file, with nothing left to feed.
      if (z_.avail_in == 0 && !eof_) {
        ssize_t r = ::read(fd_, in_.data(), in_.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Error{std::string("cannot read the archive: ") + std::strerror(errno)};
        if (r == 0) eof_ = true;
        z_.next_in = in_.data();
        z_.avail_in = static_cast<uInt>(r);
      }
      // After a member's end, the only clean stop is end of file with no input left. Any further
      // input is taken as the start of another member, and the inflater is reset for it; bytes
      // that are not gzip there fail in inflate below.
      if (member_done_) {
        if (z_.avail_in == 0 && eof_) return std::size_t{0};
        // There is no input yet but the file has not ended, so more is read before deciding.
        if (z_.avail_in == 0) continue;
        inflateReset(&z_);
        member_done_ = false;
      }
      z_.next_out = out;
      z_.avail_out = static_cast<uInt>(n);
      int rc = inflate(&z_, Z_NO_FLUSH);
      std::size_t got = n - z_.avail_out;
      if (rc == Z_STREAM_END) {
        member_done_ = true;
      } else if (rc == Z_BUF_ERROR) {
        if (z_.avail_in == 0 && eof_) return kTruncated;
        if (z_.avail_in != 0) return Error{"the archive is not valid gzip data"};
      } else if (rc != Z_OK) {
        return Error{std::string("the archive is not valid gzip data") + (z_.msg ? std::string(": ") + z_.msg : "")};
      }
      // A pass that only finished a member or only consumed input yields no bytes, so it loops
      // rather than returning 0, which is kept for a clean end.
      if (got > 0) return got;
    }
  }

  // Fills `n` bytes, or fails; `clean_end` tells whether the data ended
  // at a member's end before the first byte.
  Expected<bool> read_exact(unsigned char* out, std::size_t n, bool* clean_end = nullptr) {
    std::size_t got = 0;
    while (got < n) {
      auto r = read_some(out + got, n - got);
      if (!r) return Error{r.error()};
      if (*r == 0) {
        if (clean_end) *clean_end = got == 0;
        return kTruncated;
      }
      got += *r;
    }
    return true;
  }

  // Reads to the end of the data, so that a missing gzip trailer is noticed.
  Expected<bool> drain() {
    unsigned char buf[4096];
    for (;;) {
      auto r = read_some(buf, sizeof buf);
      if (!r) return Error{r.error()};
      if (*r == 0) return true;
    }
  }

 private:
  int fd_;
  z_stream z_;
  bool ok_ = false;
  bool eof_ = false;
  bool member_done_ = false;
  // Holds 64 KiB of compressed input at a time.
  std::array<unsigned char, 1 << 16> in_{};
};

// Tar text fields may fill their whole width without a terminating NUL, so the scan stops at
// `len`.
std::string field_text(const unsigned char* p, std::size_t len) {
  std::size_t n = 0;
  while (n < len && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// An octal field, or a GNU base-256 one (high bit of the first byte set).
Expected<std::uint64_t> field_number(const unsigned char* p, std::size_t len, const char* name) {
  if (p[0] & 0x80) {
    if (p[0] != 0x80) return Error{std::string("corrupt tar header: negative ") + name};
    std::uint64_t v = 0;
    for (std::size_t i = 1; i < len; ++i) {
      if (v >> 56) return Error{std::string("corrupt tar header: ") + name + " too large"};
      v = (v << 8) | p[i];
    }
    return v;
  }
  std::size_t i = 0;
  while (i < len && p[i] == ' ') ++i;
  std::uint64_t v = 0;
  bool any = false;
  for (; i < len && p[i] >= '0' && p[i] <= '7'; ++i) {
    if (v >> 60) return Error{std::string("corrupt tar header: ") + name + " too large"};
    v = v * 8 + (p[i] - '0');
    any = true;
  }
  for (; i < len; ++i) {
    if (p[i] != ' ' && p[i] != 0) return Error{std::string("corrupt tar header: malformed ") + name};
  }
  if (!any && p[0] != 0 && p[0] != ' ') return Error{std::string("corrupt tar header: malformed ") + name};
  return v;
}

// The checksum is the byte sum of the header, with its own 8-byte field counted as spaces. A sum
// taken with bytes as signed char is also accepted.
bool checksum_matches(const unsigned char* h) {
  auto stored = field_number(h + 148, 8, "checksum");
  if (!stored) return false;
  std::uint64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    unsigned char c = (i >= 148 && i < 156) ? ' ' : h[i];
    unsigned_sum += c;
    signed_sum += static_cast<signed char>(c);
  }
  return *stored == unsigned_sum || static_cast<std::int64_t>(*stored) == signed_sum;
}

// The records of a pax extended header: "LEN KEY=VALUE\n", LEN counting the whole record.
Expected<std::vector<std::pair<std::string, std::string>>> parse_pax(const std::string& data) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t pos = 0;
  while (pos < data.size()) {
    // A NUL ends the records, as the block padding after the last record does.
    if (data[pos] == '\0') break;
    auto space = data.find(' ', pos);
    if (space == std::string::npos || space == pos) return Error{"corrupt pax header"};
    std::uint64_t len = 0;
    for (std::size_t i = pos; i < space; ++i) {
      // The cap stops LEN from overflowing before it is compared with the data size.
      if (data[i] < '0' || data[i] > '9' || len > kMaxMetaRecord) return Error{"corrupt pax header"};
      len = len * 10 + (data[i] - '0');
    }
    // LEN must cover at least its digits, the space and two more bytes, stay within the data, and
    // end on a newline. Example: "10 path=x\n" is exactly 10 bytes and gives the record "path=x",
    // while "12 path=x\n" runs past the data and fails.
    if (len < space - pos + 3 || pos + len > data.size() || data[pos + len - 1] != '\n') {
      return Error{"corrupt pax header"};
    }
    // Cuts from after the space to before the trailing newline.
    std::string record = data.substr(space + 1, pos + len - 1 - (space + 1));
    auto eq = record.find('=');
    if (eq == std::string::npos) return Error{"corrupt pax header"};
    out.emplace_back(record.substr(0, eq), record.substr(eq + 1));
    pos += len;
  }
  return out;
}

}  // namespace

struct TarGzReader::Impl {
  explicit Impl(int fd) : gz(fd) {}

  GzipStream gz;
  bool ended = false;
  std::uint64_t data_left = 0;  // of the current entry
  std::uint64_t padding = 0;    // after the current entry's data

  // Uses read_exact, so data cut short is an error rather than a silent stop.
  Expected<bool> skip(std::uint64_t n) {
    unsigned char buf[4096];
    while (n > 0) {
      std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof buf));
      auto r = gz.read_exact(buf, chunk);
      if (!r) return r;
      n -= chunk;
    }
    return true;
  }

  Expected<bool> skip_rest() {
    auto r = skip(data_left + padding);
    // Both counters are cleared even when the skip fails.
    data_left = padding = 0;
    return r;
  }

  Expected<std::string> read_record_data(std::uint64_t size) {
    if (size > kMaxMetaRecord) return Error{"corrupt tar header: oversized name or pax record"};
    std::string data(size, '\0');
    auto r = gz.read_exact(reinterpret_cast<unsigned char*>(data.data()), data.size());
    if (!r) return Error{r.error()};
    // Moves to the next header boundary: a size of 10 skips 502 bytes, and a size of 512 skips
    // none.
    auto p = skip((kBlock - size % kBlock) % kBlock);
    if (!p) return Error{p.error()};
    return data;
  }
};

TarGzReader::TarGzReader(int fd) : impl_(std::make_unique<Impl>(fd)) {}
TarGzReader::~TarGzReader() = default;

Expected<std::optional<TarEntry>> TarGzReader::next() {
  auto& s = *impl_;
  // Once the end has been seen, every later call returns empty without touching the stream.
  if (s.ended) return std::optional<TarEntry>();
  // Any unread data and padding of the previous entry is skipped first, so a caller need not read
  // an entry to its end.
  if (auto r = s.skip_rest(); !r) return Error{r.error()};

  // Metadata from long-name and pax records is held here until the next real header and is dropped
  // when this call returns, so it applies to exactly one entry.
  std::optional<std::string> long_name, long_link, pax_path, pax_link;
  std::optional<std::uint64_t> pax_size;
  for (;;) {
    std::array<unsigned char, kBlock> h{};
    bool clean_end = false;
    auto got = s.gz.read_exact(h.data(), h.size(), &clean_end);
    if (!got) {
      // Data that ends at a block boundary without end-of-archive blocks is
      // accepted only when nothing was pending.
      if (clean_end && !long_name && !long_link && !pax_path && !pax_link && !pax_size) {
        s.ended = true;
        return std::optional<TarEntry>();
      }
      return Error{got.error()};
    }
    // An all-zero block marks the end of the archive.
    if (std::all_of(h.begin(), h.end(), [](unsigned char c) { return c == 0; })) {
      s.ended = true;
      // The rest is padding; reading it checks the gzip trailer.
      if (auto drained = s.gz.drain(); !drained) return Error{drained.error()};
      return std::optional<TarEntry>();
    }
    if (!checksum_matches(h.data())) return Error{"corrupt tar header: checksum mismatch"};

    auto size = field_number(h.data() + 124, 12, "size");
    if (!size) return Error{size.error()};
    auto mode = field_number(h.data() + 100, 8, "mode");
    if (!mode) return Error{mode.error()};
    char type = static_cast<char>(h[156]);

    // These records describe the entry after them and are never returned. A global pax header's
    // data is read and discarded.
    if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
      auto data = s.read_record_data(*size);
      if (!data) return Error{data.error()};
      if (type == 'L') {
        long_name = field_text(reinterpret_cast<const unsigned char*>(data->data()), data->size());
      } else if (type == 'K') {
        long_link = field_text(reinterpret_cast<const unsigned char*>(data->data()), data->size());
      } else if (type == 'x') {
        auto records = parse_pax(*data);
        if (!records) return Error{records.error()};
        for (auto& [key, value] : *records) {
          if (key == "path") {
            pax_path = value;
          } else if (key == "linkpath") {
            pax_link = value;
          } else if (key == "size") {
            std::uint64_t v = 0;
            // Allows at most 19 decimal digits, which always fit in 64 bits: the largest,
            // 9999999999999999999, is below 2^64.
            if (value.empty() || value.size() > 19) return Error{"corrupt pax header: size"};
            for (char c : value) {
              if (c < '0' || c > '9') return Error{"corrupt pax header: size"};
              v = v * 10 + (c - '0');
            }
            pax_size = v;
          }
        }
      }
      continue;  // global pax headers carry nothing that this reader uses
    }

    TarEntry e;
    e.type_flag = type;
    // Keeps the permission, setuid, setgid and sticky bits, so a stored 0100755 becomes 0755.
    e.mode = static_cast<std::uint32_t>(*mode & 07777);
    // A pax size overrides the header's size field.
    e.size = pax_size.value_or(*size);
    std::string name = field_text(h.data(), 100);
    // The prefix field is used only when the header carries "ustar" followed by a NUL.
    bool posix = std::memcmp(h.data() + 257, "ustar\0", 6) == 0;
    std::string prefix = posix ? field_text(h.data() + 345, 155) : std::string();
    // The path comes from the pax path if present, then the GNU long name, then the header's
    // prefix and name joined by a slash.
    e.path = pax_path ? *pax_path : long_name ? *long_name : prefix.empty() ? name : prefix + "/" + name;
    e.link_target = pax_link ? *pax_link : long_link ? *long_link : field_text(h.data() + 157, 100);
    switch (type) {
      case '0':
      case '\0':
      case '7':
        // An entry with type NUL and a name ending in a slash is a directory, while type '0' stays
        // a file whatever its name.
        e.kind = (type == '\0' && e.path.ends_with('/')) ? TarEntry::Kind::Directory : TarEntry::Kind::File;
        break;
      case '5':
        e.kind = TarEntry::Kind::Directory;
        break;
      case '2':
        e.kind = TarEntry::Kind::Symlink;
        break;
      default:
        e.kind = TarEntry::Kind::Other;
    }
    // Only regular files carry data that a caller reads; any other is skipped.
    std::uint64_t stored = (type == '1' || type == '2' || type == '3' || type == '4' || type == '5' || type == '6')
                               ? 0
                               : e.size;
    // Entries other than files report size 0 to the caller. The stored bytes of an unknown type
    // are still skipped, using the size computed above.
    if (e.kind != TarEntry::Kind::File) e.size = 0;
    s.data_left = stored;
    // Padding rounds the stored data up to a whole block, so 5 bytes of data leave 507 bytes of
    // padding.
    s.padding = (kBlock - stored % kBlock) % kBlock;
    // Data of a non-file entry is skipped now, so read() on that entry returns 0 at once.
    if (e.kind != TarEntry::Kind::File) {
      if (auto r = s.skip_rest(); !r) return Error{r.error()};
    }
    return std::optional<TarEntry>(std::move(e));
  }
}

Expected<std::size_t> TarGzReader::read(char* buf, std::size_t n) {
  auto& s = *impl_;
  // Never reads past the current entry, so a data_left of 0, for a finished or non-file entry,
  // gives 0.
  std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(n, s.data_left));
  if (chunk == 0) return std::size_t{0};
  auto r = s.gz.read_exact(reinterpret_cast<unsigned char*>(buf), chunk);
  if (!r) return Error{r.error()};
  s.data_left -= chunk;
  return chunk;
}

}  // namespace tamvo::updater
