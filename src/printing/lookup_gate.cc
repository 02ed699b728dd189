/*
 * Holds a print call's answer until the printer look-up has spoken. The look-up decides once,
 * recorded in cleared_. A job answer that comes earlier is parked, a drawn print waits through
 * when_known, and both are released or dropped when look_up_said runs. The mutex guards only the
 * shared state. Resolver and waiter calls happen after it is released, so callbacks never run
 * under the lock.
 */
#include "printing/lookup_gate.h"

#include <utility>

#include "printing/print_answers.h"

namespace tamvo::printing {

LookupGate::LookupGate(std::weak_ptr<Application> app, InvocationResolver resolver)
    : app_(std::move(app)), resolver_(std::move(resolver)) {}

// Only the first outcome counts, and later calls return at once. A refusal sets cleared_ to false,
// and a parked job answer is then discarded.
void LookupGate::look_up_said(std::optional<std::string> refusal) {
  std::function<void(bool)> waiter;
  std::optional<JobAnswer> job_answer;
  const bool cleared = !refusal;
  {
    std::lock_guard lock(mu_);
    if (cleared_) return;
    cleared_ = cleared;
    waiter = std::exchange(waiter_, nullptr);
    job_answer = std::exchange(job_answer_, std::nullopt);
  }
  if (refusal) {
    resolver_.reject(std::move(*refusal));
  } else if (job_answer) {
    deliver(std::move(*job_answer));
  }
  if (!waiter) return;
  // The waiter holds a drawn file: it is told no rather than dropped.
  auto held = std::make_shared<std::function<void(bool)>>(std::move(waiter));
  auto app = app_.lock();
  if (!app || !app->post_to_main_thread([held, cleared] { (*held)(cleared); })) (*held)(false);
}

void LookupGate::job_said(JobAnswer answer) {
  {
    std::lock_guard lock(mu_);
    // The look-up is still running, so the answer is parked. A second job answer would replace the
    // first.
    if (!cleared_) {
      job_answer_ = std::move(answer);
      return;
    }
    if (!*cleared_) return;  // the call has had the look-up's answer
  }
  deliver(std::move(answer));
}

// This is true only after a refusal. It is false both before the look-up speaks and after it
// clears.
bool LookupGate::refused() const {
  std::lock_guard lock(mu_);
  return cleared_ == false;
}

void LookupGate::when_known(std::function<void(bool cleared)> answer) {
  std::optional<bool> known;
  {
    std::lock_guard lock(mu_);
    known = cleared_;
    // Only an unknown outcome stores the waiter. Storing again would replace an earlier waiter.
    if (!known) waiter_ = std::move(answer);
  }
  if (known) answer(*known);
}

void LookupGate::deliver(JobAnswer answer) const {
  switch (answer.kind) {
    case JobAnswer::Kind::Started:
      // A started job resolves the call with the text "null". A dropped job rejects it with
      // kPrintFailed.
      resolver_.resolve("null");
      break;
    case JobAnswer::Kind::Failed:
      resolver_.reject(std::move(answer.error));
      break;
    case JobAnswer::Kind::Dropped:
      resolver_.reject(kPrintFailed);
      break;
  }
}

}  // namespace tamvo::printing
