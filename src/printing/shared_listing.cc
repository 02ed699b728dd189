#include "printing/shared_listing.h"

#include <utility>

namespace tamvo::printing {

std::optional<std::vector<Printer>> list_retrying_once(const std::function<std::vector<Printer>()>& list) {
  return run_retrying_once(list);
}

SharedListing::SharedListing(ListFn list, StartFn start)
    : rounds_(
          [list = std::move(list)](std::vector<AnswerFn> waiters) {
            const std::optional<std::vector<Printer>> listing = list_retrying_once(list);
            for (AnswerFn& waiter : waiters) waiter(listing);
          },
          [](AnswerFn& waiter) { waiter(std::nullopt); }, std::move(start)) {}

void SharedListing::request(AnswerFn answer) { rounds_.request(std::move(answer)); }

}  // namespace tamvo::printing
