#include "printing/cups_printers.h"

#include "printing/lpstat.h"
#include "printing/raw_printer.h"
#include "printing/run_command.h"

namespace tamvo::printing {

std::optional<std::vector<RawPrinter>> list_cups_printers() {
  // "-r" after "-d": "-d" says "no system default destination" also when it got no answer,
  // and "-r" tells whether the scheduler was there to answer.
  const std::optional<std::optional<std::string>> default_queue = default_queue_of(run_tool("lpstat", {"-d", "-r"}));
  if (!default_queue) return std::nullopt;

  const std::optional<std::string> devices = listing_output(run_tool("lpstat", {"-v"}));
  if (!devices) return std::nullopt;
  const DeviceUriMap uris = parse_device_uris(*devices);

  const std::optional<std::string> blocks = listing_output(run_tool("lpstat", {"-l", "-p"}));
  if (!blocks) return std::nullopt;
  std::optional<std::vector<LpstatQueue>> queues = parse_listed_queues(*blocks, parse_device_queue_names(*devices));
  if (!queues) return std::nullopt;

  std::vector<RawPrinter> printers;
  printers.reserve(queues->size());
  for (LpstatQueue& queue : *queues) {
    if (auto printer = make_raw_printer(std::move(queue), uris, *default_queue)) printers.push_back(std::move(*printer));
  }
  return printers;
}

}  // namespace tamvo::printing
