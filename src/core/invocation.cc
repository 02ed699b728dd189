/*
 * Implements the once-only answer. Copies of a resolver share one State, and an atomic flag lets
 * exactly one resolve or reject reach the callback.
 */
#include "core/invocation.h"

#include <atomic>

namespace tamvo {

struct InvocationResolver::State {
  AnswerFn answer;
  std::atomic<bool> done{false};
};

InvocationResolver::InvocationResolver(AnswerFn answer) : state_(std::make_shared<State>()) {
  state_->answer = std::move(answer);
}

void InvocationResolver::resolve(std::string json) const {
  // exchange sets done and returns the old value, so only the first call from any thread passes. A
  // default-built resolver has no state and ignores every call.
  if (!state_ || state_->done.exchange(true)) return;
  if (state_->answer) state_->answer(true, std::move(json));
}

void InvocationResolver::reject(std::string error) const {
  if (!state_ || state_->done.exchange(true)) return;
  if (state_->answer) state_->answer(false, std::move(error));
}

bool InvocationResolver::answered() const { return state_ && state_->done.load(); }

}  // namespace tamvo
