/*
 * Looks printers up in two blocking steps: listing the print system's queues, then checking their
 * presence. discover_printers lists and checks every queue. SharedLookup batches the look-ups that
 * wait for one round: it lists once, checks only the queues asked for, and answers each waiter on
 * the round's thread.
 */
#include "printing/printer_lookup.h"

#include <set>
#include <utility>

#include "printing/cups_printers.h"
#include "printing/presence.h"

namespace tamvo::printing {

std::optional<std::vector<Printer>> discover_printers() {
  std::optional<std::vector<RawPrinter>> listed = list_cups_printers();
  // When the listing fails, no checks are run.
  if (!listed) return std::nullopt;
  return finalize_printers(std::move(*listed));
}

std::vector<RawPrinter> keep_printers_with_ids(std::vector<RawPrinter> printers,
                                               const std::set<std::string, std::less<>>& ids) {
  std::vector<RawPrinter> kept;
  for (RawPrinter& p : printers) {
    if (ids.count(p.id) > 0) kept.push_back(std::move(p));
  }
  return kept;
}

SharedLookup::SharedLookup(ListFn list, CheckFn check, StartFn start, std::chrono::steady_clock::duration wait)
    : rounds_(
          [list = std::move(list), check = std::move(check), wait](std::vector<Waiter> waiters) {
            std::optional<std::vector<Printer>> checked;
            // list_until_answered lists again while the print system gives no answer, for up to
            // wait; if it never answers, checked stays empty.
            if (std::optional<std::vector<RawPrinter>> listed = list_until_answered(list, wait)) {
              // Only the queues that some look-up asks for are checked, each as
              // if it were checked alone.
              std::set<std::string, std::less<>> ids;
              // Waiters that ask for the same id add it only once.
              for (const Waiter& w : waiters) ids.insert(w.id);
              std::vector<RawPrinter> kept = keep_printers_with_ids(std::move(*listed), ids);
              checked = run_retrying_once<std::vector<Printer>>([&] { return check(kept); });
            }
            for (Waiter& w : waiters) {
              // When checked is empty, because the listing or the check came to nothing, every
              // waiter is answered Failed.
              if (!checked) {
                w.answer(FoundPrinter{PrinterSearch::Failed, {}});
                continue;
              }
              // Of two queues with the same id, the later one in the listing wins.
              FoundPrinter found{PrinterSearch::NotFound, {}};
              for (const Printer& p : *checked) {
                // There is no break: with queues a_twin then b_twin both shown as "Twin", b_twin's
                // record is the one answered.
                if (p.id == w.id) found = FoundPrinter{PrinterSearch::Found, p};
              }
              w.answer(std::move(found));
            }
          },
          [](Waiter& w) { w.answer(FoundPrinter{PrinterSearch::Failed, {}}); }, std::move(start)) {}

void SharedLookup::request(std::string id, AnswerFn answer) { rounds_.request(Waiter{std::move(id), std::move(answer)}); }

}  // namespace tamvo::printing
