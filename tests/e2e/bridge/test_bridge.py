"""The command bridge: pages of the real program calling commands and hearing events."""

import os
import re
import signal
import time
import unittest

import tamvo_e2e as e2e

PAGES = os.path.join(os.environ["TAMVO_E2E_PAGES"], "bridge")
NOT_ALLOWED = "Command {} not allowed by ACL"
KEY_LINE = "tamvo: dropped a page call: its invocation key does not match this run's key"
WRONG_KEY = "WRONGKEY0123456789ab"



class BridgeTest(unittest.TestCase):
    def setUp(self):
        self.site = e2e.Site(PAGES)
        self.display = None
        self.program = None
        self.scenarios = []

    def tearDown(self):
        if self.program:
            self.program.stop()
        if self.display:
            self.display.close()
        self.site.close()

    def start(self, *scenarios, wm=False):
        """Starts the program; its page runs the scenarios in turn, one per load, then idles."""
        self.scenarios = list(scenarios)

        def next_scenario(_request):
            name = self.scenarios.pop(0) if self.scenarios else "idle"
            return 200, "application/json", '{"name": "%s"}' % name

        self.site.route("/scenario", next_scenario)
        self.display = e2e.Display(1920, 1080, wm=wm)
        self.program = e2e.Program(self.display)

    def report(self, predicate, timeout=60):
        try:
            return self.site.wait_report(predicate, timeout)
        except AssertionError as e:
            requests = [(r["host"], r["path"]) for r in self.site.requests]
            raise AssertionError(f"{e}\nrequests: {requests}\nprogram stderr:\n{self.program.stderr()}") from None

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
