"""Calls that a test hands to the printing page (pages/printing) and the page's answers.

The page fetches the next call from the site's route /__next, runs it with
`tamvo.invoke` and reports `{id, ok, value}` or `{id, ok: false, error}`; it
also reports every "printers" event as `{event, payload}`.
"""

import itertools
import json
import os
import threading
import time

import cups_scheduler
import tamvo_e2e as e2e

PAGES = os.path.join(os.environ["TAMVO_E2E_PAGES"], "printing")


class PageCalls:
    """Hands calls to the page through the route /__next and waits for their reports."""

    def __init__(self, site):
        self.site = site
        self.lock = threading.Lock()
        self.pending = []
        self.ids = itertools.count(1)
        site.route("/__next", self._next)

    def _next(self, request):
        with self.lock:
            call = self.pending.pop(0) if self.pending else {}
        return 200, "application/json", json.dumps(call)

    def send(self, command, args, **options):
        """Hands the call to the page with these options ("count", "background", "navigate",
        "await"; see calls.js) and returns its id at once."""
        call_id = next(self.ids)
        call = {"id": call_id, "command": command, "args": args}
        call.update(options)
        with self.lock:
            self.pending.append(call)
        return call_id

    def wait(self, call_id, timeout=60):
        """The report of the call `call_id`."""
        return self.site.wait_report(lambda r: r.get("id") == call_id, timeout)

    def call(self, command, args, timeout=60, count=None):
        """Runs the call once, or `count` times at once; the report of a burst has the
        number of each answer under "counts"."""
        options = {"count": count} if count else {}
        return self.wait(self.send(command, args, **options), timeout)

    def printers(self):
        """The page's answer to "printers": the list of printer records."""
        answer = self.call("printers", {})
        if not answer["ok"]:
            raise AssertionError(f"printers failed: {answer!r}")
        printers = answer["value"]
        return json.loads(printers) if isinstance(printers, str) else printers

    def readies(self):
        """How many times a page has been ready so far."""
        with self.site._cv:
            return sum(1 for entry in self.site.reports if entry["report"].get("ready"))

    def wait_ready(self, after, timeout=60):
        """The report of the first page ready after `after` readies."""
        deadline = time.monotonic() + timeout
        with self.site._cv:
            while True:
                readies = [e["report"] for e in self.site.reports if e["report"].get("ready")]
                if len(readies) > after:
                    return readies[after]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no page was ready again within {timeout}s")
                self.site._cv.wait(left)


def payload_of(report):
    payload = report["payload"]
    return json.loads(payload) if isinstance(payload, str) else payload


def report_count(site):
    """How many reports the site has had so far."""
    with site._cv:
        return len(site.reports)


def printers_events_since(site, start):
    """The payloads of the "printers" events that the page reported after the first `start` reports."""
    with site._cv:
        reports = [e["report"] for e in site.reports[start:]]
    return [payload_of(r) for r in reports if r.get("event") == "printers"]


class PrintingPageTest(e2e.ProgramClassTest):
    """Tests of a class that share one program on the printing page: setUpClass serves the page and
    sets `calls`, the page's calls; the subclass's own setUpClass (which calls this one first) starts
    what the program needs and then the program with `open_page`."""

    PAGES = PAGES

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.calls = PageCalls(cls.site)

    @classmethod
    def start_cups(cls, capture):
        """Starts `cups`, a CUPS scheduler that ends after the class, with the capture queue "front_desk",
        whose display name is `capture`."""
        cls.cups = cups_scheduler.CupsScheduler()
        cls.addClassCleanup(cls.cups.stop)
        cls.cups.add_queue("front_desk", cls.cups.capture_uri, description=capture)

    @classmethod
    def open_page(cls, env, width=1280, height=1024, open_files=None):
        """Starts the program on the printing page with `env` (and, given `open_files`, under that limit
        of open files) and waits until the page is ready."""
        if open_files:
            cls.start_program(width, height, env=env, executable="prlimit",
                              args=["--nofile=%d" % open_files, os.path.join(e2e.build_dir(), "bin", "tamvo")])
        else:
            cls.start_program(width, height, env=env)
        cls.report(lambda r: r.get("ready") or r.get("error"), 60)

    def go_to(self, path):
        """Sends the page to `path` and waits until the page there is ready."""
        readies = self.calls.readies()
        self.calls.send("plugin:window|is_fullscreen", {}, navigate=path, **{"await": True})
        self.assertEqual(self.calls.wait_ready(readies)["page"], path)
