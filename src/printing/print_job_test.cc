/*
 * Tests PrintReply's one-answer rule and run_print_job and take_print_turn against
 * FakeNativeWebview and FakePrintSession, whose logs record the printer set, paper, orientation
 * and whether the session ran. Answers collects every answer a reply delivers, so each test can
 * count them and check their kinds and texts.
 */
#include "printing/print_job.h"

#include <gtest/gtest.h>

#include "printing/fake_print_session_test_util.h"

namespace tamvo::printing {
namespace {

using testing::FakeNativeWebview;

struct Answers {
  std::vector<JobAnswer> got;
  // The receiver captures this, so Answers must outlive every reply it makes.
  PrintReply reply() {
    return PrintReply([this](JobAnswer a) { got.push_back(std::move(a)); });
  }
};

TEST(PrintReply, AnswersOnceAndDropsAnswerDropped) {
  Answers answers;
  {
    PrintReply reply = answers.reply();
    reply.send_started();
    // The first answer already cleared the receiver, so this error is never delivered.
    reply.send_error("late");  // ignored
  }
  { PrintReply dropped = answers.reply(); }
  {
    PrintReply moved_from = answers.reply();
    // The moved-from reply holds a null receiver, so its destruction adds nothing, and the only
    // answer is the Failed one.
    PrintReply moved_to = std::move(moved_from);
    moved_to.send_error("printer-not-found");
  }
  {
    PrintReply target = answers.reply();
    // Assignment drops the replaced reply, delivering Dropped, and the new reply drops again at
    // scope end. That gives the two Dropped answers at the end.
    target = answers.reply();  // the one replaced is dropped
  }
  // The five answers in order: Started, Dropped from the unanswered reply, Failed, then two
  // Dropped from the assignment block.
  ASSERT_EQ(answers.got.size(), 5u);
  EXPECT_EQ(answers.got[0].kind, JobAnswer::Kind::Started);
  EXPECT_EQ(answers.got[1].kind, JobAnswer::Kind::Dropped);
  EXPECT_EQ(answers.got[2].kind, JobAnswer::Kind::Failed);
  EXPECT_EQ(answers.got[2].error, "printer-not-found");
  EXPECT_EQ(answers.got[3].kind, JobAnswer::Kind::Dropped);
  EXPECT_EQ(answers.got[4].kind, JobAnswer::Kind::Dropped);
}

TEST(RunPrintJob, UnknownPrinterAnswersNotFoundAndPrintsNothing) {
  Answers answers;
  FakeNativeWebview webview({"Office"});
  // "office" does not match "Office", so only the printer lookup is logged: no paper is set and
  // nothing runs.
  run_print_job({Paper{210, 297, 10}, "office", answers.reply()}, webview);
  EXPECT_EQ(webview.log, (std::vector<std::string>{"printer office"}));
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].kind, JobAnswer::Kind::Failed);
  EXPECT_EQ(answers.got[0].error, "printer-not-found");
}

TEST(RunPrintJob, WithoutPaperOnlyThePrinterIsSet) {
  Answers answers;
  FakeNativeWebview webview({"Office"});
  run_print_job({std::nullopt, "Office", answers.reply()}, webview);
  EXPECT_EQ(webview.log, (std::vector<std::string>{"printer Office", "run"}));
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].kind, JobAnswer::Kind::Started);
}

TEST(RunPrintJob, PaperIsSetBeforeTheRunAndTheAnswerComesAfterIt) {
  std::vector<std::string> order;
  // A4 in points is 210/25.4*72 ≈ 595.28 by 297/25.4*72 ≈ 841.89.
  FakeNativeWebview webview({"Office"}, {{"A4", {595.2755905511812, 841.8897637795276}}});
  // The receiver copies the log at the moment it is answered, showing the answer arrives only
  // after "run".
  PrintReply reply([&](JobAnswer a) {
    order = webview.log;  // what had happened when the answer came
    EXPECT_EQ(a.kind, JobAnswer::Kind::Started);
  });
  // Paper 297 mm wide by 210 mm high picks A4 turned to landscape.
  run_print_job({Paper{297, 210, 10}, "Office", std::move(reply)}, webview);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "printer Office");
  EXPECT_EQ(order[2], "paper A4");
  EXPECT_EQ(order[3], "landscape");
  EXPECT_EQ(order.back(), "run");
}

TEST(RunPrintJob, AtItsTurnAGoneDocumentOrAnUnaskedSystemPrintsNothing) {
  struct Case {
    bool document_shows;
    PrinterSearch search;
    const char* error;
  };
  const Case cases[] = {
      {false, PrinterSearch::Found, "print-failed"},
      {true, PrinterSearch::Failed, "print-failed"},
      {true, PrinterSearch::NotFound, "printer-not-found"},
  };
  for (const Case& c : cases) {
    Answers answers;
    std::vector<std::string> log;
    // The gate is left null, so there is no look-up to wait for.
    PrintJob job{Paper{210, 297, 10}, "Office", answers.reply(), [&] { return c.document_shows; }};
    PrintTurn turn;
    turn.search = c.search;
    // A session exists only for Found. In the other cases turn.session stays empty, and the answer
    // comes from the search result.
    if (c.search == PrinterSearch::Found) turn.session = std::make_unique<testing::FakePrintSession>(
        std::map<std::string, PaperPoints, std::less<>>{}, log);
    take_print_turn(job, std::move(turn));
    // An empty log shows that the session neither had paper applied nor ran.
    EXPECT_EQ(log, std::vector<std::string>{}) << c.error;
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0].kind, JobAnswer::Kind::Failed);
    EXPECT_EQ(answers.got[0].error, c.error);
  }
}

}  // namespace
}  // namespace tamvo::printing
