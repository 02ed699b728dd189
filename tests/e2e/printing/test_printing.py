"""Printing end to end: the page lists the printers of a real CUPS scheduler,
hears of a new queue through the watcher, and prints itself on a capture
queue whose jobs are checked with pdfinfo."""

import json
import os
import sys

import tamvo_e2e as e2e

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cups_scheduler  # noqa: E402
from page_calls import PrintingPageTest, payload_of  # noqa: E402

CAPTURE = "Front Desk"      # the capture queue's display name
UNREACHABLE = "Back Office"  # a socket:// queue with nothing listening
OPEN_FILES = 1024


class PrintingTest(PrintingPageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Cleanups run in reverse, also when a later step of the set-up fails.
        cls.start_cups(CAPTURE)
        cls.cups.add_queue("back_office", "socket://127.0.0.1:9", description=UNREACHABLE)
        # The common limit of open files: the program must keep within it
        # however many calls the page makes.
        cls.open_page(cls.cups.env, open_files=OPEN_FILES)

    def print_page(self, args):
        return self.calls.call("print_page", args)

    def test_printers_lists_the_queues(self):
        by_id = {p["id"]: p for p in self.calls.printers()}
        self.assertEqual(by_id[CAPTURE], {"id": CAPTURE, "name": CAPTURE, "default": False,
                                          "status": "ready", "connection": "other"})
        self.assertEqual(by_id[UNREACHABLE]["status"], "offline")
        self.assertEqual(by_id[UNREACHABLE]["connection"], "network")

    def test_printers_calls_in_flight_all_get_the_full_list(self):
        # Every call gets the whole list, even with thousands in flight
        # under the open-file limit: they share listings instead of each
        # starting its own tools and probes.
        single = self.calls.call("printers", {})
        self.assertTrue(single["ok"], single)
        ids = {p["id"] for p in (json.loads(single["value"]) if isinstance(single["value"], str)
                                 else single["value"])}
        self.assertTrue({CAPTURE, UNREACHABLE} <= ids, ids)
        burst = self.calls.call("printers", {}, timeout=240, count=2000)
        counts = burst["counts"]
        self.assertEqual(sum(counts.values()), 2000)
        # The calls may span a few listings; a queue's state may differ between
        # them, never the queues listed.
        for answer, count in counts.items():
            with self.subTest(answer=answer, count=count):
                self.assertTrue(answer.startswith("ok "), answer)
                value = json.loads(answer[3:])
                listed = json.loads(value) if isinstance(value, str) else value
                self.assertEqual({p["id"] for p in listed}, ids)
        self.assertTrue(self.program.running(), self.program.stderr())

    def test_print_page_calls_in_flight_all_find_their_printer(self):
        # Their look-ups share listings too: under the open-file limit none
        # of them loses the listed printer.
        burst = self.calls.call("print_page", {"printer": UNREACHABLE}, timeout=240, count=2000)
        self.assertEqual(burst["counts"], {"error printer-offline": 2000})
        self.assertTrue(self.program.running(), self.program.stderr())

    def test_a_new_queue_reaches_the_page_as_an_event(self):
        self.cups.add_queue("lab", "socket://127.0.0.1:9", description="Lab Printer")

        def announced(report):
            return report.get("event") == "printers" and any(
                p["id"] == "Lab Printer" for p in payload_of(report))

        # One watcher pass is 3 s plus a listing; the bound leaves room for a slow machine.
        self.site.wait_report(announced, 30)

    def test_print_page_prints_each_paper_at_its_size(self):
        cases = [
            ([210, 297, 10], (595, 842)),
            ({"widthMm": 297, "heightMm": 210, "marginMm": 10}, (842, 595)),
            ({"widthMm": 100, "heightMm": 150, "marginMm": 0}, (283, 425)),
        ]
        for paper, size in cases:
            with self.subTest(paper=paper):
                before = set(self.cups.captured())
                answer = self.print_page({"printer": CAPTURE, "paper": paper})
                self.assertEqual(answer, {"id": answer["id"], "ok": True, "value": None})
                new = e2e.wait_until(
                    lambda: set(self.cups.captured()) - before, 60, what="the captured job")
                self.assertEqual(len(new), 1, new)
                path, _ = self.cups.captured()[new.pop()]
                self.assertEqual(cups_scheduler.pdf_page_size(path), size)

    def test_print_page_refusals(self):
        cases = [
            ({"printer": UNREACHABLE}, "printer-offline"),
            ({"printer": "No Such Printer"}, "printer-not-found"),
            ({"printer": CAPTURE.lower()}, "printer-not-found"),
            ({"printer": CAPTURE, "paper": [210, 297]},
             "invalid args `paper` for command `print_page`: invalid length 2, expected struct Paper with 3 elements"),
            ({"printer": CAPTURE, "paper": {"widthMm": "x", "heightMm": 297, "marginMm": 1}},
             "invalid args `paper` for command `print_page`: invalid type: string \"x\", expected f64"),
            ({"paper": None}, "invalid args `printer` for command `print_page`: "
                              "command print_page missing required key printer"),
        ]
        before = set(self.cups.captured())
        for args, error in cases:
            with self.subTest(args=args):
                answer = self.print_page(args)
                self.assertFalse(answer["ok"], answer)
                self.assertEqual(answer["error"], error)
        self.assertEqual(set(self.cups.captured()), before)


if __name__ == "__main__":
    e2e.run_tests()
