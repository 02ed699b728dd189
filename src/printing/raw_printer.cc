/*
 * Turns an lpstat queue into a printer record. The status comes from the queue state plus its
 * alerts; each alert is matched as written and with trailing suffixes stripped, first against the
 * offline words and then against the attention words. The connection and details come from the
 * queue's device URI when the map has one for the queue name.
 */
#include "printing/raw_printer.h"

#include <algorithm>
#include <string_view>

#include "printing/device_uri.h"

namespace tamvo::printing {
namespace {

// A match on any one alert, raw or stripped, makes the whole queue Offline.
constexpr std::string_view kOfflineAlertWords[] = {
    "offline", "stopped", "shutdown", "timed-out", "offline-report", "connecting-to-device",
};
constexpr std::string_view kAttentionAlertWords[] = {
    "paused",      "media-jam",    "door-open",      "cover-open",       "media-empty",        "toner-empty",
    "media-needed", "interlock-open", "output-area-full", "input-tray-missing", "marker-supply-empty",
};
// The order matters. For "media-jam-error-error-warning", "-error" is not at the end, so nothing
// is stripped for it; "-warning" is then removed, leaving "media-jam-error-error", which matches
// no word.
constexpr std::string_view kAlertSuffixes[] = {"-error", "-warning", "-report"};

// The alert with each suffix removed as often as it repeats, in suffix order.
std::string_view stripped_alert(std::string_view alert) {
  // For "media-jam-warning-error", "-error" is stripped first and then "-warning", leaving
  // "media-jam".
  for (std::string_view suffix : kAlertSuffixes) {
    while (alert.ends_with(suffix)) alert.remove_suffix(suffix.size());
  }
  return alert;
}

template <std::size_t N>
bool alert_matches(std::string_view alert, const std::string_view (&words)[N]) {
  // Both forms are compared, so "offline-report" matches as written even though stripping would
  // give "offline". An alert of just "-error" strips to an empty view, which matches nothing.
  std::string_view stripped = stripped_alert(alert);
  return std::any_of(std::begin(words), std::end(words),
                     [&](std::string_view word) { return alert == word || stripped == word; });
}

template <std::size_t N>
bool any_alert_matches(const std::vector<std::string>& alerts, const std::string_view (&words)[N]) {
  return std::any_of(alerts.begin(), alerts.end(), [&](const std::string& a) { return alert_matches(a, words); });
}

}  // namespace

PrinterStatus queue_status(PrinterStatus state, const std::vector<std::string>& alerts) {
  // An Offline state wins before any alert is looked at, even an attention alert such as "paused".
  if (state == PrinterStatus::Offline) return PrinterStatus::Offline;
  if (alerts.empty()) return state;
  // All alerts are checked for offline words before any for attention words, so {"paused",
  // "offline-report"} gives Offline.
  if (any_alert_matches(alerts, kOfflineAlertWords)) return PrinterStatus::Offline;
  if (any_alert_matches(alerts, kAttentionAlertWords)) return PrinterStatus::Attention;
  return state;
}

std::optional<RawPrinter> make_raw_printer(LpstatQueue queue, const DeviceUriMap& uris,
                                           const std::optional<std::string>& default_queue) {
  if (queue.name.empty()) return std::nullopt;
  RawPrinter printer;
  printer.status = queue_status(queue.state, queue.alerts);
  // The URI is looked up by queue name, not by description.
  if (auto it = uris.find(queue.name); it != uris.end()) {
    DeviceConnection device = read_device_uri(it->second);
    printer.connection = device.connection;
    printer.details = std::move(device.details);
  } else {
    printer.connection = PrinterConnection::Other;
    printer.details = NoDetails{};
  }
  printer.is_default = default_queue.has_value() && *default_queue == queue.name;
  // `queue.name` is moved only here, after the URI lookup and the default comparison have used it.
  // The id copies the display name, so two queues with the same description get the same id.
  printer.name = queue.description.empty() ? std::move(queue.name) : std::move(queue.description);
  printer.id = printer.name;
  return printer;
}

}  // namespace tamvo::printing
