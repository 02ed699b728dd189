/*
 * Implements the main-thread side of the bridge state: it posts work to the main thread, answers
 * or drops the calls held in `pending`, and clears a view's share of the registry, listeners and
 * queue when the view is detached or its web process ends. Each `pending` entry holds one
 * reference to its WebKitUserMessage. reply, forget, detach and the destructor each drop that
 * reference as the entry leaves the map, so a message stays alive while its call waits.
 */
#include "platform/bridge/bridge_state.h"

#include <cstdio>

#include "core/main_loop.h"
#include "core/utf8.h"
#include "platform/bridge/messages.h"

namespace tamvo::bridge {

// Builds the line with its newline first so that it goes out in one fwrite, and flushes so that
// the line is written before the call returns.
void write_stderr_line(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

State::~State() {
  for (auto& [id, call] : pending) g_object_unref(call.message);
  if (test_signal_source) g_source_remove(test_signal_source);
}

// The work runs inline only on the thread that constructed the State. Elsewhere the result is the
// application's answer to the queuing, which can be false, while the main-loop path always reports
// true.
bool State::post(std::function<void()> work) {
  if (std::this_thread::get_id() == main_thread) {
    work();
    return true;
  }
  if (config.app) return config.app->post_to_main_thread(std::move(work));
  post_to_main_loop(std::move(work));
  return true;
}

void State::reply(std::uint64_t id, bool ok, std::string body) {
  auto it = pending.find(id);
  if (it == pending.end()) return;
  send_reply(it->second.message, ok, std::move(body));
  g_object_unref(it->second.message);
  pending.erase(it);
}

void State::send_reply(WebKitUserMessage* message, bool ok, std::string body) {
  // An error text may hold a NUL character: the command's name as the page sent it.
  if (!is_valid_utf8(body)) body = make_utf8_text(body);
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, body.data(), body.size(), 1);
  WebKitUserMessage* answer = webkit_user_message_new(wire::kReplyMessage, g_variant_new("(b@ay)", ok, bytes));
  webkit_user_message_send_reply(message, answer);
}

void State::forget(std::uint64_t id) {
  auto it = pending.find(id);
  if (it == pending.end()) return;
  g_object_unref(it->second.message);
  pending.erase(it);
}

void State::detach(std::uint64_t webview_id) {
  views.remove(webview_id);
  listeners->remove_webview(webview_id);
  queue.drop_webview(webview_id);
  // Each entry of the view gets a failure reply before its message reference is dropped and it
  // leaves the map. Entries of other views stay waiting.
  std::erase_if(pending, [&](auto& entry) {
    if (entry.second.webview_id != webview_id) return false;
    // The page may outlive its place in the program for a moment: it hears why its call ends.
    send_reply(entry.second.message, false, kViewDetached);
    g_object_unref(entry.second.message);
    return true;
  });
}

void State::process_gone(std::uint64_t webview_id) {
  // When views.end_all reports nothing ended, the listeners and the queue are left untouched.
  if (!views.end_all(webview_id)) return;
  listeners->remove_webview(webview_id);
  queue.drop_webview(webview_id);
}

}  // namespace tamvo::bridge
