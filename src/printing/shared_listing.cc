#include "printing/shared_listing.h"

#include <utility>

#include "platform/core/panic.h"

namespace tamvo::printing {

std::optional<std::vector<Printer>> list_retrying_once(const std::function<std::vector<Printer>()>& list) {
  return run_retrying_once(list);
}

SharedListing::SharedListing(ListFn list, StartFn start) : list_(std::move(list)), start_(std::move(start)) {}

void SharedListing::request(AnswerFn answer) {
  {
    std::lock_guard lock(mu_);
    waiting_.push_back(std::move(answer));
    if (running_) return;
    running_ = true;
  }
  try {
    start_([this] { serve(); });
  } catch (const std::exception& e) {
    report_panic(e.what());
    std::vector<AnswerFn> failed;
    {
      std::lock_guard lock(mu_);
      running_ = false;
      failed = std::move(waiting_);
      waiting_.clear();
    }
    for (AnswerFn& waiter : failed) waiter(std::nullopt);
  }
}

void SharedListing::serve() {
  for (;;) {
    std::vector<AnswerFn> waiters;
    {
      std::lock_guard lock(mu_);
      if (waiting_.empty()) {
        running_ = false;
        return;
      }
      // Whoever comes from now on arrived after this listing began: they wait for the next.
      waiters = std::move(waiting_);
      waiting_.clear();
    }
    const std::optional<std::vector<Printer>> listing = list_retrying_once(list_);
    for (AnswerFn& waiter : waiters) waiter(listing);
  }
}

}  // namespace tamvo::printing
