/*
 * Checks that answer_printer_list resolves a call with the JSON array of a listing, and rejects it
 * with kPrintersUnavailable when the listing keeps throwing. The resolver callback stores ok and
 * the body in a promise, which the test then reads.
 */
#include "printing/printers_answer.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace tamvo::printing {
namespace {

struct Answer {
  bool ok;
  std::string body;
};

TEST(AnswerPrinterList, ListOrTheFailure) {
  auto answer_for = [](std::function<std::vector<Printer>()> list) {
    auto answer = std::make_shared<std::promise<Answer>>();
    // The scheduler runs each job at once on this thread, so the promise is already set when get()
    // is reached.
    SharedListing listing(std::move(list), [](std::function<void()> job) { job(); });
    answer_printer_list(InvocationResolver([answer](bool ok, std::string b) { answer->set_value({ok, b}); }),
                        listing);
    return answer->get_future().get();
  };
  // Failed twice over: no list at all, rather than a false "no printers".
  auto failed = answer_for([]() -> std::vector<Printer> { throw std::runtime_error("listing failed"); });
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.body, "printers-unavailable");
  // An empty listing resolves to "[]" rather than failing.
  auto empty = answer_for([] { return std::vector<Printer>{}; });
  EXPECT_EQ(empty.body, "[]");
  auto one = answer_for([] {
    return std::vector<Printer>{{"Büro", "Büro", true, PrinterStatus::Busy, PrinterConnection::Usb}};
  });
  EXPECT_TRUE(one.ok);
  // Non-ASCII bytes are copied as they are, and members come out in a fixed order without spaces.
  EXPECT_EQ(one.body, "[{\"id\":\"Büro\",\"name\":\"Büro\",\"default\":true,\"status\":\"busy\",\"connection\":\"usb\"}]");
}

}  // namespace
}  // namespace tamvo::printing
