"""The command bridge: pages of the real program calling commands and hearing events."""

import os
import re
import signal
import time

import tamvo_e2e as e2e

PAGES = os.path.join(os.environ["TAMVO_E2E_PAGES"], "bridge")
NOT_ALLOWED = "Command {} not allowed by ACL"
KEY_LINE = "tamvo: dropped a page call: its invocation key does not match this run's key"
WRONG_KEY = "WRONGKEY0123456789ab"
REFUSED = {"error": NOT_ALLOWED.format("printers")}



class BridgeTest(e2e.ScenarioTest):
    PAGES = PAGES

    def test_allowed_and_refused_calls_from_the_page_and_its_frames(self):
        self.start("calls")
        page = self.report(lambda r: r.get("scenario") == "calls")
        self.assertEqual(page["fullscreen"], {"ok": False})
        self.assertEqual(page["maximize"], {"error": NOT_ALLOWED.format("plugin:window|maximize")})
        self.assertEqual(page["exit"], {"error": NOT_ALLOWED.format("plugin:process|exit")})

        # The product domain's own host is a site the window may show, but it is not
        # the web application: the frame is judged by its own address, not the page's.
        frame = self.report(lambda r: r.get("frame") == "morlo.test")
        self.assertEqual(frame, {"frame": "morlo.test", "error": NOT_ALLOWED.format("printers")})
        # The public site may ask for the printers.
        public = self.report(lambda r: r.get("frame") == "tamvo.test")
        self.assertIn("ok", public, public)
        self.assertIsInstance(public["ok"], list)
        self.assertTrue(self.program.running(), self.program.stderr())

    def hold_web_app_page(self, seconds=3):
        """/held answers with the web application's landing page, after `seconds`."""
        with open(os.path.join(PAGES, "web.morlo.test", "landing.html")) as f:
            landing = f.read()

        def held(_request):
            time.sleep(seconds)
            return 200, "text/html; charset=utf-8", landing

        self.site.route("/held", held)
        self.site.route("/no-content", lambda _request: (204, "text/html", ""))
        self.site.route("/download", lambda _request: (200, "application/x-tamvo-unknown", "not for the view"))

    def assert_calls(self, scenario, where, expected):
        """Runs the scenario; the reports of the caller and landing pages in the frame or the window."""
        self.hold_web_app_page()
        self.start(scenario)

        def seen():
            return sorted(((r["report"]["case"], r["report"]["phase"], r["report"]["result"])
                           for r in self.site.reports if r["report"].get("where") == where), key=repr)
        try:
            e2e.wait_until(lambda: len(seen()) >= len(expected), 30, what=f"{len(expected)} reports")
            time.sleep(1)  # nothing more comes
        except AssertionError:
            pass
        got = [(c, phase, "allowed" if isinstance(result.get("ok"), list) else result) for c, phase, result in seen()]
        self.assertEqual(got, sorted(expected, key=repr), self.program.stderr())

    # A page of the product domain's host may show in the window, but it may not call
    # commands: sending itself towards the web application, or forging its address,
    # changes nothing until a page of the web application is really there.
    def test_a_frame_is_judged_by_its_document_not_by_where_it_is_going(self):
        self.assert_calls("frameUrls", "frame", [
            ("failed", "after the failure", REFUSED),
            ("failed", "at once", REFUSED),
            ("download", "after the failure", REFUSED),
            ("download", "at once", REFUSED),
            ("forged", "forged: https://web.morlo.test/", REFUSED),
            ("held", "at once", REFUSED),
            ("held", "in flight", REFUSED),
            ("held", "landed", "allowed"),
            ("noContent", "after the failure", REFUSED),
            ("noContent", "at once", REFUSED),
        ])

    def test_the_window_is_judged_by_its_document_while_a_load_is_in_flight(self):
        self.assert_calls("mainHeld", "main", [
            ("held", "at once", REFUSED),
            ("held", "in flight", REFUSED),
            ("held", "landed", "allowed"),
        ])

    def test_the_window_is_judged_by_its_document_after_a_load_that_failed(self):
        self.assert_calls("mainFailed", "main", [
            ("failed", "after the failure", REFUSED),
            ("failed", "at once", REFUSED),
        ])

    def test_the_window_is_judged_by_its_document_after_a_load_that_brought_none(self):
        self.assert_calls("mainNoContent", "main", [
            ("noContent", "after the failure", REFUSED),
            ("noContent", "at once", REFUSED),
        ])

    def test_the_web_apps_page_keeps_its_rights_through_its_own_address_changes(self):
        self.start("history")
        results = self.report(lambda r: r.get("scenario") == "history")["results"]
        self.assertEqual({k: v[0] for k, v in results.items()}, {
            "pushState": "https://web.morlo.test/pushed?step=1",
            "replaceState": "https://web.morlo.test/replaced",
            "fragment": "https://web.morlo.test/replaced#fragment",
            "forged": "https://foreign.example.test/",
        })
        for step, (_, result) in results.items():
            self.assertIsInstance(result.get("ok"), list, (step, result))

    def test_a_kept_page_api_of_a_gone_document_is_refused_at_once(self):
        self.start("staleHook")
        page = self.report(lambda r: r.get("scenario") == "staleHook")
        gone = {"error": "the calling document is gone: its frame has navigated away or was removed"}
        self.assertEqual(page, {"scenario": "staleHook", "afterNavigation": gone, "afterRemoval": gone,
                                "own": {"ok": False}})

    def test_a_command_name_is_every_character_the_page_sent(self):
        self.start("names")
        page = self.report(lambda r: r.get("scenario") == "names")
        not_text = "Error: the command is not valid text: it holds an unpaired surrogate"
        self.assertEqual(page["results"], [
            ["printers\u0000x", NOT_ALLOWED.format("printers\u0000x")],
            ["printers\ud800", not_text],
            ["printers\udc00x", not_text],
            ["plugin:window|is_fullscreen\u0000|x", NOT_ALLOWED.format("plugin:window|is_fullscreen\u0000|x")],
            ["plugin:window|is_fullscreen\u0000", NOT_ALLOWED.format("plugin:window|is_fullscreen\u0000")],
            ["printers\U0001F5A8", NOT_ALLOWED.format("printers\U0001F5A8")],
            ["printers", "ok"],
        ])
        self.assertEqual(page["long"], {"error": "Error: the arguments are too long or not valid text"})

    def test_a_page_in_a_further_window_is_refused_every_command(self):
        self.start("popup", wm=True)
        self.report(lambda r: r.get("ready"))
        self.click(200, 150)
        popup = self.report(lambda r: "popup" in r)
        self.assertEqual(popup, {"popup": "https://tamvo.test/popup.html", "results": {
            "printers": REFUSED, "isFullscreen": {"error": NOT_ALLOWED.format("plugin:window|is_fullscreen")}}})
        self.assertEqual(len(self.display.find_windows("bridge popup")), 1)

    def test_a_call_with_a_wrong_key_gets_no_answer_and_one_stderr_line(self):
        self.start("wrongKey")
        page = self.report(lambda r: r.get("scenario") == "wrongKey")
        self.assertEqual(page, {"scenario": "wrongKey", "forged": "pending", "after": {"ok": False}})
        lines = [line for line in self.program.stderr().splitlines() if "invocation key" in line]
        self.assertEqual(lines, [KEY_LINE])
        self.assertNotIn(WRONG_KEY, self.program.stderr())
        # Nothing in the line looks like a key of this run (20 characters of Z85 with a letter and a digit).
        self.assertIsNone(re.search(r"[0-9A-Za-z.\-:+=^!/*?&<>()\[\]{}@%$#]{20}", lines[0].replace(" ", "\n")))

    def test_an_event_reaches_the_listening_page_and_stops_after_unlisten(self):
        self.start("events")
        self.report(lambda r: r.get("listening"))
        os.kill(self.program.proc.pid, signal.SIGUSR2)
        first = self.report(lambda r: r.get("unlistened"))
        self.assertEqual(first["heard"]["a"], [1])
        os.kill(self.program.proc.pid, signal.SIGUSR2)
        second = self.report(lambda r: r.get("heard", {}).get("b") == [1, 2])
        # The listener that went on heard the second ping; the one that stopped did not.
        self.assertEqual(second["heard"], {"a": [1], "b": [1, 2]})

    def test_restart_starts_the_program_afresh(self):
        self.start("restart")
        self.report(lambda r: r.get("restarting"))
        pid = self.program.proc.pid
        again = self.report(lambda r: r.get("scenario") == "idle" or "failed" in r, 60)
        self.assertTrue(again["loaded"])
        self.assertTrue(self.program.running(), self.program.stderr())
        self.assertEqual(self.program.proc.pid, pid)  # the same process, a fresh program
        loads = [r for r in self.site.requests if r["path"] == "/" and r["host"] == "web.morlo.test"]
        self.assertEqual(len(loads), 2)
        self.assertFalse([r for r in self.site.reports if "failed" in r["report"]], self.site.reports)

    def test_start_dragging_moves_the_window_from_the_page_title_bar(self):
        self.start("drag", wm=True)
        window = e2e.wait_until(lambda: self.display.find_windows("tamvo"), 60, what="the window")[0]
        ready = self.report(lambda r: r.get("ready"))
        x, y, _, _ = self.display.geometry(window)
        left, top, _, height = ready["bar"]
        grab_x, grab_y = x + int(left) + 200, y + int(top + height / 2)
        d = self.display
        d.xdotool("mousemove", str(grab_x), str(grab_y))
        d.xdotool("mousedown", "1")
        self.report(lambda r: "started" in r)
        for step in range(1, 11):
            d.xdotool("mousemove", str(grab_x + 15 * step), str(grab_y + 10 * step))
            time.sleep(0.05)
        d.xdotool("mouseup", "1")
        started = self.report(lambda r: "started" in r)
        self.assertEqual(started["started"], {"ok": None})
        moved = e2e.wait_until(lambda: self.display.geometry(window)[:2] != (x, y) and self.display.geometry(window),
                               10, what="the window to move")
        self.assertEqual((moved[0] - x, moved[1] - y), (150, 100))

    def test_close_closes_the_window_and_ends_the_program(self):
        self.start("close")
        self.report(lambda r: r.get("closing"))
        status = self.program.proc.wait(30)
        self.assertEqual(status, 0, self.program.stderr())


if __name__ == "__main__":
    e2e.run_tests()
