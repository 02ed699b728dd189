#pragma once
// One page call of a command, as the command bridge hands it on.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamvo {

/// Answers a page's pending call exactly once; later answers are ignored.
/// Copies share the one answer. Safe to use from any thread.
class InvocationResolver {
 public:
  /// `answer(ok, body)`: body is JSON text when ok, else the error text.
  using AnswerFn = std::function<void(bool ok, std::string body)>;

  InvocationResolver() = default;
  explicit InvocationResolver(AnswerFn answer);

  /// Resolves the call with a JSON text.
  void resolve(std::string json) const;
  /// Rejects the call with an error text.
  void reject(std::string error) const;
  /// Whether the call has been answered.
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

/// The web view that made a call and the window that holds it.
struct CallingWebview {
  std::uint64_t id = 0;           // the platform's handle of the web view
  std::string label;              // the web view's label
  std::string window_label;       // the label of the window that holds it
  bool is_page_window = false;    // the window holds exactly this one web view, labelled like it
  /// Whether the document that made the call still shows in the web view; any thread. Set by
  /// the bridge; null when nobody can tell (taken as showing).
  std::function<bool()> document_shows = nullptr;
};

/// The argument body of a call: a JSON value, or raw bytes.
using InvocationBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

/// A page's channel: a stream of messages from a command back to the page.
/// Safe to use from any thread.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual std::uint64_t id() const = 0;
  /// Sends one JSON message; false when the page is gone.
  virtual bool send(std::string json) = 0;
};

/// Opens the page's channel that a call named by its argument text
/// (the page API writes channels as "__CHANNEL__:<id>"); null when the text
/// names no channel of the calling page.
using ChannelOpener = std::function<std::shared_ptr<Channel>(const std::string& argument)>;

struct CommandInvocation {
  std::string command;
  CallingWebview webview;
  std::uint64_t context_id = 0;  // the calling frame's document, as the bridge names it
  InvocationBody body;
  InvocationResolver resolver;
  ChannelOpener open_channel;  // set by the bridge
};

/// The page's error for a call that does not come from a window's own web view.
inline constexpr const char* kNotPageWindowError = "the calling web view is not the web view of a page window";

}  // namespace tamvo
