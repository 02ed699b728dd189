/*
 * Sends one PDF file to a CUPS queue as a single Print-Job request on a connection of its own,
 * whose waits are bounded by the timeout, and answers whether the scheduler took the job.
 */
#include "platform/print_run/cups_hand_off.h"

#include <cups/cups.h>

namespace tamvo::print {
bool hand_off_pdf(const std::string& queue, const std::string& path, const std::string& title,
                  const std::vector<JobOption>& options, std::chrono::milliseconds timeout) {
  http_t* http = connect_to_scheduler(timeout);
  if (!http) return false;  // no scheduler, none in time, or no file for the socket

  char uri[HTTP_MAX_URI];
  // The printer URI addresses the queue at localhost on the IPP port, with characters of the queue
  // name escaped.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   queue.c_str());
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/pdf");
  cups_option_t* encoded = nullptr;
  int count = 0;
  for (const auto& [name, value] : options) count = cupsAddOption(name.c_str(), value.c_str(), count, &encoded);
  // cupsEncodeOptions2 adds only the options that belong to the given group, so encoding for both
  // groups carries every option.
  cupsEncodeOptions2(request, count, encoded, IPP_TAG_OPERATION);
  cupsEncodeOptions2(request, count, encoded, IPP_TAG_JOB);
  cupsFreeOptions(count, encoded);

  const std::string resource = "/printers/" + queue;
  ipp_t* response = cupsDoFileRequest(http, request, resource.c_str(), path.c_str());  // takes the request
  // A null response means the request failed or timed out, so taken stays false.
  bool taken = false;
  if (response) {
    // Taken: the scheduler answered with success and gave the job its number.
    taken = ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE &&
            ippFindAttribute(response, "job-id", IPP_TAG_INTEGER) != nullptr;
    ippDelete(response);
  }
  httpClose(http);
  return taken;
}

}  // namespace tamvo::print
