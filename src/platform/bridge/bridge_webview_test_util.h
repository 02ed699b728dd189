/*
 * Gives each BridgeWebview test a fresh Bridge with a permission authority, the page API scripts,
 * a StubApp and handle() as its command handler. It also gives a web context whose two schemes are
 * both answered by serve() from the pages() map. Tests fill pages(), navigate with load() and run
 * page code with js(). Both spin the default main context until done, and that same spinning
 * delivers the bridge's messages and the handler's calls. handled_ and held_ record what reached
 * the handler.
 */
#pragma once
// Test support for the bridge's web-view tests: a private Xvfb display, a stub window and
// application, pages served from memory, and the fixture that loads them into a real web
// view with the bridge's web extension. Included by bridge_webview_test.cc alone.

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "acl/authority.h"
#include "config/host_settings.h"
#include "platform/bridge/bridge.h"

extern char** environ;

namespace tamvo::bridge {
namespace {

// Starts Xvfb on a free display and points DISPLAY at it; its pid, or 0.
pid_t start_private_display() {
  // Xvfb writes its chosen display number and a newline to the write end named by -displayfd. The
  // parent closes its own copy of that end after spawning, so the read ends if Xvfb exits without
  // writing.
  int fds[2];
  if (pipe(fds) != 0) return 0;
  const std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool started = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  char c;
  while (started && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  // Either a failed spawn or no digits gives 0, which main treats as having no display.
  if (!started || number.empty()) return 0;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return pid;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every action reports success and changes nothing, except set_fullscreen, which sets the field
// that is_fullscreen reads back. Tests set the field directly to choose the starting state.
class StubWindow : public Window {
 public:
  std::string label() const override { return "main"; }
  std::optional<bool> is_visible() override { return true; }
  std::optional<bool> is_minimized() override { return false; }
  std::optional<bool> is_focused() override { return true; }
  std::optional<bool> is_fullscreen() override { return fullscreen; }
  std::optional<PhysicalSize> outer_size() override { return PhysicalSize{}; }
  Expected<std::optional<MonitorInfo>> current_monitor() override { return std::optional<MonitorInfo>{}; }
  bool show() override { return true; }
  bool hide() override { return true; }
  bool minimize() override { return true; }
  bool unminimize() override { return true; }
  bool maximize() override { return true; }
  bool toggle_maximize() override { return true; }
  bool set_fullscreen(bool on) override {
    fullscreen = on;
    return true;
  }
  bool focus() override { return true; }
  bool close() override { return true; }
  bool start_dragging() override { return true; }
  bool hide_title_button(TitleButton) override { return true; }
  bool fullscreen = false;
};

// post_to_main_thread returns false without running the work, so State::post from another thread
// reports false. Only the label main resolves to a window.
class StubApp : public Application {
 public:
  StubWindow window;
  bool emit_event_to_pages(std::string_view, const std::string&) override { return true; }
  bool emit_event_to_listeners(std::string_view, const std::string&) override { return true; }
  bool post_to_main_thread(std::function<void()>) override { return false; }
  Window* get_webview_window(std::string_view label) override { return label == "main" ? &window : nullptr; }
  bool hide_application() override { return true; }
  bool show_application() override { return true; }
  bool with_webview(std::uint64_t, std::function<void(NativeWebview&)>) override { return false; }
};

// Pages by URI, served from the platform's own scheme and from a foreign one.
std::map<std::string, std::string>& pages() {
  // A function-local static, created on first use and shared by serve and every test. Entries stay
  // from one test to the next.
  static std::map<std::string, std::string> p;
  return p;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  auto it = pages().find(webkit_uri_scheme_request_get_uri(request));
  if (it == pages().end()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream owns its own g_strdup copy, freed with g_free, so it does not point into the map
  // entry. The local reference is dropped once finish has handed the stream to WebKit.
  GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(it->second.c_str()),
                                                            static_cast<gssize>(it->second.size()), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(it->second.size()), "text/html");
  g_object_unref(stream);
}

class BridgeWebview : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display"; }

  void SetUp() override {
    // authority_ is declared before bridge_, and bridge_ is also reset in TearDown, so the bridge
    // that borrows the authority is gone before the authority is.
    authority_ = std::make_unique<acl::PermissionAuthority>(acl::build_permission_authority(acl::HostTexts{
        "https://web.morlo.test", "https://web.morlo.test/", "tamvo.test", "morlo.test"}));
    BridgeConfig config;
    config.authority = authority_.get();
    config.frontend_url = "https://web.morlo.test/";
    for (const char* name : {"core.js", "global_shortcut.js", "process.js"}) {
      scripts_.push_back(read_file(std::string(TAMVO_PAGE_API_DIR) + "/" + name));
    }
    // page_scripts holds string_views into scripts_, so scripts_ must stay alive and unchanged
    // while the bridge runs.
    for (const auto& s : scripts_) config.page_scripts.push_back(s);
    config.invoke_handler = [this](CommandInvocation inv) { return handle(std::move(inv)); };
    config.app = app_;
    config.extension_dir = TAMVO_EXTENSION_DIR;
    bridge_ = Bridge::create(std::move(config));

    context_ = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context_, "tamvo", serve, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context_, "foreign", serve, nullptr, nullptr);
    bridge_->configure_context(context_);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
    // Sinks the floating reference so that the fixture owns one, which TearDown drops after the
    // window is destroyed.
    g_object_ref_sink(view_);
    bridge_->attach(view_, WebviewIdentity{1, "main", "main", true});
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
  }

  void TearDown() override {
    gtk_widget_destroy(window_);
    g_object_unref(view_);
    g_object_unref(context_);
    bridge_.reset();
  }

  // The program's own commands: "printers" answers what it got, and streams
  // three messages (the middle one too big to go inline) into args.stream.
  bool handle(CommandInvocation inv) {
    // Every command that reaches the handler is recorded first, including those it refuses by
    // returning false.
    handled_.push_back(inv.command);
    if (inv.command != "printers") return false;
    nlohmann::json seen;
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&inv.body)) {
      seen = {{"bytes", *bytes}};
    } else {
      seen = {{"args", std::get<nlohmann::json>(inv.body)}};
      const auto& args = std::get<nlohmann::json>(inv.body);
      if (args.is_object() && args.contains("drop")) return true;  // a command that loses its resolver
      if (args.is_object() && args.contains("hold")) {  // a command that answers later
        held_.push_back(inv.resolver);
        return true;
      }
      // The page passes the channel as its id string. A null from open_channel shows up in the
      // answer as channel false.
      if (args.is_object() && args.contains("stream") && args["stream"].is_string()) {
        auto channel = inv.open_channel(args["stream"].get<std::string>());
        seen["channel"] = channel != nullptr;
        if (channel) {
          channel->send("1");
          // A JSON string of 102400 b characters plus its quotes, which the page receives as a
          // string of length 102400.
          channel->send(nlohmann::json(std::string(100 * 1024, 'b')).dump());
          channel->send("3");
        }
      }
    }
    inv.resolver.resolve(seen.dump());
    return true;
  }

  void load(const std::string& uri) {
    bool done = false;
    // The + turns the captureless lambda into a plain function pointer for G_CALLBACK. done is the
    // user data, and it is set only on LOAD_FINISHED.
    gulong id = g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                                   if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                                 }),
                                 &done);
    webkit_web_view_load_uri(view_, uri.c_str());
    spin_until([&] { return done; });
    // Disconnected before returning, since done lives in this stack frame.
    g_signal_handler_disconnect(view_, id);
  }

  // Runs an async function body in the page and gives its answer as JSON text.
  std::string js(const std::string& body) {
    struct Result {
      bool done = false;
      std::string text;
    } result;
    // The body is wrapped in an async arrow and its result is stringified, so an answer comes back
    // as JSON text. A thrown error instead gives text that starts with error:.
    webkit_web_view_call_async_javascript_function(
        view_, ("return JSON.stringify(await (async () => {" + body + "})());").c_str(), -1, nullptr, nullptr,
        nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          auto* r = static_cast<Result*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
          if (error) {
            r->text = std::string("error: ") + error->message;
            g_error_free(error);
          } else {
            char* s = jsc_value_to_string(value);
            r->text = s;
            g_free(s);
            g_object_unref(value);
          }
          r->done = true;
        },
        &result);
    // result lives on this stack, so the function must not return before the callback has set
    // done.
    spin_until([&] { return result.done; });
    return result.text;
  }

  // Blocks on the default main context, so a condition that never turns true hangs the test.
  void spin_until(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
  }

  // Shared with the bridge through config.app, so tests can set app_->window.fullscreen directly.
  std::shared_ptr<StubApp> app_ = std::make_shared<StubApp>();
  std::unique_ptr<acl::PermissionAuthority> authority_;
  std::vector<std::string> scripts_;
  std::unique_ptr<Bridge> bridge_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::vector<std::string> handled_;
  std::vector<InvocationResolver> held_;
};

// Each call settles to {"ok": value} or {"error": text}.
constexpr const char* kSettle = R"JS(
  const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
)JS";

}  // namespace
}  // namespace tamvo::bridge
