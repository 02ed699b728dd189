/*
 * Turns the text of lpstat runs into values: the default queue from "-d", device URIs and queue
 * names from "-v", and queue blocks from "-l -p". read_blocks walks the block output line by line,
 * and a classifier passed in decides whether each opening line opens, updates or drops a block.
 * parse_queue_blocks opens a block at every opening line, while parse_listed_queues only follows
 * the names that a "-v" run listed. listing_output and default_queue_of check how a run ended
 * before any text is parsed.
 */
#include "printing/lpstat.h"

#include <algorithm>

#include "printing/text_rules.h"

namespace tamvo::printing {

std::optional<std::string> parse_default_queue(std::string_view output) {
  // Only the first colon splits, so "A:B" survives as the name and text on later lines is kept
  // too.
  std::size_t colon = output.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view name = trim(output.substr(colon + 1));
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

DeviceUriMap parse_device_uris(std::string_view output) {
  static constexpr std::string_view kPrefix = "device for ";
  DeviceUriMap uris;
  for (std::string_view line : split_lines(output)) {
    if (!line.starts_with(kPrefix)) continue;
    std::string_view rest = line.substr(kPrefix.size());
    // The name ends at the first ": ", so "device for A: B: C" maps A to "B: C"; the name is not
    // trimmed, only the URI is.
    std::size_t sep = rest.find(": ");
    if (sep == std::string_view::npos) continue;
    uris.insert_or_assign(std::string(rest.substr(0, sep)), std::string(trim(rest.substr(sep + 2))));
  }
  return uris;
}

namespace {

// What a line that begins with "printer " is: the opening line of a new block, the current
// block's opening line once more, or a line whose block is not read (its lines up to the next
// opening line are dropped).
enum class Opening { NewBlock, SameBlock, Dropped };

// Reads the blocks of "lpstat -l -p"; `opening` decides what a line that begins with "printer "
// is, given the name it holds.
template <class OpeningFn>
std::vector<LpstatQueue> read_blocks(std::string_view output, OpeningFn opening) {
  static constexpr std::string_view kOpening = "printer ";
  static constexpr std::string_view kDescription = "Description: ";
  static constexpr std::string_view kAlerts = "Alerts: ";
  std::vector<LpstatQueue> queues;
  // Set at each opening line; while true, the lines of a block that is not read are skipped.
  bool dropping = false;
  for (std::string_view line : split_lines(output)) {
    if (line.starts_with(kOpening)) {
      std::string_view rest = line.substr(kOpening.size());
      // An opening line with no word after "printer " gives an empty name, which still opens a
      // block.
      std::string_view name = first_word(rest).value_or(std::string_view());
      const Opening kind = opening(name);
      dropping = kind == Opening::Dropped;
      if (!dropping) {
        PrinterStatus state = PrinterStatus::Ready;
        // " disabled " is checked first, so a line holding both markers counts as offline; each
        // marker needs a blank on both sides.
        if (rest.find(" disabled ") != std::string_view::npos) {
          state = PrinterStatus::Offline;
        } else if (rest.find(" now printing ") != std::string_view::npos) {
          state = PrinterStatus::Busy;
        }
        if (kind == Opening::NewBlock) {
          queues.push_back(LpstatQueue{std::string(name), {}, {}, state});
        } else {
          // SameBlock is only returned after some NewBlock (next > 0 in parse_listed_queues), so
          // queues.back() exists here.
          queues.back().state = state;
        }
      }
      continue;
    }
    // Lines before the first opening line and the lines of a dropped block are ignored.
    if (queues.empty() || dropping) continue;
    LpstatQueue& current = queues.back();
    std::string_view trimmed = trim_start(line);
    if (trimmed.starts_with(kDescription)) {
      // Matching needs the blank after the colon, so a bare "Description:" line leaves the
      // description as it was; a later Description line replaces an earlier one.
      current.description = std::string(trim(trimmed.substr(kDescription.size())));
    } else if (trimmed.starts_with(kAlerts)) {
      // Each Alerts line replaces the alerts before it, and the word "none" is left out.
      current.alerts.clear();
      for (std::string_view word : split_words(trimmed.substr(kAlerts.size()))) {
        if (word != "none") current.alerts.emplace_back(word);
      }
    }
  }
  return queues;
}

}  // namespace

std::vector<std::string> parse_device_queue_names(std::string_view output) {
  static constexpr std::string_view kPrefix = "device for ";
  std::vector<std::string> names;
  for (std::string_view line : split_lines(output)) {
    if (!line.starts_with(kPrefix)) continue;
    std::string_view rest = line.substr(kPrefix.size());
    std::size_t sep = rest.find(": ");
    if (sep == std::string_view::npos) continue;
    std::string_view name = rest.substr(0, sep);
    // A linear search keeps each name at its first position; a later line for the same name adds
    // nothing.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  }
  return names;
}

std::vector<LpstatQueue> parse_queue_blocks(std::string_view output) {
  return read_blocks(output, [](std::string_view) { return Opening::NewBlock; });
}

std::optional<std::vector<LpstatQueue>> parse_listed_queues(std::string_view output,
                                                            const std::vector<std::string>& names) {
  std::size_t next = 0;  // the position in `names` of the queue whose block comes next
  std::vector<LpstatQueue> queues = read_blocks(output, [&](std::string_view name) {
    // With names {a, b, c}, a forged "printer b" line inside a's description opens b early. The
    // real "printer b" line then matches names[next - 1] and only resets the state, and b's own
    // Description and Alerts lines overwrite the forged ones.
    if (next < names.size() && name == names[next]) {
      ++next;
      return Opening::NewBlock;
    }
    if (next > 0 && name == names[next - 1]) return Opening::SameBlock;
    return Opening::Dropped;
  });
  // If fewer names were matched than listed, some named queue had no block.
  if (next != names.size()) return std::nullopt;
  return queues;
}

std::optional<std::string> listing_output(const ToolRun& run) {
  if (run.exited_with(0)) return decode_utf8_lossy(run.out);
  // Status 1 counts as no queues only with empty standard output and exactly kNoDestinations on
  // standard error; any other status, text or ending gives nothing.
  if (run.exited_with(1) && run.out.empty() && run.err == kNoDestinations) return std::string();
  return std::nullopt;
}

std::optional<std::optional<std::string>> default_queue_of(const ToolRun& run) {
  if (!run.exited_with(0)) return std::nullopt;
  const std::string text = decode_utf8_lossy(run.out);
  std::vector<std::string_view> lines = split_lines(text);
  if (lines.size() < 2 || lines.back() != kSchedulerRunning) return std::nullopt;
  // What "-d" wrote: the text before the last line.
  const std::size_t last = static_cast<std::size_t>(lines.back().data() - text.data());
  // The outer value is present here; the inner one is empty when the "-d" text names no queue.
  return parse_default_queue(std::string_view(text).substr(0, last));
}

}  // namespace tamvo::printing
