#include "printing/cups_printers.h"

#include "printing/lpstat.h"
#include "printing/raw_printer.h"
#include "printing/run_command.h"

namespace tamvo::printing {

std::vector<RawPrinter> list_cups_printers() {
  std::optional<std::string> default_queue;
  if (auto out = run_command("lpstat", {"-d"})) default_queue = parse_default_queue(*out);

  DeviceUriMap uris = parse_device_uris(run_command("lpstat", {"-v"}).value_or(std::string()));

  std::vector<LpstatQueue> queues = parse_queue_blocks(run_command("lpstat", {"-l", "-p"}).value_or(std::string()));

  std::vector<RawPrinter> printers;
  printers.reserve(queues.size());
  for (LpstatQueue& queue : queues) {
    if (auto printer = make_raw_printer(std::move(queue), uris, default_queue)) printers.push_back(std::move(*printer));
  }
  return printers;
}

}  // namespace tamvo::printing
