// The bridge with a real web view and a real WebKit web process carrying the
// bridge's extension: pages from the platform's own scheme are local, pages
// of another scheme are not. Runs on a private Xvfb display of its own.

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
  GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(it->second.c_str()),
                                                            static_cast<gssize>(it->second.size()), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(it->second.size()), "text/html");
  g_object_unref(stream);
}

class BridgeWebview : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display"; }

  void SetUp() override {
    authority_ = std::make_unique<acl::PermissionAuthority>(acl::build_permission_authority(acl::HostTexts{
        "https://web.morlo.test", "https://web.morlo.test/", "tamvo.test", "morlo.test"}));
    BridgeConfig config;
    config.authority = authority_.get();
    config.frontend_url = "https://web.morlo.test/";
    for (const char* name : {"core.js", "global_shortcut.js", "process.js"}) {
      scripts_.push_back(read_file(std::string(TAMVO_PAGE_API_DIR) + "/" + name));
    }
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
      if (args.is_object() && args.contains("stream") && args["stream"].is_string()) {
        auto channel = inv.open_channel(args["stream"].get<std::string>());
        seen["channel"] = channel != nullptr;
        if (channel) {
          channel->send("1");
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
    gulong id = g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                                   if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                                 }),
                                 &done);
    webkit_web_view_load_uri(view_, uri.c_str());
    spin_until([&] { return done; });
    g_signal_handler_disconnect(view_, id);
  }

  // Runs an async function body in the page and gives its answer as JSON text.
  std::string js(const std::string& body) {
    struct Result {
      bool done = false;
      std::string text;
    } result;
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
    spin_until([&] { return result.done; });
    return result.text;
  }

  void spin_until(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
  }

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

TEST_F(BridgeWebview, LocalPageCallsAllowedAndRefusedCommands) {
  pages()["tamvo://localhost/index.html"] = "<html><body>local</body></html>";
  load("tamvo://localhost/index.html");
  app_->window.fullscreen = true;
  const std::string got = js(std::string(kSettle) + R"JS(
    return {
      api: typeof tamvo.invoke + " " + typeof tamvo.listen + " " + typeof tamvo.process.restart +
           " " + typeof tamvo.globalShortcut.register,
      hidden: typeof window.__tamvoNative + " " + typeof window.__TAMVO_IPC__,
      fullscreen: await settle(tamvo.window.isFullscreen()),
      off: await settle(tamvo.window.setFullscreen(false)),
      fullscreenAfter: await settle(tamvo.invoke("plugin:window|is_fullscreen")),
      badValue: await settle(tamvo.invoke("plugin:window|set_fullscreen", { value: "yes" })),
      maximize: await settle(tamvo.invoke("plugin:window|maximize")),
      printers: await settle(tamvo.invoke("printers", { a: [1, "x"] })),
      bytes: await settle(tamvo.invoke("printers", new Uint8Array([1, 2, 255]))),
      upper: await settle(tamvo.invoke("Printers")),
      noPlugin: await settle(tamvo.invoke("plugin:nothere|x")),
      shortcut: await settle(tamvo.globalShortcut.isRegistered("Control+A")),
      notString: await settle(tamvo.invoke(5)),
      lost: await settle(tamvo.invoke("printers", { drop: true })),
    };
  )JS");
  auto r = nlohmann::json::parse(got);
  EXPECT_EQ(r["api"], "function function function function");
  EXPECT_EQ(r["hidden"], "undefined undefined");
  EXPECT_EQ(r["fullscreen"], nlohmann::json({{"ok", true}}));
  EXPECT_EQ(r["off"], nlohmann::json({{"ok", nullptr}}));
  EXPECT_EQ(r["fullscreenAfter"], nlohmann::json({{"ok", false}}));
  EXPECT_EQ(r["badValue"]["error"],
            "invalid args `value` for command `set_fullscreen`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(r["maximize"]["error"], "Command plugin:window|maximize not allowed by ACL");
  EXPECT_EQ(r["printers"]["ok"], nlohmann::json({{"args", {{"a", {1, "x"}}}}}));
  EXPECT_EQ(r["bytes"]["ok"], nlohmann::json({{"bytes", {1, 2, 255}}}));
  EXPECT_EQ(r["upper"]["error"], "Command Printers not allowed by ACL");
  EXPECT_EQ(r["noPlugin"]["error"], "Command plugin:nothere|x not allowed by ACL");
  EXPECT_EQ(r["shortcut"]["error"], "Command plugin:global-shortcut|is_registered not allowed by ACL");
  EXPECT_NE(r["notString"]["error"].get<std::string>().find("TypeError"), std::string::npos);
  EXPECT_EQ(r["lost"]["error"], "Command printers ended without an answer");
  EXPECT_EQ(handled_, (std::vector<std::string>{"printers", "printers", "printers"}));
}

TEST_F(BridgeWebview, ForeignFrameIsJudgedByItsOwnAddress) {
  pages()["foreign://foreign.example.test/frame.html"] = R"(<html><body><script>
    tamvo.invoke("printers", { url: "tamvo://localhost/index.html" }).then(
      (v) => parent.postMessage({ ok: v }, "*"),
      (e) => parent.postMessage({ error: String(e) }, "*"));
  </script></body></html>)";
  pages()["tamvo://localhost/framed.html"] = R"(<html><body><script>
    window.frameAnswer = new Promise((resolve) => addEventListener("message", (m) => resolve(m.data)));
  </script><iframe src="foreign://foreign.example.test/frame.html"></iframe></body></html>)";
  load("tamvo://localhost/framed.html");
  auto r = nlohmann::json::parse(js("return await window.frameAnswer;"));
  EXPECT_EQ(r, nlohmann::json({{"error", "Command printers not allowed by ACL"}}));
  EXPECT_TRUE(handled_.empty());
}

TEST_F(BridgeWebview, AHookOutlivingItsDocumentIsDead) {
  // Frame K holds the page API of its sibling I (the same foreign origin), then
  // sends I to a local page. I's old functions must not now speak for the local page.
  pages()["foreign://foreign.example.test/i.html"] = "<html><body>i</body></html>";
  pages()["tamvo://localhost/landing.html"] = "<html><body>landing</body></html>";
  pages()["foreign://foreign.example.test/k.html"] = R"(<html><body><script>
    (async () => {
      const i = parent.frames[0];
      while (!i.tamvo) await new Promise((r) => setTimeout(r, 10));
      const stale = i.tamvo.invoke;
      i.location.href = "tamvo://localhost/landing.html";
      for (;;) {  // until I shows the local page, whose window K may no longer read
        try { void i.document.title; } catch (e) { break; }
        await new Promise((r) => setTimeout(r, 10));
      }
      let old = "pending";
      stale("printers").then((v) => { old = "answered"; }, (e) => { old = String(e); });
      const own = await tamvo.invoke("printers").catch(String);
      parent.postMessage({ old, own }, "*");
    })();
  </script></body></html>)";
  pages()["tamvo://localhost/siblings.html"] = R"(<html><body><script>
    window.answer = new Promise((resolve) => addEventListener("message", (m) => resolve(m.data)));
  </script><iframe src="foreign://foreign.example.test/i.html"></iframe>
  <iframe src="foreign://foreign.example.test/k.html"></iframe></body></html>)";
  load("tamvo://localhost/siblings.html");
  // The old call is refused at once, by the web process: the program never sees it.
  EXPECT_EQ(js("return await window.answer;"),
            R"({"old":"the calling document is gone: its frame has navigated away or was removed",)"
            R"("own":"Command printers not allowed by ACL"})");
  EXPECT_TRUE(handled_.empty());
}

// Test pages send forged calls through the native hook; a release build's pages have no way to
// it, and the bridge script takes it off the page's global in both.
TEST_F(BridgeWebview, RawHookIsReachableInTestBuildsOnly) {
  pages()["tamvo://localhost/index.html"] = "<html><body>local</body></html>";
  load("tamvo://localhost/index.html");
  EXPECT_EQ(js("return typeof window.__tamvoTestRawHook;"), config::kTestBuild ? "\"object\"" : "\"undefined\"");
  EXPECT_EQ(js("return typeof window.__tamvoNative;"), "\"undefined\"");
}

TEST_F(BridgeWebview, WrongKeyGetsNoAnswerAndOneStderrLine) {
  if (!config::kTestBuild) GTEST_SKIP() << "a release build";
  pages()["tamvo://localhost/index.html"] = "<html><body>local</body></html>";
  load("tamvo://localhost/index.html");

  char path[] = "/tmp/tamvo-bridge-stderr-XXXXXX";
  const int capture = mkstemp(path);
  ASSERT_GE(capture, 0);
  fflush(stderr);
  const int saved = dup(2);
  dup2(capture, 2);
  // The forged call goes first; the page's own call after it. Calls are decided
  // in order, so when the second is answered the first has been dropped.
  const std::string got = js(R"JS(
    let forged = "pending";
    window.__tamvoTestRawHook.call("WRONGKEY0123456789ab", "printers", "{}", (ok, v) => { forged = ok ? v : "error " + v; });
    const answer = await tamvo.invoke("plugin:window|is_fullscreen");
    return { forged, answer };
  )JS");
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  const std::string err = read_file(path);
  close(capture);
  unlink(path);

  EXPECT_EQ(got, R"({"forged":"pending","answer":false})");
  EXPECT_EQ(err, "tamvo: dropped a page call: its invocation key does not match this run's key\n");
  EXPECT_TRUE(handled_.empty());
}

// A view taken off the bridge while its page lives: the call under way and the
// calls after it are answered, not left waiting.
TEST_F(BridgeWebview, CallsOfADetachedViewAreAnswered) {
  pages()["tamvo://localhost/index.html"] = "<html><body>local</body></html>";
  load("tamvo://localhost/index.html");
  js(std::string(kSettle) + R"JS(
    const within = (p, ms) => Promise.race([settle(p), new Promise((r) => setTimeout(() => r("pending"), ms))]);
    window.within = within;
    window.underWay = within(tamvo.invoke("printers", { hold: true }), 20000);
    return null;
  )JS");
  spin_until([&] { return !held_.empty(); });
  bridge_->detach(1);
  const std::string got = js(R"JS(
    return { underWay: await window.underWay,
             after: await window.within(tamvo.invoke("plugin:window|is_fullscreen"), 20000) };
  )JS");
  const std::string detached = R"({"error":"the calling web view is no longer attached to the program"})";
  EXPECT_EQ(got, R"({"underWay":)" + detached + R"(,"after":)" + detached + "}");
  held_.front().resolve("[]");  // the late answer finds no call waiting
}

TEST_F(BridgeWebview, EventsReachListenersUntilUnlisten) {
  pages()["tamvo://localhost/index.html"] = R"(<html><body><script>
    window.heard = [];
    window.ready = Promise.all([
      tamvo.listen("demo", (e) => heard.push(["demo", e.event, e.payload])),
      tamvo.listen("barrier", (e) => heard.push(["barrier", e.payload])),
    ]).then(([unlistenDemo]) => { window.unlistenDemo = unlistenDemo; return true; });
  </script></body></html>)";
  load("tamvo://localhost/index.html");
  ASSERT_EQ(js("return await window.ready;"), "true");

  EXPECT_TRUE(bridge_->emit_to_pages("demo", R"({"n":1})"));
  ASSERT_EQ(js("while (heard.length < 1) await new Promise((r) => setTimeout(r, 10)); return heard;"),
            R"([["demo","demo",{"n":1}]])");
  ASSERT_EQ(js("return await window.unlistenDemo();"), "null");
  EXPECT_TRUE(bridge_->emit_to_pages("demo", R"({"n":2})"));
  EXPECT_TRUE(bridge_->emit_to_pages("barrier", "2"));
  // Messages to a page keep their order: once the barrier is heard, demo #2 would have been.
  EXPECT_EQ(js("while (heard.length < 2) await new Promise((r) => setTimeout(r, 10)); return heard;"),
            R"([["demo","demo",{"n":1}],["barrier",2]])");

  EXPECT_FALSE(bridge_->emit_to_pages("bad name", "1"));
  EXPECT_FALSE(bridge_->emit_to_pages("demo", "{not json"));
}

TEST_F(BridgeWebview, ChannelMessagesArriveInOrderLargeOnesFetched) {
  pages()["tamvo://localhost/index.html"] = "<html><body>local</body></html>";
  load("tamvo://localhost/index.html");
  const std::string got = js(R"JS(
    const seen = [];
    const channel = new tamvo.Channel((m) => seen.push(typeof m === "string" ? "string of " + m.length : m));
    const answer = await tamvo.invoke("printers", { stream: channel });
    while (seen.length < 3) await new Promise((r) => setTimeout(r, 10));
    const refetch = await tamvo.invoke("plugin:__channel__|fetch", { channel: channel.id, index: 1 })
        .then(() => "fetched twice", (e) => String(e));
    return { channel: answer.channel, seen, refetch };
  )JS");
  EXPECT_EQ(got, R"({"channel":true,"seen":[1,"string of 102400",3],"refetch":"no message of channel 1 waits at index 1"})");
}

}  // namespace
}  // namespace tamvo::bridge

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const pid_t display = tamvo::bridge::start_private_display();
  if (display == 0) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  const int status = RUN_ALL_TESTS();
  kill(display, SIGTERM);
  waitpid(display, nullptr, 0);
  return status;
}
