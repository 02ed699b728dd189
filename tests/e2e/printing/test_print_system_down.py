"""The printer list when the print system cannot be asked, on a real CUPS
scheduler: stopped, killed in the middle of a listing, restarted; and a queue
whose description holds a line break and the opening line of a queue that
does not exist. A listing that failed is never an answer or an event."""

import os
import signal
import subprocess
import sys
import time

import tamvo_e2e as e2e

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cups_scheduler  # noqa: E402
from lpstat_standin import LpstatStandIn  # noqa: E402
from page_calls import PrintingPageTest, payload_of, printers_events_since, report_count  # noqa: E402

CAPTURE = "Front Desk"
OTHER = "Back Office"
GHOST = "Ghost"  # the queue name that the forged line would give


class PrintSystemDown(PrintingPageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_cups(CAPTURE)
        cls.cups.add_queue("back_office", cls.cups.capture_uri, description=OTHER)
        cls.cups.add_queue("forged", cls.cups.capture_uri, description="Lobby")
        # A scheduler that stops in good order writes its queues down: a killed one comes
        # back with them.
        subprocess.run(["sh", cups_scheduler.SCRIPT, "stop", cls.cups.root], check=True, capture_output=True)
        subprocess.run(["sh", cups_scheduler.SCRIPT, "start", cls.cups.root], check=True, capture_output=True)
        cls.lpstat = LpstatStandIn()
        cls.addClassCleanup(cls.lpstat.stop)
        cls.open_page({**cls.cups.env, **cls.lpstat.env})
        cls.full = {CAPTURE, OTHER, "Lobby"}

    def setUp(self):
        self.ensure_running()
        e2e.wait_until(lambda: self.listed() == self.full, 60, what="the full list")

    def ensure_running(self):
        if not os.path.exists(os.path.join(self.cups.root, "cupsd.pid")):
            self.start_scheduler()

    def start_scheduler(self):
        subprocess.run(["sh", cups_scheduler.SCRIPT, "start", self.cups.root], check=True, capture_output=True)

    def stop_scheduler(self):
        subprocess.run(["sh", cups_scheduler.SCRIPT, "stop", self.cups.root], check=True, capture_output=True)

    def kill_scheduler(self):
        path = os.path.join(self.cups.root, "cupsd.pid")
        with open(path) as f:
            pid = int(f.read())
        os.kill(pid, signal.SIGKILL)
        os.remove(path)
        def gone():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    return f.read().split(") ")[1].startswith("Z")
            except OSError:
                return True
        e2e.wait_until(gone, 10, what="cupsd gone")

    def listed(self):
        answer = self.calls.call("printers", {})
        if not answer["ok"]:
            return None
        value = answer["value"]
        return {p["id"] for p in (payload_of({"payload": value}))}

    def events_since(self, start):
        return printers_events_since(self.site, start)

    def report_count(self):
        return report_count(self.site)

    def assert_no_false_list(self, start):
        for payload in self.events_since(start):
            self.assertEqual({p["id"] for p in payload}, self.full, "an event told of printers that were not gone")

    def test_a_stopped_scheduler_is_no_list_and_no_event(self):
        start = self.report_count()
        self.stop_scheduler()
        began = time.monotonic()
        printers = self.calls.call("printers", {})
        self.assertEqual(printers.get("error"), "printers-unavailable", printers)
        # It waited for the scheduler to come back for a few seconds, not for ever.
        self.assertLess(time.monotonic() - began, 30)
        answer = self.calls.call("print_page", {"printer": CAPTURE})
        self.assertEqual(answer.get("error"), "print-failed", answer)
        time.sleep(7)  # two passes of the watcher with the scheduler down
        self.assert_no_false_list(start)
        self.start_scheduler()
        self.assertEqual(self.listed(), self.full)
        self.assertTrue(self.program.running(), self.program.stderr())

    def test_a_scheduler_that_restarts_during_a_call_answers_it(self):
        start = self.report_count()
        self.stop_scheduler()
        began = self.lpstat.lines("end", "-d -r")
        call = self.calls.send("printers", {})
        lookup = self.calls.send("print_page", {"printer": CAPTURE})
        # Both have found the scheduler gone; it comes back.
        e2e.wait_until(lambda: self.lpstat.lines("end", "-d -r") >= began + 2, 30, what="the calls' first runs")
        self.start_scheduler()
        answer = self.calls.wait(call)
        self.assertTrue(answer["ok"], answer)
        self.assertEqual({p["id"] for p in payload_of({"payload": answer["value"]})}, self.full)
        self.assertEqual(self.calls.wait(lookup).get("value", "no value"), None)
        self.assert_no_false_list(start)

    def test_a_scheduler_killed_during_a_listing_is_no_list(self):
        start = self.report_count()
        self.lpstat.hold()
        self.addCleanup(self.lpstat.hold, False)
        def first_runs():
            return self.lpstat.lines("start", "-d -r") + self.lpstat.lines("start", "-d")
        began = first_runs()
        call = self.calls.send("printers", {})
        # A listing waits to ask for the default queue; then the scheduler dies.
        e2e.wait_until(lambda: first_runs() > began, 30, what="a listing under way")
        self.kill_scheduler()
        self.lpstat.hold(False)
        answer = self.calls.wait(call)
        self.assertEqual(answer.get("error"), "printers-unavailable", answer)
        self.assert_no_false_list(start)
        self.start_scheduler()
        self.assertEqual(self.listed(), self.full)

    def test_a_line_break_in_a_description_adds_no_printer(self):
        # The description of a queue for a network printer comes from the printer itself. (A
        # scheduler that restarts keeps only its first line.)
        start = self.report_count()
        self.cups.run("lpadmin", "-p", "forged",
                      "-D", f"Lobby\nprinter {GHOST} Printer is idle.  enabled since Mon 01 Jan 2024")
        self.assertIn(f"printer {GHOST} Printer is idle.", self.cups.run("lpstat", "-l", "-p"))
        self.assertEqual(self.listed(), self.full)
        answer = self.calls.call("print_page", {"printer": GHOST})
        self.assertEqual(answer.get("error"), "printer-not-found", answer)
        time.sleep(4)  # a pass of the watcher at least
        for payload in self.events_since(start):
            self.assertNotIn(GHOST, {p["id"] for p in payload})


if __name__ == "__main__":
    e2e.run_tests()
