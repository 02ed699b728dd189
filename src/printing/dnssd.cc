/*
 * Finds the first host and port in line-based output where a line says " can be reached at
 * host:port". LineSplitter turns fed bytes into lines and drops overlong ones. read_line stops at
 * a line that is not valid UTF-8 or that holds an endpoint. first_dnssd_endpoint applies this to a
 * whole text, and read_dnssd_endpoint_until applies it to a descriptor read until a deadline.
 */
#include "printing/dnssd.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/utf8.h"
#include "printing/text_rules.h"

namespace tamvo::printing {
namespace {

constexpr std::string_view kMarker = " can be reached at ";
constexpr std::size_t kReadBuffer = 8192;

std::optional<std::uint16_t> port_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::string_view without_line_end(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::optional<Endpoint> parse_dnssd_line(std::string_view line) {
  std::size_t at = line.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view after = line.substr(at + kMarker.size());
  // Only text up to a second marker counts, so a repeated phrase cannot pull in a later word.
  after = after.substr(0, after.find(kMarker));
  auto word = first_word(after);
  if (!word) return std::nullopt;
  // The last colon splits: "printer.local.:631" gives port 631 and, once trailing dots go, host
  // "printer.local".
  std::size_t colon = word->rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto port = port_text(word->substr(colon + 1));
  if (!port) return std::nullopt;
  std::string_view host = word->substr(0, colon);
  while (host.ends_with('.')) host.remove_suffix(1);
  return Endpoint{std::string(host), *port};
}

void LineSplitter::feed(std::string_view bytes) { buffer_.append(bytes); }

std::optional<std::string> LineSplitter::next_line() {
  while (true) {
    // The search starts at scanned_, so bytes already searched without finding a line feed are not
    // searched again after each feed.
    std::size_t lf = buffer_.find('\n', scanned_);
    if (lf == std::string::npos) {
      if (buffer_.size() > max_line_) {
        // Too long to be a line worth reading: drop it up to its line feed.
        buffer_.clear();
        overlong_ = true;
      }
      scanned_ = buffer_.size();
      return std::nullopt;
    }
    std::string line = buffer_.substr(0, lf + 1);
    buffer_.erase(0, lf + 1);
    scanned_ = 0;
    // The line feed is allowed on top of max_line_. A line whose start was dropped as overlong is
    // skipped whole.
    if (overlong_ || line.size() > max_line_ + 1) {
      overlong_ = false;
      continue;
    }
    // Strips "\n" and then one "\r", so "a\r\n" gives "a".
    return std::string(without_line_end(line));
  }
}

std::optional<std::string> LineSplitter::finish() {
  // A trailing piece without a line feed is still returned, unless it is empty, too long or the
  // tail of a dropped line.
  if (overlong_ || buffer_.empty() || buffer_.size() > max_line_) return std::nullopt;
  std::string rest = std::move(buffer_);
  buffer_.clear();
  scanned_ = 0;
  return rest;  // no line feed, so any carriage return stays
}

namespace {

enum class Verdict { Next, Stop };

// Reads one line as the reader does: an invalid line stops the reading, a
// line with an endpoint stops it with that endpoint in `found`.
Verdict read_line(const std::string& line, std::optional<Endpoint>& found) {
  // An invalid line stops before found is set, so found keeps what earlier lines left: nothing,
  // since each of them returned Next.
  if (!is_valid_utf8(line)) return Verdict::Stop;
  found = parse_dnssd_line(line);
  return found ? Verdict::Stop : Verdict::Next;
}

}  // namespace

std::optional<Endpoint> first_dnssd_endpoint(std::string_view output) {
  LineSplitter lines;
  lines.feed(output);
  std::optional<Endpoint> found;
  while (auto line = lines.next_line()) {
    if (read_line(*line, found) == Verdict::Stop) return found;
  }
  // The unterminated last line is read only when every complete line passed without stopping.
  if (auto last = lines.finish()) read_line(*last, found);
  return found;
}

std::optional<Endpoint> read_dnssd_endpoint_until(int fd, std::chrono::steady_clock::time_point deadline) {
  LineSplitter lines;
  std::vector<char> buf(kReadBuffer);
  std::optional<Endpoint> found;
  bool done = false;
  while (!done) {
    int timeout = -1;  // no deadline: wait for output as long as it takes
    if (deadline != std::chrono::steady_clock::time_point::max()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      // Rounded up, so 0.4 ms left waits 1 ms instead of polling with 0. Capped at 60000 ms so it
      // fits an int. Each pass recomputes the time left and breaks once none is left.
      timeout = left > 60000 ? 60000 : static_cast<int>(left);
    }
    pollfd pfd{fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    ssize_t got = read(fd, buf.data(), buf.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got == 0) {
      // End of output: the last unterminated line is read before stopping.
      if (auto last = lines.finish()) read_line(*last, found);
      break;
    }
    if (got < 0) break;
    lines.feed(std::string_view(buf.data(), static_cast<std::size_t>(got)));
    while (auto line = lines.next_line()) {
      if (read_line(*line, found) == Verdict::Stop) {
        done = true;
        break;
      }
    }
  }
  // Every exit from the loop reaches this close, so the descriptor is closed whatever the result.
  close(fd);
  return found;
}

}  // namespace tamvo::printing
