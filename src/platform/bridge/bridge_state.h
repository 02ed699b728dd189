#pragma once
// What the bridge on WebKitGTK keeps for its run: the attached views, the calls
// waiting for their answer, the page channels' queue and the dispatcher. Its
// parts: webkit_bridge.cc (the views' signals), message_routing.cc (the messages
// of the web processes) and page_channel.cc (channel messages to the pages).

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/bridge/bridge.h"
#include "platform/bridge/call_dispatcher.h"
#include "platform/bridge/channel_queue.h"
#include "platform/bridge/page_message.h"
#include "platform/bridge/view_registry.h"
#include "platform/plugins/event_listeners.h"

namespace tamvo::bridge {

/// Writes one line to standard error at once.
void write_stderr_line(const std::string& line);

class State : public std::enable_shared_from_this<State> {
 public:
  BridgeConfig config;
  std::string key;
  std::string script;
  std::thread::id main_thread = std::this_thread::get_id();
  std::shared_ptr<plugins::EventListeners> listeners = std::make_shared<plugins::EventListeners>();
  std::unique_ptr<CallDispatcher> dispatcher;
  ChannelQueue queue;
  ViewRegistry views;

  // Main thread only: calls waiting for their answer.
  struct PendingCall {
    WebKitUserMessage* message = nullptr;
    std::uint64_t webview_id = 0;
  };
  std::map<std::uint64_t, PendingCall> pending;
  std::uint64_t next_pending = 1;
  guint test_signal_source = 0;
  // Main thread only: the web-process extension's folder, and whether a page without it was told of.
  std::string extension_dir;
  bool told_extension_missing = false;

  ~State();

  // Runs `work` on the main thread: at once when called there, else queued through the
  // application or, without one, on the main loop, where a panic in it ends the process.
  bool post(std::function<void()> work);
  // Answers a waiting call. Main thread.
  void reply(std::uint64_t id, bool ok, std::string body);
  // Answers a call message. Main thread.
  static void send_reply(WebKitUserMessage* message, bool ok, std::string body);
  // Lets a waiting call go without any answer. Main thread.
  void forget(std::uint64_t id);
  void detach(std::uint64_t webview_id);
  // The view's web process ended: every context it had is gone with it.
  void process_gone(std::uint64_t webview_id);

  // A message of the view's web process, decoded. Main thread (message_routing.cc).
  void on_message(std::uint64_t webview_id, WebKitUserMessage* message, WebProcessMessage decoded);
};

}  // namespace tamvo::bridge
