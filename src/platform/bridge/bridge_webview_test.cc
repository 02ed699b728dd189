// The bridge with a real web view and a real WebKit web process carrying the
// bridge's extension: pages from the platform's own scheme are local, pages
// of another scheme are not. Runs on a private Xvfb display of its own.

#include "platform/bridge/bridge_webview_test_util.h"

namespace tamvo::bridge {
namespace {

TEST_F(BridgeWebview, LocalPageCallsAllowedAndRefusedCommands) {
  pages()["tamvo://localhost/index.html"] = "<html><body>local</body></html>";
  load("tamvo://localhost/index.html");
  // Set before the page runs so that the first is_fullscreen reads true and the
  // set_fullscreen(false) after it can be seen turning it to false.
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
  // set_fullscreen answers null, and the stub's field it changed is what fullscreenAfter then
  // reads.
  EXPECT_EQ(r["off"], nlohmann::json({{"ok", nullptr}}));
  EXPECT_EQ(r["fullscreenAfter"], nlohmann::json({{"ok", false}}));
  EXPECT_EQ(r["badValue"]["error"],
            "invalid args `value` for command `set_fullscreen`: invalid type: string \"yes\", expected a boolean");
  // The stub window's maximize would succeed, so this refusal comes from the ACL built in SetUp.
  EXPECT_EQ(r["maximize"]["error"], "Command plugin:window|maximize not allowed by ACL");
  EXPECT_EQ(r["printers"]["ok"], nlohmann::json({{"args", {{"a", {1, "x"}}}}}));
  EXPECT_EQ(r["bytes"]["ok"], nlohmann::json({{"bytes", {1, 2, 255}}}));
  // Command names are matched exactly as given: Printers is not printers.
  EXPECT_EQ(r["upper"]["error"], "Command Printers not allowed by ACL");
  EXPECT_EQ(r["noPlugin"]["error"], "Command plugin:nothere|x not allowed by ACL");
  EXPECT_EQ(r["shortcut"]["error"], "Command plugin:global-shortcut|is_registered not allowed by ACL");
  // Only the TypeError name is checked, since the rest of the message is the engine's text.
  EXPECT_NE(r["notString"]["error"].get<std::string>().find("TypeError"), std::string::npos);
  // For a drop call the handler returns true without resolving, and the call then ends with this
  // error when its resolver is dropped.
  EXPECT_EQ(r["lost"]["error"], "Command printers ended without an answer");
  // Exactly three calls reach invoke_handler: printers, bytes and lost. ACL refusals never get
  // there, and the window plugin's commands are answered without it.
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
  // The frame's own foreign address decides the verdict, even though the top page is local and the
  // body names a local URL.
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
  // The top page gets both answers from K by postMessage, and js waits for them.
  load("tamvo://localhost/siblings.html");
  // The old call is refused at once, by the web process: the program never sees it.
  EXPECT_EQ(js("return await window.answer;"),
            R"({"old":"the calling document is gone: its frame has navigated away or was removed",)"
            R"("own":"Command printers not allowed by ACL"})");
  // K's own call comes from a foreign origin, so the ACL stops it before the handler as well.
  EXPECT_TRUE(handled_.empty());
}

// Test pages send forged calls through the native hook; a release build's pages have no way to
// it, and the bridge script takes it off the page's global in both.
TEST_F(BridgeWebview, RawHookIsReachableInTestBuildsOnly) {
  pages()["tamvo://localhost/index.html"] = "<html><body>local</body></html>";
  load("tamvo://localhost/index.html");
  // js returns JSON text, so the typeof result is a quoted string.
  EXPECT_EQ(js("return typeof window.__tamvoTestRawHook;"), config::kTestBuild ? "\"object\"" : "\"undefined\"");
  EXPECT_EQ(js("return typeof window.__tamvoNative;"), "\"undefined\"");
}

TEST_F(BridgeWebview, WrongKeyGetsNoAnswerAndOneStderrLine) {
  // Outside test builds no page can reach the raw hook, so there is no forged call to make.
  if (!config::kTestBuild) GTEST_SKIP() << "a release build";
  pages()["tamvo://localhost/index.html"] = "<html><body>local</body></html>";
  load("tamvo://localhost/index.html");

  char path[] = "/tmp/tamvo-bridge-stderr-XXXXXX";
  const int capture = mkstemp(path);
  ASSERT_GE(capture, 0);
  // Flushes before the swap so that text buffered earlier does not land in the capture file.
  fflush(stderr);
  const int saved = dup(2);
  // From here until it is restored below, fd 2 is the temporary file, so write_stderr_line writes
  // into it.
  dup2(capture, 2);
  // The forged call goes first; the page's own call after it. Calls are decided
  // in order, so when the second is answered the first has been dropped.
  const std::string got = js(R"JS(
    let forged = "pending";
    window.__tamvoTestRawHook.call("WRONGKEY0123456789ab", "printers", "{}", (ok, v) => { forged = ok ? v : "error " + v; });
    const answer = await tamvo.invoke("plugin:window|is_fullscreen");
    return { forged, answer };
  )JS");
  // Flushes again before restoring, so that everything written during the calls is in the file.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  const std::string err = read_file(path);
  close(capture);
  unlink(path);

  // forged stays pending because the dropped call's callback never runs, while the page's own call
  // is still answered.
  EXPECT_EQ(got, R"({"forged":"pending","answer":false})");
  // The whole capture is this one line, so the dropped call was reported once and nothing else was
  // written.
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
  // Waits until the hold call has reached the handler, so that the detach finds it waiting in
  // pending.
  spin_until([&] { return !held_.empty(); });
  // 1 is the id given in the WebviewIdentity at attach in SetUp.
  bridge_->detach(1);
  // The call made after the detach must get the same error rather than stay waiting. within turns
  // a hang into the word pending instead of a stuck test.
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
  // Both listen calls must be registered before anything is emitted, or the first event could
  // reach no listener.
  ASSERT_EQ(js("return await window.ready;"), "true");

  EXPECT_TRUE(bridge_->emit_to_pages("demo", R"({"n":1})"));
  ASSERT_EQ(js("while (heard.length < 1) await new Promise((r) => setTimeout(r, 10)); return heard;"),
            R"([["demo","demo",{"n":1}]])");
  // The unlisten function's promise resolves with null.
  ASSERT_EQ(js("return await window.unlistenDemo();"), "null");
  EXPECT_TRUE(bridge_->emit_to_pages("demo", R"({"n":2})"));
  EXPECT_TRUE(bridge_->emit_to_pages("barrier", "2"));
  // Messages to a page keep their order: once the barrier is heard, demo #2 would have been.
  EXPECT_EQ(js("while (heard.length < 2) await new Promise((r) => setTimeout(r, 10)); return heard;"),
            R"([["demo","demo",{"n":1}],["barrier",2]])");

  // A name with a space and a payload that is not JSON are both refused, and emit_to_pages returns
  // false.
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
  // The middle message is 100 * 1024 = 102400 characters and reaches the page by a fetch. Once
  // fetched it no longer waits, so a second fetch of index 1 is refused.
  EXPECT_EQ(got, R"({"channel":true,"seen":[1,"string of 102400",3],"refetch":"no message of channel 1 waits at index 1"})");
}

}  // namespace
}  // namespace tamvo::bridge

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Must run before RUN_ALL_TESTS: SetUpTestSuite's gtk_init_check needs the DISPLAY that
  // start_private_display sets.
  const pid_t display = tamvo::bridge::start_private_display();
  if (display == 0) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  // Turns off WebKit's compositing mode, keeps the accessibility bridge from starting and forces
  // GDK onto X11 so that the views use the Xvfb display.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  const int status = RUN_ALL_TESTS();
  // Stops Xvfb and waits for it, so no child process is left after the tests.
  kill(display, SIGTERM);
  waitpid(display, nullptr, 0);
  return status;
}
