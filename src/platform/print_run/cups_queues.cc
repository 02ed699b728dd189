#include "platform/print_run/cups_queues.h"

#include <cups/cups.h>

#include "printing/text_rules.h"

namespace tamvo::print {

std::string display_name(std::string_view queue, std::string_view info) {
  // The printer list reads the description from lpstat, which prints it on
  // the "Description:" line: only its first line counts, trimmed of Unicode
  // white space. Read alike, the page's printer id names this queue.
  std::vector<std::string_view> lines = printing::split_lines(info);
  std::string_view trimmed = lines.empty() ? std::string_view() : printing::trim(lines.front());
  return std::string(trimmed.empty() ? queue : trimmed);
}

std::optional<std::string> pick_queue(const std::vector<QueueName>& queues, std::string_view display) {
  std::optional<std::string> found;
  for (const QueueName& q : queues) {
    if (q.display == display) found = q.queue;
  }
  return found;
}

std::optional<std::vector<QueueName>> list_queues(http_t* http) {
  // The scheduler's own queues, asked of it as lpstat asks (CUPS-Get-Printers),
  // so that a job finds its queue among the queues that the printer list
  // shows. The library's destination list would add printers that it finds on
  // the network by itself, and would browse for them on every job.
  static const char* const wanted[] = {"printer-name", "printer-info"};
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ipp_t* response = cupsDoRequest(http, request, "/");  // takes the request
  if (!response) return std::nullopt;
  std::vector<QueueName> queues;
  const ipp_status_t status = ippGetStatusCode(response);
  // A scheduler without queues answers that it found none.
  if (status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND) {
    ippDelete(response);
    return std::nullopt;
  }
  // One group of printer attributes per queue, in the scheduler's order.
  ipp_attribute_t* attr = ippFirstAttribute(response);
  while (attr) {
    while (attr && ippGetGroupTag(attr) != IPP_TAG_PRINTER) attr = ippNextAttribute(response);
    const char* name = nullptr;
    const char* info = nullptr;
    for (; attr && ippGetGroupTag(attr) == IPP_TAG_PRINTER; attr = ippNextAttribute(response)) {
      const char* key = ippGetName(attr);
      if (!key) break;
      if (std::string_view(key) == "printer-name") name = ippGetString(attr, 0, nullptr);
      if (std::string_view(key) == "printer-info") info = ippGetString(attr, 0, nullptr);
    }
    if (name && *name) queues.push_back({name, display_name(name, info ? info : "")});
    if (attr) attr = ippNextAttribute(response);
  }
  ippDelete(response);
  return queues;
}

namespace {

// A wait on the scheduler that has lasted the connection's time-out ends the request.
int give_up(http_t*, void*) { return 0; }

}  // namespace

http_t* connect_to_scheduler(std::chrono::milliseconds timeout) {
  const int msec = static_cast<int>(timeout.count());
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, msec, nullptr);
  if (http) httpSetTimeout(http, msec / 1000.0, give_up, nullptr);
  return http;
}

FoundQueue search_queue(std::string_view display, bool with_media, std::chrono::milliseconds timeout) {
  FoundQueue found;
  http_t* http = connect_to_scheduler(timeout);
  if (!http) return found;  // no scheduler, none in time, or no file for the socket
  if (std::optional<std::vector<QueueName>> queues = list_queues(http)) {
    std::optional<std::string> queue = pick_queue(*queues, display);
    found.search = queue ? PrinterSearch::Found : PrinterSearch::NotFound;
    if (queue) found.queue = std::move(*queue);
  }
  if (found.search == PrinterSearch::Found && with_media) {
    found.media = std::make_unique<QueueMedia>(found.queue);
    // A queue that does not tell its papers gets a paper size of its own (as with no match).
    found.media->ask(http);
  }
  httpClose(http);
  return found;
}

double hundredths_mm_to_points(int hundredths) { return hundredths / 100.0 * 72.0 / 25.4; }

struct QueueMedia::State {
  std::string queue;
  cups_dest_t* dest = nullptr;
  cups_dinfo_t* info = nullptr;

  ~State() {
    if (info) cupsFreeDestInfo(info);
    if (dest) cupsFreeDests(1, dest);
  }
};

QueueMedia::QueueMedia(std::string queue) : state_(std::make_unique<State>()) { state_->queue = std::move(queue); }

QueueMedia::~QueueMedia() = default;

bool QueueMedia::ask(http_t* http) {
  if (!state_->dest) state_->dest = cupsGetNamedDest(http, state_->queue.c_str(), nullptr);
  if (state_->dest && !state_->info) state_->info = cupsCopyDestInfo(http, state_->dest);
  return state_->info != nullptr;
}

std::optional<QueuePaper> QueueMedia::paper(std::string_view name) {
  if (!state_->info) return std::nullopt;
  auto lookup = [&](const char* media, cups_size_t& size) {
    return cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, state_->dest, state_->info, media, CUPS_MEDIA_FLAGS_DEFAULT,
                                  &size) != 0;
  };
  cups_size_t size{};
  const std::string media(name);
  // libcups reads PWG and legacy IPP names ("iso_a4_210x297mm", "iso-a4");
  // driver (PPD) names such as "A4" go through their PWG name.
  bool found = lookup(media.c_str(), size);
  if (!found) {
    pwg_media_t* pwg = pwgMediaForPPD(media.c_str());
    found = pwg && pwg->pwg && lookup(pwg->pwg, size);
  }
  if (!found) return std::nullopt;
  return QueuePaper{size.media, hundredths_mm_to_points(size.width), hundredths_mm_to_points(size.length)};
}

}  // namespace tamvo::print
