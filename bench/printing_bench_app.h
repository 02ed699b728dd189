#pragma once
// An application for the printing benchmarks: events are counted, main-thread
// work goes through the default GLib main context, and the with-web-view
// request is whatever the benchmark binds.

#include <glib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "core/application.h"

namespace tamvo::bench {

class BenchApplication : public Application {
 public:
  using WithWebview = std::function<bool(std::uint64_t, std::function<void(NativeWebview&)>)>;
  WithWebview with_webview_fn;
  std::atomic<int> page_events{0};

  bool emit_event_to_pages(std::string_view, const std::string&) override {
    ++page_events;
    return true;
  }
  bool emit_event_to_listeners(std::string_view, const std::string&) override { return true; }

  bool post_to_main_thread(std::function<void()> work) override {
    auto* boxed = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
  }

  Window* get_webview_window(std::string_view) override { return nullptr; }
  bool hide_application() override { return true; }
  bool show_application() override { return true; }

  bool with_webview(std::uint64_t id, std::function<void(NativeWebview&)> work) override {
    return with_webview_fn ? with_webview_fn(id, std::move(work)) : false;
  }
};

}  // namespace tamvo::bench
