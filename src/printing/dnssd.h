#pragma once
// Reading the endpoint that "dns-sd -L" prints for a service instance.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "printing/printer.h"

namespace tamvo::printing {

/// The endpoint of one output line: the first word after " can be reached at ", split at its
/// last ":", with a port of 0 to 65535 and the host's trailing dots removed.
std::optional<Endpoint> parse_dnssd_line(std::string_view line);

/// Cuts a byte stream into lines as it arrives. Lines lose their line feed and a carriage
/// return before it; a line longer than `max_line` bytes is dropped whole.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line = kMaxLine) : max_line_(max_line) {}

  /// The longest line kept by default: far beyond any real "dns-sd" line.
  static constexpr std::size_t kMaxLine = 1 << 20;

  /// Adds the next bytes of the stream.
  void feed(std::string_view bytes);
  /// The next complete line, if one is ready.
  std::optional<std::string> next_line();
  /// After the stream's end: the unterminated rest as a last line, if not empty.
  std::optional<std::string> finish();

 private:
  std::string buffer_;
  std::size_t scanned_ = 0;
  std::size_t max_line_;
  bool overlong_ = false;  // dropping bytes until the next line feed
};

/// The first endpoint of a whole output, read as the reader reads it: nothing at a line that
/// is not valid UTF-8.
std::optional<Endpoint> first_dnssd_endpoint(std::string_view output);

/// Reads "dns-sd" output from `fd` in 8192-byte chunks on the calling thread until
/// `deadline`: the first endpoint, or nothing at the end of output, a read error, invalid
/// UTF-8 or the deadline (none when it is the clock's last time point). Closes `fd`.
std::optional<Endpoint> read_dnssd_endpoint_until(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace tamvo::printing
