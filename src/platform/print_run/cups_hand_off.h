#pragma once
// A printed document handed to a CUPS queue: one Print-Job request on a
// connection of its own, every wait on the scheduler bounded. Plain libcups.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/print_run/cups_queues.h"

namespace tamvo::print {

/// A job option as lp takes it: name and value ("media", "iso_a4_210x297mm").
using JobOption = std::pair<std::string, std::string>;

/// How long a hand-off waits on the scheduler without progress: for the connection, for
/// each part of the request to be taken, and for the answer.
inline constexpr std::chrono::milliseconds kHandOffTimeout = kSchedulerTimeout;

/// Sends the PDF file at `path` to `queue` as a job named `title` with `options`; true once
/// the scheduler has answered that it took the job. False when it could not be reached,
/// stopped taking the request or did not answer within `timeout` of its last progress, or
/// refused the job. Blocks: never on the main thread.
bool hand_off_pdf(const std::string& queue, const std::string& path, const std::string& title,
                  const std::vector<JobOption>& options, std::chrono::milliseconds timeout = kHandOffTimeout);

}  // namespace tamvo::print
