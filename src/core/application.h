#pragma once
// The running application, as the shell and the printing bridge reach it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/print_session.h"
#include "core/window.h"

namespace tamvo {

/// Delivers events: to the listening pages, then to in-process listeners.
class EventSink {
 public:
  virtual ~EventSink() = default;
  /// To every page that listens to `event`; false when delivery failed.
  virtual bool emit_event_to_pages(std::string_view event, const std::string& payload_json) = 0;
  /// To the application's in-process listeners of `event`.
  virtual bool emit_event_to_listeners(std::string_view event, const std::string& payload_json) = 0;
};

class Application : public EventSink {
 public:
  /// Runs `work` on the main thread: at once when called there, else queued.
  /// False when the event loop is gone.
  virtual bool post_to_main_thread(std::function<void()> work) = 0;

  /// The page window with this label, or null. Main thread only.
  virtual Window* get_webview_window(std::string_view label) = 0;

  /// Hides / shows every window of the application. Main thread only.
  virtual bool hide_application() = 0;
  virtual bool show_application() = 0;

  /// Posts `work` to the main thread with the native side of the web view
  /// `webview_id`; false when it cannot be posted. When the web view is gone
  /// by then, `work` is dropped without running.
  virtual bool with_webview(std::uint64_t webview_id, std::function<void(NativeWebview&)> work) = 0;
};

/// A handle of the running application, usable from any thread.
using ApplicationHandle = std::shared_ptr<Application>;

}  // namespace tamvo
