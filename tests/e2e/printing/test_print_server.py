"""Printing through a print server that is slow or goes quiet: a proxy in
front of the test CUPS scheduler (tests/cups/ipp_proxy.py) delays every
request or stalls the jobs of one queue, as a server over Wi-Fi or VPN would.
The program's requests and those of its lpstat all go through it."""

import os
import re
import sys
import time

import tamvo_e2e as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "cups"))
import cups_scheduler  # noqa: E402
from ipp_proxy import IppProxy  # noqa: E402
from page_calls import PrintingPageTest  # noqa: E402

STALLED = "Front Desk"  # the queue whose jobs the server stops answering
ELSEWHERE = "Back Desk"  # a queue of the same server that still takes jobs
LONG_PAGE = "Long printing test page"  # text of /long.html, which prints on many pages
ALL_PARTS = {str(n) for n in range(1, 81)}  # its numbered parts
OTHER_PAGE = "Another page"  # text of /other.html
CALLER_PAPER = [148, 210, 5]  # what the page that goes prints on: A5
CALLER_SIZE = (420, 595)
MARKER_PAPER = [100, 150, 0]  # what the page it goes to prints on
MARKER_SIZE = (283, 425)
ANSWER_WITHIN = 20  # seconds: the hand-off gives up after 3 s without an answer


def start_behind_proxy(test_class, delay=0.0):
    test_class.start_cups(STALLED)
    test_class.cups.add_queue("back_desk", test_class.cups.capture_uri, description=ELSEWHERE)
    test_class.proxy = IppProxy(test_class.cups.env["CUPS_SERVER"])
    test_class.proxy.delay = delay
    test_class.addClassCleanup(test_class.proxy.close)
    test_class.open_page(test_class.proxy.env)


class Pages(PrintingPageTest):
    def new_jobs(self, before):
        return {job: entry for job, entry in self.cups.captured().items() if job not in before}

    def wait_jobs(self, before, count, timeout=60):
        return e2e.wait_until(lambda: self.new_jobs(before) if len(self.new_jobs(before)) >= count else None,
                              timeout, what=f"{count} new captured jobs")


class ServerThatStopsAnsweringJobs(Pages):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        start_behind_proxy(cls)

    def print_page(self, printer, timeout=ANSWER_WITHIN):
        answer = self.calls.call("print_page", {"printer": printer}, timeout=timeout)
        return answer.get("error", answer.get("value"))

    def test_prints_are_answered_and_never_held_by_a_job_the_server_does_not_take(self):
        before = set(self.cups.captured())
        self.assertIsNone(self.print_page(STALLED, timeout=60))
        self.wait_jobs(before, 1)

        self.proxy.stall("Print-Job", "front_desk")
        for page in ("/", "/other.html"):  # the page first, then after it has gone to another
            with self.subTest(page=page):
                self.go_to(page)
                before = set(self.cups.captured())
                stalled = self.proxy.stalled("Print-Job")
                # Not awaited: the window's next prints go while the first waits on the server.
                first = self.calls.send("print_page", {"printer": STALLED}, background=True)
                e2e.wait_until(lambda: self.proxy.stalled("Print-Job") > stalled, 60, what="the stalled job")
                self.assertIsNone(self.print_page(ELSEWHERE))
                self.assertEqual(self.print_page(STALLED), "print-failed")
                self.assertEqual(self.calls.wait(first, ANSWER_WITHIN)["error"], "print-failed")
                jobs = self.wait_jobs(before, 1)
                self.assertEqual(len(jobs), 1, jobs)
                answer = self.calls.call("plugin:window|is_fullscreen", {})
                self.assertTrue(answer["ok"], answer)

        self.proxy.stall_nothing()
        before = set(self.cups.captured())
        self.assertIsNone(self.print_page(STALLED))
        self.wait_jobs(before, 1)
        self.assertTrue(self.program.running(), self.program.stderr())


class PageThatGoesWhileItPrints(Pages):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        start_behind_proxy(cls, delay=0.15)

    def test_only_the_calling_page_is_printed_and_every_navigation_arrives(self):
        before = set(self.cups.captured())
        offsets = range(0, 2001, 100)
        for after in offsets:
            with self.subTest(after=after):
                # Many pages to draw: a navigation may come while WebKit draws them.
                self.go_to("/long.html")
                readies = self.calls.readies()
                self.calls.send("print_page", {"printer": STALLED, "paper": CALLER_PAPER},
                                navigate="/other.html", after=after)
                self.assertEqual(self.calls.wait_ready(readies)["page"], "/other.html")
                # Paces the sweep: this print has its turn after the first one's.
                answer = self.calls.call("print_page", {"printer": STALLED, "paper": MARKER_PAPER})
                self.assertEqual(answer.get("value", answer.get("error")), None, answer)

        def settled():
            jobs = self.new_jobs(before)
            markers = [j for j, (path, _) in jobs.items() if cups_scheduler.pdf_page_size(path) == MARKER_SIZE]
            idle = self.cups.run("lpstat", "-o").strip() == ""
            return jobs if len(markers) == len(offsets) and idle else None

        jobs = e2e.wait_until(settled, 120, what="every job captured")
        time.sleep(1)  # a job handed over as the last marker was captured
        jobs = self.new_jobs(before)
        printed = 0
        for job, (path, _) in sorted(jobs.items()):
            size = cups_scheduler.pdf_page_size(path)
            text = cups_scheduler.page_text(path)
            with self.subTest(job=job, size=size):
                if size == CALLER_SIZE:
                    # The whole of the long page, and nothing of the other.
                    printed += 1
                    self.assertIn(LONG_PAGE, text)
                    self.assertEqual(set(re.findall(r"Part (\d+)", text)), ALL_PARTS)
                    self.assertNotIn(OTHER_PAGE, text)
                else:
                    self.assertEqual(size, MARKER_SIZE)
                    self.assertIn(OTHER_PAGE, text)
        print(f"{printed} of {len(offsets)} prints of the page that went were printed", file=sys.stderr)
        self.assertTrue(self.program.running(), self.program.stderr())


if __name__ == "__main__":
    e2e.run_tests()
