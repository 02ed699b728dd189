#pragma once
// The printer look-up of a "print_page" call as a gate before the print system. The job is
// queued and drawn while the look-up runs; its file goes to the print system, and its answer
// reaches the page, only once the look-up has found the printer and found it not offline. A
// refusal of the look-up is the call's answer at once. So the page hears what it would hear
// if the job had been queued only after the look-up.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/application.h"
#include "core/invocation.h"
#include "printing/print_job.h"

namespace tamvo::printing {

class LookupGate {
 public:
  LookupGate(std::weak_ptr<Application> app, InvocationResolver resolver);

  /// The look-up's outcome, once, from any thread: no refusal (the printer may be printed
  /// on), or the error text that answers the call. A drawn print waiting for it is told on the
  /// main thread, or at once, told no, when the main thread can no longer be reached.
  void look_up_said(std::optional<std::string> refusal);
  /// The job's answer, from any thread: it reaches the page once the look-up let it.
  void job_said(JobAnswer answer);
  /// Whether the look-up has already refused the call.
  bool refused() const;
  /// Calls `answer` once with whether the look-up let the print go: at once when it has
  /// said, else once it does. Main thread only; one waiter.
  void when_known(std::function<void(bool cleared)> answer);

 private:
  void deliver(JobAnswer answer) const;

  std::weak_ptr<Application> app_;
  InvocationResolver resolver_;
  mutable std::mutex mu_;
  std::optional<bool> cleared_;
  std::optional<JobAnswer> job_answer_;  // the job's, while the look-up runs
  std::function<void(bool)> waiter_;
};

}  // namespace tamvo::printing
