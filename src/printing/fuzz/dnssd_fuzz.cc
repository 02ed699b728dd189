// The dns-sd line reader and the line splitter of the output reader: the
// first byte chooses a chunk size, and reading the rest chunk by chunk must
// find what reading it whole finds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/utf8.h"
#include "printing/dnssd.h"
#include "printing/fuzz/fuzz_check.h"
#include "printing/text_rules.h"

using namespace tamvo::printing;

namespace {

std::optional<Endpoint> chunked(std::string_view text, std::size_t chunk) {
  LineSplitter lines(64);
  std::optional<Endpoint> found;
  auto consider = [&](const std::string& line) {
    FUZZ_CHECK(line.size() <= 64);
    if (!tamvo::is_valid_utf8(line)) return true;
    found = parse_dnssd_line(line);
    return found.has_value();
  };
  for (std::size_t pos = 0; pos < text.size(); pos += chunk) {
    lines.feed(text.substr(pos, chunk));
    while (auto line = lines.next_line()) {
      FUZZ_CHECK(line->find('\n') == std::string::npos);
      if (consider(*line)) return found;
    }
  }
  if (auto last = lines.finish()) consider(*last);
  return found;
}

// The same reading over the whole text: lines of more than 64 bytes before
// their line feed are dropped, as the splitter above drops them.
std::optional<Endpoint> whole(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::string_view raw = lf == std::string_view::npos ? text.substr(start) : text.substr(start, lf - start);
    start = lf == std::string_view::npos ? text.size() : lf + 1;
    if (raw.size() > 64) continue;
    std::string line(raw);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.pop_back();
    if (!tamvo::is_valid_utf8(line)) return std::nullopt;
    if (auto e = parse_dnssd_line(line)) return e;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t chunk = data[0] % 32 + 1;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (auto e = parse_dnssd_line(text)) {
    FUZZ_CHECK(!e->host.ends_with('.'));
    FUZZ_CHECK(split_words(e->host).size() <= 1);
  }
  (void)first_dnssd_endpoint(text);
  FUZZ_CHECK(chunked(text, chunk) == whole(text));
  return 0;
}
