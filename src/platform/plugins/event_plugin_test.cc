/*
 * Tests the event plugin and the name check by calling the plugin the way the bridge does, then
 * inspecting the shared EventListeners. EventCalls owns one registry and one plugin and builds
 * each CommandInvocation with chosen web view and document ids. It captures the resolver's answer
 * and keeps every opened RecordingChannel by its handler text, so tests can read or close it. The
 * cases cover the name rules, listen/emit/unlisten, cleanup of closed channels, web views and
 * documents, the exact refusal texts, and unknown commands.
 */
#include "platform/plugins/event_plugin.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "platform/plugins/test_channel.h"

namespace tamvo::plugins {
namespace {

using nlohmann::json;

// One resolver answer: ok tells a resolve from a reject, and body holds its text.
struct Answer {
  bool ok = false;
  std::string body;
};

// Calls the plugin as the bridge does; channels are opened by their "__CHANNEL__:<id>" text.
struct EventCalls {
  std::shared_ptr<EventListeners> listeners = std::make_shared<EventListeners>();
  std::unique_ptr<Plugin> plugin = make_event_plugin(listeners);
  std::map<std::string, std::shared_ptr<RecordingChannel>> channels;

  // Returns no answer when the plugin never called the resolver, as for an unknown command;
  // `known` receives handle's return value. The web view and document both default to 1.
  std::optional<Answer> call(std::string command, InvocationBody body, std::uint64_t webview = 1,
                             bool* known = nullptr, std::uint64_t context = 1) {
    std::optional<Answer> answer;
    CommandInvocation inv;
    inv.command = command;
    inv.webview.id = webview;
    inv.context_id = context;
    inv.body = std::move(body);
    // The lambda captures `answer` by reference, which works because the shown plugin resolves
    // before handle returns.
    inv.resolver = InvocationResolver([&](bool ok, std::string b) { answer = Answer{ok, std::move(b)}; });
    inv.open_channel = [this](const std::string& text) -> std::shared_ptr<Channel> {
      // Only texts starting with "__CHANNEL__:" open a channel, so "function" gets nullptr and the
      // plugin refuses it.
      if (!text.starts_with("__CHANNEL__:")) return nullptr;
      // substr(12) skips the 12-character prefix, so "__CHANNEL__:4" makes a channel with id 4.
      auto ch = std::make_shared<RecordingChannel>(std::stoull(text.substr(12)));
      // Stored by its text so a test can look the channel up; reusing a text replaces the earlier
      // entry.
      channels[text] = ch;
      return ch;
    };
    const bool handled = plugin->handle(command, std::move(inv));
    if (known) *known = handled;
    return answer;
  }
};

TEST(EventNames, AllowedCharacters) {
  for (const char* ok : {"printers", "a-b/c:d_e", "Z9", "tamvo-test:ping"}) EXPECT_TRUE(is_valid_event_name(ok)) << ok;
  for (const char* bad : {"", "a b", "a.b", "é", "a\n", "a*", "\"x\""}) EXPECT_FALSE(is_valid_event_name(bad)) << bad;
  // Boundary: exactly kMaxEventNameBytes bytes passes, and one byte more fails.
  EXPECT_TRUE(is_valid_event_name(std::string(kMaxEventNameBytes, 'a')));
  EXPECT_FALSE(is_valid_event_name(std::string(kMaxEventNameBytes + 1, 'a')));
}

TEST(EventPlugin, ListenThenEmitThenUnlisten) {
  EventCalls calls;
  auto id = calls.call("listen", json{{"event", "printers"}, {"handler", "__CHANNEL__:4"}});
  ASSERT_TRUE(id && id->ok) << (id ? id->body : "no answer");
  auto other = calls.call("listen", json{{"event", "other"}, {"handler", "__CHANNEL__:5"}});
  ASSERT_TRUE(other && other->ok);

  // Only the "printers" listener counts, and its envelope carries the id that listen answered, as
  // the expected string built from id->body shows.
  EXPECT_EQ(calls.listeners->emit("printers", "[1,2]"), 1u);
  EXPECT_EQ(calls.channels["__CHANNEL__:4"]->sent(),
            std::vector<std::string>{R"({"event":"printers","id":)" + id->body + R"(,"payload":[1,2]})"});
  EXPECT_TRUE(calls.channels["__CHANNEL__:5"]->sent().empty());

  // Another web view cannot take this listener away; its own page can.
  auto foreign = calls.call("unlisten", json{{"event", "printers"}, {"eventId", std::stoull(id->body)}}, 2);
  // The unlisten from web view 2 still answers success; the size check after it shows nothing was
  // removed.
  ASSERT_TRUE(foreign && foreign->ok);
  EXPECT_EQ(calls.listeners->of_event("printers").size(), 1u);
  auto gone = calls.call("unlisten", json{{"event", "printers"}, {"eventId", std::stoull(id->body)}});
  ASSERT_TRUE(gone && gone->ok);
  EXPECT_EQ(gone->body, "null");
  // After the removal, emit reaches nobody, and the channel still holds only its first message.
  EXPECT_EQ(calls.listeners->emit("printers", "[]"), 0u);
  EXPECT_EQ(calls.channels["__CHANNEL__:4"]->sent().size(), 1u);
}

TEST(EventPlugin, ListenersOfAGonePageAreForgotten) {
  EventCalls calls;
  calls.call("listen", json{{"event", "e"}, {"handler", "__CHANNEL__:1"}});
  calls.call("listen", json{{"event", "e"}, {"handler", "__CHANNEL__:2"}});
  // A closed RecordingChannel's send returns false, so emit counts only the other listener and
  // drops the closed one from the registry.
  calls.channels["__CHANNEL__:1"]->close();
  EXPECT_EQ(calls.listeners->emit("e", "null"), 1u);
  EXPECT_EQ(calls.listeners->of_event("e").size(), 1u);
  // Every call here defaults to web view 1, so remove_webview(1) takes the last listener.
  calls.listeners->remove_webview(1);
  EXPECT_TRUE(calls.listeners->of_event("e").empty());
}

TEST(EventPlugin, ListenersGoWithTheirDocument) {
  EventCalls calls;
  // The trailing arguments are web view and document: three listeners in web view 1 (documents 10,
  // 10 and 11) and one in web view 2, document 10.
  calls.call("listen", json{{"event", "e"}, {"handler", "__CHANNEL__:1"}}, 1, nullptr, 10);
  calls.call("listen", json{{"event", "never"}, {"handler", "__CHANNEL__:2"}}, 1, nullptr, 10);
  calls.call("listen", json{{"event", "e"}, {"handler", "__CHANNEL__:3"}}, 1, nullptr, 11);
  calls.call("listen", json{{"event", "e"}, {"handler", "__CHANNEL__:4"}}, 2, nullptr, 10);
  ASSERT_EQ(calls.listeners->size(), 4u);
  // Drops only the two listeners of web view 1, document 10; web view 2's document 10 stays, so 2
  // remain.
  calls.listeners->remove_context(1, 10);
  EXPECT_EQ(calls.listeners->size(), 2u);
  EXPECT_TRUE(calls.listeners->of_event("never").empty());
  EXPECT_EQ(calls.listeners->emit("e", "null"), 2u);  // the other document, and the other web view's
}

TEST(EventPlugin, RefusesBadArguments) {
  struct Case {
    std::string command;
    InvocationBody body;
    std::string error;
  };
  // Each error string is compared exactly, so any change in the wording of invalid_args_error or
  // the argument readers changes these cases. The bytes-payload case shows that a non-JSON body
  // already fails at the event key.
  const Case cases[] = {
      {"listen", json::object(), "invalid args `event` for command `listen`: command listen missing required key event"},
      {"listen", json{{"event", 5}}, "invalid args `event` for command `listen`: invalid type: integer `5`, expected a string"},
      {"listen", json{{"event", "a b"}, {"handler", "__CHANNEL__:1"}},
       "invalid event name: only ASCII letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed"},
      {"listen", json{{"event", std::string(kMaxEventNameBytes + 1, 'a')}, {"handler", "__CHANNEL__:1"}},
       "invalid event name: longer than 1024 bytes"},
      {"listen", json{{"event", "e"}}, "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {"listen", json{{"event", "e"}, {"handler", "function"}},
       "invalid args `handler` for command `listen`: expected a channel of the calling page"},
      {"listen", std::vector<std::uint8_t>{1},
       "invalid args `event` for command `listen`: command listen expected a value for key event but the IPC call used a bytes payload"},
      {"unlisten", json{{"event", "e"}, {"eventId", "1"}},
       "invalid args `eventId` for command `unlisten`: invalid type: string \"1\", expected an integer from 1 to 9223372036854775807"},
      {"unlisten", json{{"event", "e"}, {"eventId", -1}},
       "invalid args `eventId` for command `unlisten`: invalid value: integer `-1`, expected an integer from 1 to 9223372036854775807"},
  };
  for (const auto& c : cases) {
    EventCalls calls;
    auto answer = calls.call(c.command, c.body);
    ASSERT_TRUE(answer.has_value()) << c.error;
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->body, c.error);
    // No refusal may leave a listener behind.
    EXPECT_TRUE(calls.listeners->of_event("e").empty());
  }
}

TEST(EventPlugin, OtherCommandsAreNotItsOwn) {
  EventCalls calls;
  bool known = true;
  // "emit" is not a plugin command: handle returns false and the resolver is never called, so
  // there is no answer.
  EXPECT_FALSE(calls.call("emit", json::object(), 1, &known).has_value());
  EXPECT_FALSE(known);
  EXPECT_EQ(calls.plugin->name(), "event");
}

}  // namespace
}  // namespace tamvo::plugins
