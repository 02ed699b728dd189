#pragma once
// The silent print job: what "print_page" hands to the main thread, its one
// answer, and the job itself over the native web view.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/print_session.h"
#include "printing/paper.h"

namespace tamvo::printing {

/// The job's answer as the command receives it.
struct JobAnswer {
  enum class Kind { Started, Failed, Dropped };
  Kind kind = Kind::Dropped;
  std::string error;  // with Failed: the error text
};

/// The sending end of a job's one answer. Move-only; dropped without an
/// answer, it delivers Dropped. The receiver runs on the sending thread.
class PrintReply {
 public:
  using Receiver = std::function<void(JobAnswer)>;

  explicit PrintReply(Receiver receiver);
  PrintReply(PrintReply&& other) noexcept;
  PrintReply& operator=(PrintReply&& other) noexcept;
  PrintReply(const PrintReply&) = delete;
  PrintReply& operator=(const PrintReply&) = delete;
  ~PrintReply();

  /// Answers that the print run has started.
  void send_started();
  /// Answers with an error text.
  void send_error(std::string error);

 private:
  void deliver(JobAnswer answer);
  Receiver receiver_;
};

class LookupGate;

/// One print request: the optional paper, the printer text as the page sent it, the reply,
/// whether the document that asked still shows in its web view (null: it always does), and
/// the look-up that the drawn print waits for before it goes to the print system (null: none).
struct PrintJob {
  std::optional<Paper> paper;
  std::string printer;
  PrintReply reply;
  std::function<bool()> document_shows = nullptr;
  std::shared_ptr<LookupGate> gate = nullptr;
};

/// Queues the job behind the earlier prints of `webview`; at its turn prints the page without
/// any dialog on the job's printer (not when its look-up has refused it already) and answers
/// once: "printer-not-found" when the system has no such printer, started once the print
/// system has taken the document, else "print-failed" (the print system could not be asked or
/// did not take it, or the document that asked did not show until it was drawn). Main thread
/// only.
void run_print_job(PrintJob job, NativeWebview& webview);

/// The job at its turn: answers it, or runs the turn's session and answers when the run ends.
void take_print_turn(PrintJob& job, PrintTurn turn);

}  // namespace tamvo::printing
