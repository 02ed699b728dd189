/*
 * Tests the dispatcher through a Fixture. Its decision records the facts it saw and returns
 * whatever route the test last set. Its handler, its "window" plugin and the fetch all write to
 * one log, and stderr lines are collected. run dispatches one call and returns the answer, or
 * nothing when none came. Tests set route and handler_knows before each run.
 */
#include "platform/bridge/call_dispatcher.h"

#include <gtest/gtest.h>

#include <optional>

namespace tamvo::bridge {
namespace {

// One answer as the resolver got it: resolve gives ok true, reject gives ok false, each with its
// body text.
struct Answer {
  bool ok;
  std::string body;
};

// Logs "name:command:invocation.command:web-view label", so a test sees both the command it was
// handed and the one inside the invocation. "unknown" returns false, so the dispatcher must
// reject.
class RecordingPlugin : public Plugin {
 public:
  RecordingPlugin(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  std::string name() const override { return name_; }
  bool handle(std::string_view command, CommandInvocation invocation) override {
    log_->push_back(name_ + ":" + std::string(command) + ":" + invocation.command + ":" + invocation.webview.label);
    if (command == "unknown") return false;
    invocation.resolver.resolve("\"done\"");
    return true;
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

struct Fixture {
  // Read on every decide call, so changing it between runs changes the next decision.
  Route route = RouteToHandler{};
  std::vector<std::string> seen;  // key, url, window label, web-view label
  std::vector<std::string> log;
  std::vector<std::string> stderr_lines;
  bool handler_knows = true;
  // Declared last: its lambdas capture this and use the fields above.
  CallDispatcher dispatcher;

  Fixture()
      : dispatcher(CallDispatcher::Options{
            [this](const CallFacts& f) {
              seen = {std::string(f.invocation_key), std::string(f.url), std::string(f.window_label),
                      std::string(f.webview_label)};
              return route;
            },
            [this](CommandInvocation inv) {
              log.push_back("handler:" + inv.command);
              if (!handler_knows) return false;
              inv.resolver.resolve("null");
              return true;
            },
            [this](const std::string& line) { stderr_lines.push_back(line); }}) {
    // Each fixture has the plugin "window", logging into the same log as the handler.
    dispatcher.add_plugin(std::make_unique<RecordingPlugin>("window", &log));
  }

  // answer stays empty when the dispatcher never answers; that is how a drop shows.
  std::optional<Answer> run(IncomingCall call, bool* handed_on = nullptr) {
    std::optional<Answer> answer;
    // The resolver captures answer by reference, so only answers given before run returns are
    // seen; the handler, plugin and fetch here all answer at once.
    InvocationResolver resolver([&](bool ok, std::string body) { answer = Answer{ok, std::move(body)}; });
    // The facts test expects window label "main" and web-view label "main-view" from this caller.
    CallingWebview caller{3, "main-view", "main", true};
    bool on = dispatcher.dispatch(std::move(call), caller, resolver, nullptr,
                                  [&](std::string_view cmd, const InvocationBody&, const InvocationResolver& r) {
                                    log.push_back("fetch:" + std::string(cmd));
                                    r.resolve("1");
                                  });
    if (handed_on) *handed_on = on;
    return answer;
  }
};

// Only the command varies; key, context, frame URI and an empty JSON object body are fixed.
IncomingCall call_of(std::string command) {
  IncomingCall c;
  c.context_id = 9;
  c.key = "the-key";
  c.command = std::move(command);
  c.frame_uri = "https://web.morlo.test/page";
  c.body = nlohmann::json::object();
  return c;
}

TEST(CallDispatcher, GivesTheDecisionTheCallersFacts) {
  Fixture f;
  f.run(call_of("printers"));
  EXPECT_EQ(f.seen, (std::vector<std::string>{"the-key", "https://web.morlo.test/page", "main", "main-view"}));
}

// An empty log shows no plugin, handler or fetch was reached.
TEST(CallDispatcher, DroppedCallsGetNoAnswerAndOneStderrLine) {
  Fixture f;
  f.route = DropCall{"dropped a page call"};
  bool handed_on = true;
  auto answer = f.run(call_of("plugin:window|close"), &handed_on);
  EXPECT_FALSE(answer.has_value());
  EXPECT_FALSE(handed_on);
  EXPECT_EQ(f.stderr_lines, std::vector<std::string>{"dropped a page call"});
  EXPECT_TRUE(f.log.empty());
}

TEST(CallDispatcher, RoutesAndRefusals) {
  struct Case {
    Route route;
    bool handler_knows;
    std::string command;
    bool ok;
    std::string body;
    std::vector<std::string> log;
  };
  // An empty log in the refusal and missing-plugin cases shows nothing was invoked. The "Printers"
  // case shows the error names the call's own command text.
  const Case cases[] = {
      {RefuseCall{"Command printers not allowed by ACL"}, true, "printers", false,
       "Command printers not allowed by ACL", {}},
      {RouteToPlugin{"window", "close"}, true, "plugin:window|close", true, "\"done\"",
       {"window:close:close:main-view"}},
      {RouteToPlugin{"window", "unknown"}, true, "plugin:window|unknown", false, "Command unknown not found",
       {"window:unknown:unknown:main-view"}},
      {RouteToPlugin{"nothere", "x"}, true, "plugin:nothere|x", false, "plugin nothere not found", {}},
      {RouteToPlugin{std::string(kChannelPluginName), "fetch"}, true, "plugin:__channel__|fetch", true, "1",
       {"fetch:fetch"}},
      {RouteToHandler{}, true, "printers", true, "null", {"handler:printers"}},
      {RouteToHandler{}, false, "Printers", false, "Command Printers not found", {"handler:Printers"}},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case, so logs and answers do not carry over.
    Fixture f;
    f.route = c.route;
    f.handler_knows = c.handler_knows;
    auto answer = f.run(call_of(c.command));
    ASSERT_TRUE(answer.has_value()) << c.command;
    EXPECT_EQ(answer->ok, c.ok) << c.command;
    EXPECT_EQ(answer->body, c.body) << c.command;
    EXPECT_EQ(f.log, c.log) << c.command;
  }
}

TEST(CallDispatcher, UnusableBodyIsRefusedOnlyOnceTheDecisionLetsItThrough) {
  Fixture f;
  IncomingCall call = call_of("printers");
  call.body_problem = "the call's arguments are not valid JSON";
  f.route = RefuseCall{"Command printers not allowed by ACL"};
  // run takes the call by value, so the same call is copied into each of the three runs.
  EXPECT_EQ(f.run(call)->body, "Command printers not allowed by ACL");
  f.route = DropCall{"key"};
  // A drop still wins over a body problem: no answer at all.
  EXPECT_FALSE(f.run(call).has_value());
  f.route = RouteToHandler{};
  auto answer = f.run(call);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->body, "the call's arguments are not valid JSON");
  // The handler is never reached, even when the route leads to it.
  EXPECT_TRUE(f.log.empty());
}

TEST(CallDispatcher, WithoutAHandlerEveryOwnCommandIsUnknown) {
  // With no handler, every own command is reported not found; fetch is null as well.
  CallDispatcher d({[](const CallFacts&) { return Route{RouteToHandler{}}; }, nullptr, [](const std::string&) {}});
  std::optional<Answer> answer;
  d.dispatch(call_of("printers"), {}, InvocationResolver([&](bool ok, std::string b) { answer = Answer{ok, b}; }),
             nullptr, nullptr);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->body, "Command printers not found");
}

TEST(CallDispatcher, PluginNamesMustBeFreeAndNotReserved) {
  std::vector<std::string> log;
  // Empty options: only add_plugin and plugins are used here.
  CallDispatcher d({});
  EXPECT_TRUE(d.add_plugin(std::make_unique<RecordingPlugin>("event", &log)));
  EXPECT_FALSE(d.add_plugin(std::make_unique<RecordingPlugin>("event", &log)));
  EXPECT_FALSE(d.add_plugin(std::make_unique<RecordingPlugin>(std::string(kChannelPluginName), &log)));
  EXPECT_FALSE(d.add_plugin(std::make_unique<RecordingPlugin>("", &log)));
  EXPECT_FALSE(d.add_plugin(std::make_unique<RecordingPlugin>("a|b", &log)));
  EXPECT_FALSE(d.add_plugin(nullptr));
  // Only the first "event" was kept; every later add was refused.
  ASSERT_EQ(d.plugins().size(), 1u);
  EXPECT_EQ(d.plugins()[0]->name(), "event");
}

}  // namespace
}  // namespace tamvo::bridge
