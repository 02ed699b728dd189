/*
 * Turns discovered raw printers into final Printers in the same order, marking offline those not
 * found now. USB entries are checked against a device list from one ioreg run, made only when some
 * entry has USB details. Endpoint and Bonjour entries each go to a probe on the shared ProbePool,
 * which reports back over a channel tagged with the entry's index. Reports are collected until the
 * deadline or until a receive yields no value. Every probed index without a reachable report then
 * ends offline.
 */
#include "printing/presence.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "printing/ioreg.h"
#include "printing/probe_pool.h"
#include "printing/probes.h"
#include "printing/resource_shortage.h"
#include "printing/run_command.h"
#include "printing/usb_match.h"

namespace tamvo::printing {
namespace {

bool has_usb_details(const RawPrinter& p) { return std::holds_alternative<UsbDetails>(p.details); }

// Returns nullopt, meaning that no USB check is made, when no entry is USB or ioreg fails. Offline
// USB entries still count, so ioreg runs for them too.
std::optional<std::vector<UsbDevice>> usb_devices(const std::vector<RawPrinter>& entries) {
  if (std::none_of(entries.begin(), entries.end(), has_usb_details)) return std::nullopt;
  auto out = run_command("ioreg", {"-p", "IOUSB", "-l", "-w", "0"});
  if (!out) return std::nullopt;
  return parse_ioreg(*out);
}

}  // namespace

std::vector<Printer> finalize_printers(std::vector<RawPrinter> entries) {
  // The device list is taken before the loop moves details out of the entries.
  const std::optional<std::vector<UsbDevice>> devices = usb_devices(entries);

  auto channel = make_probe_channel<ProbeReport>();
  // This function's own sending end is reset once every probe is submitted, so it does not keep
  // the channel open while the reports are awaited.
  Sender<ProbeReport>& own_sender = channel.first;
  Receiver<ProbeReport>& receiver = channel.second;
  std::vector<Printer> out;
  // Indices into out match indices into entries, which is what probed, the reports and the final
  // marking rely on.
  out.reserve(entries.size());
  std::vector<std::size_t> probed;
  // A probe that no thread can be started for leaves its printer offline; the first such
  // failure of the call is reported, with how many there were.
  std::size_t not_started = 0;
  std::string start_error;
  ProbePool& pool = ProbePool::shared();
  std::string error;
  // A failing submit fills error. Only the first failure's text is kept in start_error; later
  // failures only raise the count.
  auto count_unstarted = [&](bool started) {
    if (!started && not_started++ == 0) start_error = error;
  };

  for (std::size_t index = 0; index < entries.size(); ++index) {
    RawPrinter& entry = entries[index];
    // Only id and name are moved out, so status, connection and details of entry can still be read
    // below.
    out.push_back(Printer{std::move(entry.id), std::move(entry.name), entry.is_default, entry.status,
                          entry.connection});
    // Offline entries are kept as given, neither probed nor matched.
    if (entry.status == PrinterStatus::Offline) continue;
    if (auto* endpoints = std::get_if<EndpointDetails>(&entry.details)) {
      probed.push_back(index);
      count_unstarted(submit_endpoints_probe(pool, std::move(endpoints->endpoints), own_sender, index, error));
    } else if (auto* bonjour = std::get_if<BonjourDetails>(&entry.details)) {
      probed.push_back(index);
      count_unstarted(submit_bonjour_probe(pool, std::move(bonjour->instance), std::move(bonjour->service_type),
                                           own_sender, index, error));
    } else if (auto* usb = std::get_if<UsbDetails>(&entry.details)) {
      // Without a device list, because ioreg failed, USB statuses stay as given.
      if (devices && !usb_device_present(*usb, *devices)) out.back().status = PrinterStatus::Offline;
    }
  }

  // Reset before waiting, so that the end of the channel depends only on the probes' senders.
  own_sender.reset();
  if (not_started > 0) {
    const std::string line = "printer discovery: " + std::to_string(not_started) +
                             " printer probe(s) could not start (failed to spawn thread: " + start_error +
                             "); their printers count as offline\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  // The wait is measured from after the last submit, not from the start of the call.
  const auto deadline = std::chrono::steady_clock::now() + PROBE_DEADLINE;
  std::vector<std::size_t> answered;
  while (std::chrono::steady_clock::now() < deadline) {
    auto got = receiver.receive_until(deadline);
    // Any non-value status ends the wait early, as when every probe has reported before the
    // deadline.
    if (got.status != RecvStatus::Value) break;
    // A probe that could not even try knows nothing of its printer: the list
    // cannot be made, rather than showing that printer offline.
    if (got.value->starved) throw ResourceShortage("a printer probe ran out of resources");
    // An unreachable report is not recorded, so it ends the same as silence.
    if (got.value->reachable) answered.push_back(got.value->index);
  }

  // Probes that never started were still added to probed, so their printers become offline here.
  for (std::size_t index : probed) {
    if (std::find(answered.begin(), answered.end(), index) == answered.end()) {
      out[index].status = PrinterStatus::Offline;
    }
  }
  return out;
}

}  // namespace tamvo::printing
