/*
 * Wires a SharedRounds in which each round runs list_until_answered once and hands that single
 * result to every gathered waiter; a waiter the rounds reject is answered with nothing.
 */
#include "printing/shared_listing.h"

#include <utility>

namespace tamvo::printing {

SharedListing::SharedListing(ListFn list, StartFn start, std::chrono::steady_clock::duration wait)
    : rounds_(
          [list = std::move(list), wait](std::vector<AnswerFn> waiters) {
            const std::optional<std::vector<Printer>> listing = list_until_answered(list, wait);
            for (AnswerFn& waiter : waiters) waiter(listing);
          },
          [](AnswerFn& waiter) { waiter(std::nullopt); }, std::move(start)) {}

void SharedListing::request(AnswerFn answer) { rounds_.request(std::move(answer)); }

}  // namespace tamvo::printing
