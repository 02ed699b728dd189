#include "printing/print_page.h"

#include <memory>
#include <utility>

#include "core/args.h"
#include "printing/lookup_gate.h"
#include "printing/paper.h"
#include "printing/print_answers.h"
#include "printing/print_job.h"

namespace tamvo::printing {
namespace {

// Hands the job to the calling web view's main-thread side; its answer goes through the gate.
void post_print_job(const ApplicationHandle& app, std::uint64_t webview_id, std::optional<Paper> paper,
                    std::string printer, std::function<bool()> document_shows, std::shared_ptr<LookupGate> gate) {
  PrintReply reply([gate](JobAnswer answer) { gate->job_said(std::move(answer)); });
  // Shared so that the posted closure can be copied; the last copy to go without running (a
  // job that could not be posted, or was dropped) drops the reply, which answers "print-failed".
  auto job = std::make_shared<PrintJob>(
      PrintJob{std::move(paper), std::move(printer), std::move(reply), std::move(document_shows), std::move(gate)});
  app->with_webview(webview_id, [job](NativeWebview& webview) { run_print_job(std::move(*job), webview); });
}

// What the look-up's outcome says to the call: nothing when the printer may be printed on.
std::optional<std::string> refusal(const FoundPrinter& found) {
  switch (found.search) {
    case PrinterSearch::Failed:
      // A look-up that could not be made (no files, processes or threads for its tools)
      // says nothing about the printer: the job cannot be run.
      return kPrintFailed;
    case PrinterSearch::NotFound:
      return kPrinterNotFound;
    case PrinterSearch::Found:
      break;
  }
  if (found.printer.status == PrinterStatus::Offline) return kPrinterOffline;
  return std::nullopt;
}

}  // namespace

void print_page_starting_lookup(ApplicationHandle app, CommandInvocation invocation, PrinterLookupStart start) {
  const InvocationResolver resolver = invocation.resolver;
  if (!invocation.webview.is_page_window) {
    resolver.reject(kNotPageWindowError);
    return;
  }
  auto printer = get_string_arg(invocation, "printer");
  if (!printer) {
    resolver.reject(printer.error());
    return;
  }
  // Past the printer argument the body is JSON: bytes were refused there.
  auto paper = read_paper(std::get<nlohmann::json>(invocation.body));
  if (!paper) {
    resolver.reject(invalid_args_error(invocation.command, "paper", paper.error()));
    return;
  }

  // The job is drawn while the printer is looked up; it goes to the print system, and its
  // answer to the page, only once the look-up has found the printer ready.
  const std::string id = *printer;
  auto gate = std::make_shared<LookupGate>(app, resolver);
  post_print_job(app, invocation.webview.id, std::move(*paper), std::move(*printer),
                 std::move(invocation.webview.document_shows), gate);
  start(id, [gate](FoundPrinter found) { gate->look_up_said(refusal(found)); });
}

}  // namespace tamvo::printing
