#include "printing/lpstat.h"

#include "printing/text_rules.h"

namespace tamvo::printing {

std::optional<std::string> parse_default_queue(std::string_view output) {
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
    std::size_t sep = rest.find(": ");
    if (sep == std::string_view::npos) continue;
    uris.insert_or_assign(std::string(rest.substr(0, sep)), std::string(trim(rest.substr(sep + 2))));
  }
  return uris;
}

std::vector<LpstatQueue> parse_queue_blocks(std::string_view output) {
  static constexpr std::string_view kOpening = "printer ";
  static constexpr std::string_view kDescription = "Description: ";
  static constexpr std::string_view kAlerts = "Alerts: ";
  std::vector<LpstatQueue> queues;
  for (std::string_view line : split_lines(output)) {
    if (line.starts_with(kOpening)) {
      std::string_view rest = line.substr(kOpening.size());
      LpstatQueue queue;
      if (rest.find(" disabled ") != std::string_view::npos) {
        queue.state = PrinterStatus::Offline;
      } else if (rest.find(" now printing ") != std::string_view::npos) {
        queue.state = PrinterStatus::Busy;
      }
      if (auto word = first_word(rest)) queue.name = std::string(*word);
      queues.push_back(std::move(queue));
      continue;
    }
    if (queues.empty()) continue;
    LpstatQueue& current = queues.back();
    std::string_view trimmed = trim_start(line);
    if (trimmed.starts_with(kDescription)) {
      current.description = std::string(trim(trimmed.substr(kDescription.size())));
    } else if (trimmed.starts_with(kAlerts)) {
      current.alerts.clear();
      for (std::string_view word : split_words(trimmed.substr(kAlerts.size()))) {
        if (word != "none") current.alerts.emplace_back(word);
      }
    }
  }
  return queues;
}

}  // namespace tamvo::printing
