"""The main window's web process ends (killed, as the kernel's memory killer would): the program
loads the web application again, which calls, listens and prints as a fresh page; a process that
keeps ending is loaded again a few times a minute at most."""

import os
import signal
import sys
import time

import tamvo_e2e as e2e

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "printing"))
from page_calls import PrintingPageTest  # noqa: E402

CAPTURE = "Front Desk"  # the capture queue's display name
RELOADED = "loading the web application again"
STAYS = "so the window stays as it is until the program is restarted"


def web_processes(program):
    """The ids of the program's web processes (its session's WebKitWebProcess processes)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        session = int(stat[stat.rindex(")") + 2:].split()[3])
        if session == program.proc.pid and name.startswith("WebKitWebProces"):
            found.append(int(entry))
    return found


def kill_web_processes(program):
    """Kills every web process of the program with SIGKILL; returns how many there were."""
    pids = e2e.wait_until(lambda: web_processes(program), 30, what="a web process")
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return len(pids)


class WebProcessEndTest(PrintingPageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_cups(CAPTURE)
        cls.open_page(cls.cups.env)

    def program_said(self, text, timeout=30):
        return e2e.wait_until(lambda: self.program.stderr().count(text), timeout, what=repr(text))

    def test_a_killed_web_process_brings_the_page_back_calling_and_printing(self):
        readies = self.calls.readies()
        kill_web_processes(self.program)
        self.calls.wait_ready(readies, timeout=60)
        self.program_said('tamvo: the web process of the window "main" ended (it crashed or was killed); ' + RELOADED)
        self.assertTrue(self.program.running(), self.program.stderr())
        self.assertIn(CAPTURE, {p["id"] for p in self.calls.printers()})
        before = set(self.cups.captured())
        answer = self.calls.call("print_page", {"printer": CAPTURE})
        self.assertEqual(answer, {"id": answer["id"], "ok": True, "value": None})
        e2e.wait_until(lambda: set(self.cups.captured()) - before, 60, what="the captured job")


    def test_prints_of_the_ended_page_end_and_the_page_back_prints(self):
        readies = self.calls.readies()
        # Prints handed to the page as its process ends: whichever of them were still in the line, the line
        # holds nothing of them for the page that comes back.
        for _ in range(3):
            self.calls.send("print_page", {"printer": CAPTURE}, background=True)
        e2e.wait_until(lambda: any(r["method"] == "GET" and r["path"].startswith("/__next")
                                   for r in self.site.requests[-3:]), 30, what="the page taking the prints")
        kill_web_processes(self.program)
        self.calls.wait_ready(readies, timeout=60)
        before = set(self.cups.captured())
        answer = self.calls.call("print_page", {"printer": CAPTURE}, timeout=90)
        self.assertEqual(answer, {"id": answer["id"], "ok": True, "value": None})
        e2e.wait_until(lambda: set(self.cups.captured()) - before, 60, what="the captured job")
        self.assertTrue(self.program.running(), self.program.stderr())


class WebProcessThatKeepsEndingTest(PrintingPageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.open_page({})

    def test_the_page_is_loaded_again_three_times_a_minute_at_most(self):
        started = time.monotonic()
        for reload in range(1, 4):
            readies = self.calls.readies()
            kill_web_processes(self.program)
            self.calls.wait_ready(readies, timeout=60)
            e2e.wait_until(lambda: self.program.stderr().count(RELOADED) == reload, 30, what=f"reload {reload}")
        if time.monotonic() - started > 50:
            self.skipTest("the machine took too long for three reloads within the rule's minute")
        readies = self.calls.readies()
        kill_web_processes(self.program)
        e2e.wait_until(lambda: STAYS in self.program.stderr(), 30, what="the notice that the window stays")
        self.assertEqual(self.program.stderr().count(RELOADED), 3, self.program.stderr())
        self.assertEqual(self.calls.readies(), readies)
        self.assertTrue(self.program.running(), self.program.stderr())


e2e.run_tests()
