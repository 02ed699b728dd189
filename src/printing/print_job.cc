#include "printing/print_job.h"

#include <memory>
#include <utility>

#include "printing/lookup_gate.h"
#include "printing/paper_choice.h"
#include "printing/print_answers.h"

namespace tamvo::printing {

PrintReply::PrintReply(Receiver receiver) : receiver_(std::move(receiver)) {}

PrintReply::PrintReply(PrintReply&& other) noexcept : receiver_(std::exchange(other.receiver_, nullptr)) {}

PrintReply& PrintReply::operator=(PrintReply&& other) noexcept {
  if (this != &other) {
    deliver({JobAnswer::Kind::Dropped, {}});
    receiver_ = std::exchange(other.receiver_, nullptr);
  }
  return *this;
}

PrintReply::~PrintReply() { deliver({JobAnswer::Kind::Dropped, {}}); }

void PrintReply::send_started() { deliver({JobAnswer::Kind::Started, {}}); }

void PrintReply::send_error(std::string error) { deliver({JobAnswer::Kind::Failed, std::move(error)}); }

void PrintReply::deliver(JobAnswer answer) {
  auto receiver = std::exchange(receiver_, nullptr);
  if (receiver) receiver(std::move(answer));
}

void take_print_turn(PrintJob& job, PrintTurn turn) {
  // The look-up has answered the call already: nothing is drawn for it.
  if (job.gate && job.gate->refused()) return;
  // A page that has gone since it asked is not printed: the web view now shows another.
  if (job.document_shows && !job.document_shows()) {
    job.reply.send_error(kPrintFailed);
    return;
  }
  switch (turn.search) {
    case PrinterSearch::Failed:
      job.reply.send_error(kPrintFailed);
      return;
    case PrinterSearch::NotFound:
      job.reply.send_error(kPrinterNotFound);
      return;
    case PrinterSearch::Found:
      break;
  }
  if (!turn.session) {
    job.reply.send_error(kPrinterNotFound);
    return;
  }
  if (job.paper) apply_paper(*turn.session, *job.paper);
  // Answered once the print system has the document: a print that it did not take is no start.
  auto reply = std::make_shared<PrintReply>(std::move(job.reply));
  Clearance clearance = nullptr;
  if (job.gate) clearance = [gate = job.gate](std::function<void(bool)> answer) { gate->when_known(std::move(answer)); };
  turn.session->run(job.document_shows, std::move(clearance), [reply](RunEnd end) {
    if (end == RunEnd::HandedOver) {
      reply->send_started();
    } else {
      reply->send_error(kPrintFailed);
    }
  });
}

void run_print_job(PrintJob job, NativeWebview& webview) {
  std::string printer = job.printer;
  const bool with_media = job.paper.has_value();
  // Shared so that the turn can be copied; dropped without its turn, the job answers "print-failed".
  auto held = std::make_shared<PrintJob>(std::move(job));
  webview.queue_print(std::move(printer), with_media,
                      [held](PrintTurn turn) { take_print_turn(*held, std::move(turn)); });
}

}  // namespace tamvo::printing
