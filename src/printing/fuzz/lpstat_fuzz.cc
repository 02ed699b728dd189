// The three lpstat readers and the records made from their output. The input
// is split at the first two NUL bytes into the "-d", "-v" and "-l -p" outputs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "printing/fuzz/fuzz_check.h"
#include "printing/lpstat.h"
#include "printing/raw_printer.h"
#include "printing/text_rules.h"

using namespace tamvo::printing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (int i = 0; i < 2; ++i) {
    std::size_t nul = input.find('\0');
    parts[i] = input.substr(0, nul);
    input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  }
  parts[2] = input;

  auto default_queue = parse_default_queue(parts[0]);
  if (default_queue) {
    FUZZ_CHECK(!default_queue->empty());
    FUZZ_CHECK(trim(*default_queue) == *default_queue);
  }
  DeviceUriMap uris = parse_device_uris(parts[1]);
  for (const auto& [name, uri] : uris) {
    FUZZ_CHECK(name.find('\n') == std::string::npos && uri.find('\n') == std::string::npos);
    FUZZ_CHECK(trim(uri) == uri);
  }
  // The listed queues are those that the device list names, each once, in its order.
  const std::vector<std::string> names = parse_device_queue_names(parts[1]);
  if (auto listed = parse_listed_queues(parts[2], names)) {
    FUZZ_CHECK(listed->size() == names.size());
    for (std::size_t i = 0; i < names.size(); ++i) FUZZ_CHECK((*listed)[i].name == names[i]);
  }
  auto queues = parse_queue_blocks(parts[2]);
  for (auto& queue : queues) {
    FUZZ_CHECK(queue.state != PrinterStatus::Attention);
    FUZZ_CHECK(split_words(queue.name).size() <= 1);
    FUZZ_CHECK(trim(queue.description) == queue.description);
    for (const auto& alert : queue.alerts) FUZZ_CHECK(!alert.empty() && alert != "none");
    std::string name = queue.name;
    std::string description = queue.description;
    auto printer = make_raw_printer(std::move(queue), uris, default_queue);
    FUZZ_CHECK(printer.has_value() == !name.empty());
    if (printer) {
      FUZZ_CHECK(printer->id == printer->name);
      FUZZ_CHECK(printer->name == (description.empty() ? name : description));
      FUZZ_CHECK(printer->is_default == (default_queue == name));
    }
  }
  return 0;
}
