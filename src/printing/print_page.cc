#include "printing/print_page.h"

#include <memory>
#include <utility>

#include "core/args.h"
#include "printing/paper.h"
#include "printing/print_answers.h"
#include "printing/print_job.h"

namespace tamvo::printing {
namespace {

// Hands the job to the calling web view's main-thread side; the job's answer
// (or its loss) answers the page.
void post_print_job(const ApplicationHandle& app, std::uint64_t webview_id, std::optional<Paper> paper,
                    std::string printer, std::function<bool()> document_shows, InvocationResolver resolver) {
  PrintReply reply([resolver](JobAnswer answer) {
    switch (answer.kind) {
      case JobAnswer::Kind::Started:
        resolver.resolve("null");
        break;
      case JobAnswer::Kind::Failed:
        resolver.reject(std::move(answer.error));
        break;
      case JobAnswer::Kind::Dropped:
        resolver.reject(kPrintFailed);
        break;
    }
  });
  // Shared so that the posted closure can be copied; the last copy to go
  // without running drops the reply, which answers "print-failed".
  auto job = std::make_shared<PrintJob>(PrintJob{std::move(paper), std::move(printer), std::move(reply), std::move(document_shows)});
  bool posted = app->with_webview(webview_id, [job](NativeWebview& webview) { run_print_job(std::move(*job), webview); });
  job.reset();
  if (!posted) resolver.reject(kPrintFailed);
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

  const std::string id = *printer;
  LookupDone then =
      [app = std::move(app), webview_id = invocation.webview.id, paper = std::move(*paper),
       printer = std::move(*printer), document_shows = std::move(invocation.webview.document_shows),
       resolver](FoundPrinter found) mutable {
        switch (found.search) {
          case PrinterSearch::Failed:
            // A look-up that could not be made (no files, processes or threads for its
            // tools) says nothing about the printer: the job cannot be run.
            resolver.reject(kPrintFailed);
            return;
          case PrinterSearch::NotFound:
            resolver.reject(kPrinterNotFound);
            return;
          case PrinterSearch::Found:
            break;
        }
        if (found.printer.status == PrinterStatus::Offline) {
          resolver.reject(kPrinterOffline);
          return;
        }
        post_print_job(app, webview_id, std::move(paper), std::move(printer), std::move(document_shows), resolver);
      };
  start(id, std::move(then));
}

}  // namespace tamvo::printing
