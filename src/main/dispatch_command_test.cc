#include "main/dispatch_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "main/fake_window_test_util.h"

namespace tamvo::shell {
namespace {

using namespace std::chrono_literals;

// Generous limit for work on the task runtime; reached only when a test fails.
constexpr auto kLimit = 30s;

CommandInvocation call(std::string command, InvocationResolver resolver = {}) {
  CommandInvocation invocation;
  invocation.command = std::move(command);
  invocation.body = nlohmann::json::object({{"printer", "Office"}});
  invocation.resolver = std::move(resolver);
  return invocation;
}

TEST(DispatchCommand, HandlesOnlyTheTwoExactNames) {
  const struct {
    const char* name;
    const char* task;  // "" when not handled
  } cases[] = {
      {"printers", "printers"},
      {"print_page", "print_page"},
      {"Printers", ""},
      {"PRINT_PAGE", ""},
      {"printers ", ""},
      {" printers", ""},
      {"print_page ", ""},
      {"print-page", ""},
      {"printer", ""},
      {"print_pages", ""},
      {"plugin:printing|printers", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.name + "\"");
    auto ran = std::make_shared<std::promise<std::string>>();
    CommandTasks tasks{
        [ran](InvocationResolver) { ran->set_value("printers"); },
        [ran](ApplicationHandle, CommandInvocation) { ran->set_value("print_page"); },
    };
    const bool handled = dispatch_command(tasks, nullptr, call(c.name));
    EXPECT_EQ(handled, *c.task != '\0');
    if (handled) {
      auto done = ran->get_future();
      ASSERT_EQ(done.wait_for(kLimit), std::future_status::ready);
      EXPECT_EQ(done.get(), c.task);
    }
  }
  // Names with a zero byte inside are compared by all their bytes.
  CommandTasks tasks{[](InvocationResolver) {}, [](ApplicationHandle, CommandInvocation) {}};
  EXPECT_FALSE(dispatch_command(tasks, nullptr, call(std::string("printers\0", 9))));
}

TEST(DispatchCommand, ReturnsBeforeTheTaskRuns) {
  std::promise<void> returned;
  auto returned_first = std::make_shared<std::promise<bool>>();
  CommandTasks tasks;
  tasks.printers = [gate = returned.get_future().share(), returned_first](InvocationResolver resolver) {
    // Waits for the handler to have returned; a handler that waited for the
    // task would leave the gate shut until the limit.
    bool opened = gate.wait_for(kLimit) == std::future_status::ready;
    resolver.resolve("[]");
    returned_first->set_value(opened);
  };
  std::string answer;
  auto answered = std::make_shared<std::promise<void>>();
  InvocationResolver resolver([&answer, answered](bool ok, std::string body) {
    answer = (ok ? "ok " : "error ") + body;
    answered->set_value();
  });
  EXPECT_TRUE(dispatch_command(tasks, nullptr, call("printers", resolver)));
  EXPECT_FALSE(resolver.answered());
  returned.set_value();
  auto first = returned_first->get_future();
  ASSERT_EQ(first.wait_for(kLimit), std::future_status::ready);
  EXPECT_TRUE(first.get());
  answered->get_future().wait();
  EXPECT_EQ(answer, "ok []");
}

TEST(DispatchCommand, PrintPageTaskGetsTheWholeCall) {
  testing::CallLog log;
  ApplicationHandle app = std::make_shared<testing::FakeApplication>(log);
  auto got = std::make_shared<std::promise<std::pair<ApplicationHandle, CommandInvocation>>>();
  CommandTasks tasks;
  tasks.print_page = [got](ApplicationHandle a, CommandInvocation inv) { got->set_value({a, std::move(inv)}); };
  CommandInvocation invocation = call("print_page");
  invocation.webview.label = "main";
  invocation.webview.window_label = "main";
  invocation.webview.is_page_window = true;
  ASSERT_TRUE(dispatch_command(tasks, app, std::move(invocation)));
  auto done = got->get_future();
  ASSERT_EQ(done.wait_for(kLimit), std::future_status::ready);
  auto [a, inv] = done.get();
  EXPECT_EQ(a, app);
  EXPECT_EQ(inv.command, "print_page");
  EXPECT_EQ(inv.webview.label, "main");
  EXPECT_TRUE(inv.webview.is_page_window);
  EXPECT_EQ(std::get<nlohmann::json>(inv.body), nlohmann::json::object({{"printer", "Office"}}));
}

TEST(DispatchCommand, UnboundTaskIsNotHandled) {
  // Nothing may answer the page as if the command had run.
  CommandTasks none;
  EXPECT_FALSE(dispatch_command(none, nullptr, call("printers")));
  EXPECT_FALSE(dispatch_command(none, nullptr, call("print_page")));
}

}  // namespace
}  // namespace tamvo::shell
