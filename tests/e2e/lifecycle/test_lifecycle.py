"""Calls of live documents over a page's life: back/forward cache, frames reloaded many times, long addresses."""

import os
import queue
import signal
import threading

import tamvo_e2e as e2e

from lifecycle_scenario import GONE, MISSING, LifecycleTest


class LifecyclePageTest(LifecycleTest):
    def test_a_page_back_from_the_back_forward_cache_calls_and_kept_its_listener(self):
        # The web application's page may be kept in the cache: it is sent without no-store.
        self.site.cacheable.add("/")
        back = threading.Event()
        self.site.route("/go-back", lambda _request: (back.wait(60), (200, "text/plain", "back"))[1])
        self.start({"name": "backForward"})
        self.report(lambda r: r.get("away"))
        # An event while the page sleeps: its listener is kept, and hears it once the page shows again.
        os.kill(self.program.proc.pid, signal.SIGUSR2)
        back.set()
        restored = self.report(lambda r: r.get("persisted"))
        self.assertIsInstance(restored["printers"].get("ok"), list, restored)
        # Its frame's document came back with it: it is decided (its address, about:srcdoc, may not call),
        # while the document that frame showed before is gone for good.
        self.assertEqual(restored["frame"], {"error": "Command printers not allowed by ACL"})
        self.assertEqual(restored["replaced"], GONE)
        heard = self.report(lambda r: len(r.get("heard", [])) >= 1 and "persisted" not in r)["heard"]
        self.assertEqual(heard, [{"count": 1, "listeners": 1}])
        os.kill(self.program.proc.pid, signal.SIGUSR2)
        heard = self.report(lambda r: len(r.get("heard", [])) >= 2)["heard"]
        self.assertEqual(heard, [{"count": 1, "listeners": 1}, {"count": 2, "listeners": 1}])
        self.assertTrue(self.program.running(), self.program.stderr())

    def test_a_page_whose_frame_was_reloaded_many_times_gets_its_first_answer(self):
        self.start({"name": "reloads", "reloads": 1300})
        page = self.report(lambda r: r.get("scenario") == "reloads", timeout=240)
        self.assertIsInstance(page["page"].get("ok"), list, page)
        # The widget's live document is decided, not taken for gone: its address (about:srcdoc) may not call.
        self.assertEqual(page["widget"], {"error": "Command printers not allowed by ACL"})
        # The widget's first document, long gone, is never served.
        self.assertEqual(page["firstWidget"], GONE)

    def test_a_long_address_is_served_and_one_past_the_limit_refused_at_once(self):
        self.start({"name": "longAddress"})
        results = self.report(lambda r: r.get("scenario") == "longAddress")["results"]
        limit = 2 * 1024 * 1024
        for length in (70000, limit):
            self.assertEqual(results[str(length)][0], length)
            self.assertIsInstance(results[str(length)][1].get("ok"), list, (length, results[str(length)][1]))
        self.assertEqual(results[str(limit + 1)],
                         [limit + 1, {"error": "the calling document's address is longer than 2097152 bytes"}])
        self.assertIsInstance(results["after"].get("ok"), list, results)


class ThreadLimitTest(LifecycleTest):
    """The program runs as a user other than root, which the kernel holds to its limit of tasks."""

    def setUp(self):
        super().setUp()
        self.rounds = queue.Queue()

        def next_call(_request):
            return 200, "text/plain", self.rounds.get(timeout=120)

        self.site.route("/next-call", next_call)
        # The test opener records what it is handed in a folder that the program's user may write.
        self.opener = e2e.OpenerLog(owner=e2e.NOBODY)
        self.addCleanup(self.opener.remove)
        self.start({"name": "printersOnDemand"}, nobody=True, env=self.opener.env)

    def tearDown(self):
        self.rounds.put("stop")

    def prlimit(self, *args):
        """prlimit on the program as its own user, who may move its soft limit anywhere up to the hard one."""
        return self.program.as_nobody("prlimit", "--pid", str(self.program.proc.pid), *args)

    def limit_tasks(self, soft):
        self.prlimit(f"--nproc={soft}:")

    def hard_task_limit(self):
        return self.prlimit("--nproc", "--raw", "--noheadings", "--output", "HARD")

    def round(self, number):
        self.rounds.put("call")
        return self.report(lambda r: r.get("round") == number)["printers"]

    def test_a_link_whose_thread_cannot_start_is_not_opened_and_the_program_goes_on(self):
        first, second = "https://foreign.example.test/first.html", "https://foreign.example.test/second.html"
        self.site.wait_request(lambda r: r["path"].startswith("/next-call"), 90)
        self.limit_tasks(1)
        self.rounds.put("open " + first)
        self.assertEqual(self.report(lambda r: r.get("round") == 1)["sent"], first)
        e2e.wait_until(lambda: "tamvo: a link was not opened: the program could not start a thread: "
                       "Resource temporarily unavailable (os error 11)" in self.program.stderr(), 30,
                       what="the program's word on the link")
        self.assertTrue(self.program.running(), self.program.stderr())
        self.assertEqual(self.round(2), {"error": "the program could not start a thread: "
                                                  "Resource temporarily unavailable (os error 11)"})
        self.limit_tasks(self.hard_task_limit())
        self.rounds.put("open " + second)
        e2e.wait_until(lambda: second in self.opener.opened(), 30, what="the second link at the opener")
        self.assertEqual(self.opener.opened(), [second])
        served = self.round(4)
        self.assertIsInstance(served.get("ok"), list, served)
        self.assertTrue(self.program.running(), self.program.stderr())

    def test_a_call_whose_thread_cannot_start_is_refused_and_later_calls_are_served(self):
        self.site.wait_request(lambda r: r["path"].startswith("/next-call"), 90)
        # No new task of this user may start in the program: the web processes already hold more.
        self.limit_tasks(1)
        refused = self.round(1)
        self.assertEqual(refused, {"error": "the program could not start a thread: "
                                            "Resource temporarily unavailable (os error 11)"})
        self.assertTrue(self.program.running(), self.program.stderr())
        self.limit_tasks(self.hard_task_limit())
        served = self.round(2)
        self.assertIsInstance(served.get("ok"), list, served)
        self.assertTrue(self.program.running(), self.program.stderr())
        self.assertNotIn(MISSING, self.program.stderr())


e2e.run_tests()
