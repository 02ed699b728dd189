"""Printing end to end under faults, on a real CUPS scheduler with a capture
queue: several print jobs of one page in flight, a page that goes before its
job's turn, an lpstat that never returns, a scheduler that accepts and never
answers, and a program out of open files."""

import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import tamvo_e2e as e2e

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cups_scheduler  # noqa: E402
from lpstat_standin import LpstatStandIn  # noqa: E402
from page_calls import PrintingPageTest  # noqa: E402

CAPTURE = "Front Desk"  # the capture queue's display name
FIRST_PAGE = "Printing test page"  # text of the page that the program opens
OTHER_PAGE = "Another page"  # text of /other.html
MARKER_PAPER = [100, 150, 0]  # a paper that no other job of these tests uses
MARKER_SIZE = (283, 425)  # its size in points


def start_standin(test_class, server=None):
    test_class.lpstat = LpstatStandIn(server)
    test_class.addClassCleanup(test_class.lpstat.stop)


class Captures:
    """The jobs that reach the capture queue from now on."""

    def __init__(self, cups):
        self.cups = cups
        self.before = set(cups.captured())

    def new(self, jobs=None):
        """The new job ids, of `jobs` (one reading of the capture folder) or of a reading of its own."""
        return sorted(set(self.cups.captured() if jobs is None else jobs) - self.before)

    def wait(self, count, timeout=120):
        return e2e.wait_until(lambda: self.new() if len(self.new()) >= count else None, timeout,
                              what=f"{count} captured jobs")

    def wait_for_size(self, size, timeout=120):
        """Waits for a new job whose first page has this size in points."""
        def arrived():
            jobs = self.cups.captured()
            return any(cups_scheduler.pdf_page_size(jobs[job][0]) == size for job in self.new(jobs))
        e2e.wait_until(arrived, timeout, what=f"a job of {size} points")

    def texts(self):
        jobs = self.cups.captured()
        return [cups_scheduler.page_text(jobs[job][0]) for job in self.new(jobs)]


class JobsOfOnePage(PrintingPageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_cups(CAPTURE)
        start_standin(cls)
        cls.open_page({**cls.cups.env, **cls.lpstat.env})

    def assert_page_answers(self):
        answer = self.calls.call("plugin:window|is_fullscreen", {})
        self.assertTrue(answer["ok"], answer)
        self.assertTrue(self.program.running(), self.program.stderr())

    def test_jobs_in_flight_each_print_one_after_the_other(self):
        # A double click on Print, and many more: WebKit runs one print of a
        # web view at a time, so the jobs wait for each other.
        for count in (2, 20):
            with self.subTest(count=count):
                captures = Captures(self.cups)
                burst = self.calls.call("print_page", {"printer": CAPTURE}, timeout=240, count=count)
                self.assertEqual(burst["counts"], {"ok null": count})
                captures.wait(count)
                self.assertEqual(len(captures.new()), count)
                self.assert_page_answers()

    def test_a_page_that_goes_while_its_printer_is_looked_up_is_printed_as_it_called(self):
        self.go_to("/")
        # The job's look-up waits in lpstat until the page has gone; the page is drawn
        # meanwhile if its turn comes first, and its navigation then waits for the drawing.
        self.lpstat.hold()
        ended = self.lpstat.lines("end", "-l -p")
        readies = self.calls.readies()
        captures = Captures(self.cups)
        self.calls.send("print_page", {"printer": CAPTURE}, navigate="/other.html")
        self.assertEqual(self.calls.wait_ready(readies)["page"], "/other.html")
        # Drawn, the job does not go to the queue before its look-up has ended.
        time.sleep(2)
        self.assertEqual(captures.new(), [])
        self.lpstat.hold(False)
        e2e.wait_until(lambda: self.lpstat.lines("end", "-l -p") > ended, 60, what="the held look-up")
        # The new page's own job, on a paper of its own, has its turn after the first one's,
        # and the queue takes the jobs in order: once it is there, so is the first.
        answer = self.calls.call("print_page", {"printer": CAPTURE, "paper": MARKER_PAPER})
        self.assertEqual(answer["value"], None, answer)
        captures.wait_for_size(MARKER_SIZE)
        # The first job is the calling page when its turn came before the page went (it was
        # drawn, and the navigation waited), or nothing when the page had gone by then; never
        # the page it went to.
        texts = captures.texts()
        self.assertIn(len(texts), (1, 2), texts)
        if len(texts) == 2:
            self.assertIn(FIRST_PAGE, texts[0])
            self.assertNotIn(OTHER_PAGE, texts[0])
        self.assertIn(OTHER_PAGE, texts[-1])
        self.assert_page_answers()

    def test_a_page_that_waits_for_its_answer_before_going_is_printed(self):
        self.go_to("/")
        readies = self.calls.readies()
        captures = Captures(self.cups)
        call_id = self.calls.send("print_page", {"printer": CAPTURE}, navigate="/other.html", **{"await": True})
        self.assertEqual(self.calls.wait(call_id)["value"], None)
        self.assertEqual(self.calls.wait_ready(readies)["page"], "/other.html")
        captures.wait(1)
        texts = captures.texts()
        self.assertEqual(len(texts), 1, texts)
        self.assertIn(FIRST_PAGE, texts[0])
        self.assertNotIn(OTHER_PAGE, texts[0])


class StuckLpstat(PrintingPageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_cups(CAPTURE)
        start_standin(cls)
        cls.open_page({**cls.cups.env, **cls.lpstat.env})

    def test_calls_after_lpstat_works_again_get_the_true_list(self):
        self.lpstat.stick()
        self.calls.send("printers", {}, background=True)
        self.calls.send("print_page", {"printer": CAPTURE}, background=True)
        # Stuck: the listing of "printers", the look-up of "print_page" and the watcher's pass.
        e2e.wait_until(lambda: self.lpstat.lines("stuck") >= 3, 60, what="three stuck lpstat runs")
        self.lpstat.stick(False)
        # The stuck runs are killed only at their deadline, long after this; later calls list on their own.
        printers = self.calls.call("printers", {}, timeout=30)
        self.assertTrue(printers["ok"], printers)
        self.assertIn(CAPTURE, {p["id"] for p in self.calls.printers()})
        captures = Captures(self.cups)
        answer = self.calls.call("print_page", {"printer": CAPTURE}, timeout=30)
        self.assertEqual(answer["value"], None, answer)
        captures.wait(1)


class SilentScheduler:
    """A Unix socket that accepts every connection and never answers."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tamvo-silent-")
        self.path = os.path.join(self.dir, "cups.sock")
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        self.server.listen(64)
        self.accepted = []
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with self.lock:
                self.accepted.append(conn)

    def connections(self):
        with self.lock:
            return len(self.accepted)

    def close(self):
        self.server.close()
        with self.lock:
            for conn in self.accepted:
                conn.close()
        os.remove(self.path)
        os.rmdir(self.dir)


class SchedulerThatNeverAnswers(PrintingPageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_cups(CAPTURE)
        # lpstat lists the real scheduler's queues; the program's own requests
        # go to a scheduler that takes them and never answers.
        start_standin(cls, server=cls.cups.env["CUPS_SERVER"])
        cls.silent = SilentScheduler()
        cls.addClassCleanup(cls.silent.close)
        cls.open_page({"CUPS_SERVER": cls.silent.path, **cls.lpstat.env})

    def test_the_window_answers_while_the_job_waits_for_the_scheduler(self):
        before = self.silent.connections()
        print_id = self.calls.send("print_page", {"printer": CAPTURE}, background=True)
        e2e.wait_until(lambda: self.silent.connections() > before, 60, what="the job's request")
        answer = self.calls.call("plugin:window|is_fullscreen", {})
        self.assertTrue(answer["ok"], answer)
        with self.site._cv:
            printed = [e for e in self.site.reports if e["report"].get("id") == print_id]
        self.assertEqual(printed, [], "the window answered only after the job")
        self.assertEqual(self.calls.wait(print_id)["error"], "print-failed")


def sanitized_build():
    """Whether the program under test carries the address sanitizer's runtime."""
    with open(os.path.join(e2e.build_dir(), "bin", "tamvo"), "rb") as f:
        return b"__asan_init" in f.read()


class OutOfFiles(PrintingPageTest):
    @classmethod
    def setUpClass(cls):
        if sanitized_build():
            # The sanitizers' runtime tests memory through pipes and starts its symbolizer
            # over a socket pair: without files it reports sound objects as bad ones.
            raise unittest.SkipTest("a sanitizer's runtime cannot run without files")
        super().setUpClass()
        cls.start_cups(CAPTURE)
        cls.open_page(cls.cups.env)

    def set_open_files(self, soft):
        subprocess.run(["prlimit", "--pid", str(self.program.proc.pid), f"--nofile={soft}:"], check=True)

    def test_a_look_up_without_files_is_print_failed(self):
        captures = Captures(self.cups)
        answer = self.calls.call("print_page", {"printer": CAPTURE})
        self.assertEqual(answer["value"], None, answer)
        captures.wait(1)  # at rest: no print run under way
        with open(f"/proc/{self.program.proc.pid}/limits") as f:
            soft = next(line.split()[3] for line in f if line.startswith("Max open files"))
        # Cut to what the program has open: no new descriptor above stdin, stdout and stderr.
        self.set_open_files(3)
        try:
            answer = self.calls.call("print_page", {"printer": CAPTURE})
        except AssertionError:
            print(self.program.stderr(), file=sys.stderr)
            raise
        finally:
            self.set_open_files(soft)
        self.assertEqual(answer.get("error"), "print-failed", answer)
        try:
            answer = self.calls.call("print_page", {"printer": CAPTURE})
        except AssertionError:
            print(self.program.stderr(), file=sys.stderr)
            raise
        self.assertEqual(answer["value"], None, answer)


if __name__ == "__main__":
    e2e.run_tests()
