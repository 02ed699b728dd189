#pragma once
// Readers of the three "lpstat" outputs: the default queue ("-d"), the
// device URIs ("-v") and the queue blocks ("-l" "-p").

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "printing/printer.h"
#include "printing/run_command.h"

namespace tamvo::printing {

/// One queue block of "lpstat -l -p".
struct LpstatQueue {
  std::string name;                 // first word after "printer "; may be empty
  std::string description;          // after "Description: ", trimmed; empty when none
  std::vector<std::string> alerts;  // words after "Alerts: " without "none"
  PrinterStatus state = PrinterStatus::Ready;  // ready, busy or offline, never attention

  friend bool operator==(const LpstatQueue&, const LpstatQueue&) = default;
};

/// Queue name (exact bytes) to device URI.
using DeviceUriMap = std::unordered_map<std::string, std::string>;

/// The default queue named by "lpstat -d": the text after the first ":", trimmed, when not empty.
std::optional<std::string> parse_default_queue(std::string_view output);

/// The device URIs of "lpstat -v" lines "device for NAME: URI"; a later line for a name wins.
DeviceUriMap parse_device_uris(std::string_view output);

/// The queue names of "lpstat -v" lines, in their order, each once.
std::vector<std::string> parse_device_queue_names(std::string_view output);

/// The queue blocks of "lpstat -l -p", in their order (blocks of one name are not merged).
std::vector<LpstatQueue> parse_queue_blocks(std::string_view output);

/// The blocks of "lpstat -l -p" for the queues that "lpstat -v" named, in `names`' order (the
/// order of both runs). Only a line that names the next of those queues opens a block; a line
/// that names the current block's queue again sets its state (a line that a description of
/// the queue before holds comes before the queue's own); any other opening line (a queue
/// added since "-v", or one that a description with a line break holds, "printer X is
/// idle.") begins lines that are dropped up to the next opening line. Nothing when some named
/// queue has no block: the two runs saw two states of the print system.
std::optional<std::vector<LpstatQueue>> parse_listed_queues(std::string_view output,
                                                            const std::vector<std::string>& names);

/// What "lpstat" writes to standard error, with status 1, when the scheduler has no queues.
inline constexpr std::string_view kNoDestinations = "lpstat: No destinations added.\n";
/// The last line of "lpstat -d -r" when the scheduler answered.
inline constexpr std::string_view kSchedulerRunning = "scheduler is running";

/// The text of a "-v" or "-l" "-p" run: its output (as UTF-8, invalid sequences replaced) when
/// it exited with status 0, the empty text when the scheduler said it has no queues, nothing
/// when the run failed.
std::optional<std::string> listing_output(const ToolRun& run);

/// The default queue that a run of "lpstat -d -r" names, or none ("no system default
/// destination"); nothing when the run failed or the scheduler did not answer ("-d" alone says
/// "no system default destination" then too, with status 0).
std::optional<std::optional<std::string>> default_queue_of(const ToolRun& run);

}  // namespace tamvo::printing
