"""Page events with the real program: a document's listeners end with it, and
event names longer than the bound are refused."""

import os
import signal
import time

import tamvo_e2e as e2e

PAGES = os.path.join(os.environ["TAMVO_E2E_PAGES"], "events")
LONG_NAME = "invalid event name: longer than 1024 bytes"


class EventsTest(e2e.ProgramTest):
    PAGES = PAGES
    ROUNDS = 5
    COUNT = 2000       # listeners of the page's document in each round
    FRAME_COUNT = 300  # listeners of the frame's first document

    def setUp(self):
        super().setUp()
        self.round = 0

        def next_round(request):
            if "peek" not in request["path"]:
                self.round += 1
            return 200, "application/json", '{"round": %d, "count": %d, "frameCount": %d}' % (
                self.round, self.COUNT, self.FRAME_COUNT)

        self.site.route("/round", next_round)

    def pings_of(self, n):
        return [r["report"] for r in self.site.reports if r["report"].get("round") == n and "ping" in r["report"]]

    def test_listeners_end_with_their_document_and_long_names_are_refused(self):
        self.start_program(1280, 800)

        first = self.report(lambda r: r.get("round") == 1 and r.get("ready"))
        self.assertEqual(first["names"], {"exact": {"ok": None},
                                          "over": {"error": LONG_NAME}, "huge": {"error": LONG_NAME}})

        for n in range(1, self.ROUNDS + 1):
            self.report(lambda r, n=n: r.get("round") == n and r.get("ready"))
            # The frame's first document and the documents of earlier rounds are gone:
            # the program holds this document's listeners only. The context-gone
            # message may still be on its way when a ping arrives, so ping again.
            deadline = time.monotonic() + 15
            while not any(p["listeners"] == p["expected"] for p in self.pings_of(n)):
                if time.monotonic() > deadline:
                    self.fail(f"round {n}: the program holds other documents' listeners: "
                              f"{[(p['listeners'], p['expected']) for p in self.pings_of(n)]}")
                os.kill(self.program.proc.pid, signal.SIGUSR2)
                time.sleep(0.3)
        self.assertTrue(self.program.running(), self.program.stderr())


if __name__ == "__main__":
    e2e.run_tests()
