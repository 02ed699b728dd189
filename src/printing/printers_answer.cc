#include "printing/printers_answer.h"

#include <utility>

#include "printing/printers_json.h"

namespace tamvo::printing {

void answer_printer_list(InvocationResolver resolver, SharedListing& listing) {
  listing.request([resolver](std::optional<std::vector<Printer>> printers) {
    // A listing that could not be made is no list of printers, not an empty one.
    if (printers) {
      resolver.resolve(printers_json(*printers));
    } else {
      resolver.reject(kPrintersUnavailable);
    }
  });
}

}  // namespace tamvo::printing
