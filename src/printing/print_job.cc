#include "printing/print_job.h"

#include <utility>

#include "printing/paper_choice.h"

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

void run_print_job(PrintJob job, NativeWebview& webview) {
  auto session = webview.begin_print(job.printer);
  if (!session) {
    job.reply.send_error("printer-not-found");
    return;
  }
  if (job.paper) apply_paper(*session, *job.paper);
  session->run();
  job.reply.send_started();
}

}  // namespace tamvo::printing
