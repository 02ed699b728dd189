"""Calls of live documents over a page's life: back/forward cache, frames reloaded many times, long addresses."""

import json
import os
import queue
import signal
import threading
import unittest

import tamvo_e2e as e2e

PAGES = os.path.join(os.environ["TAMVO_E2E_PAGES"], "lifecycle")
GONE = {"error": "the calling document is gone: its frame has navigated away or was removed"}
MISSING = "runs without the program's web extension"
HIDDEN = {"error": "the calling document does not show: it waits in the back/forward cache and may call once it "
                   "shows again"}


class LifecycleTest(e2e.ScenarioTest):
    PAGES = PAGES

    def start(self, scenario, once=False, wm=False):
        """Starts the program; its page runs `scenario` (a JSON object) on every load, or on its
        first only (`once`: it idles on later ones)."""
        loads = []

        def next_scenario(_request):
            loads.append(1)
            return 200, "application/json", json.dumps(scenario if not once or len(loads) == 1 else {"name": "idle"})

        self.site.route("/scenario", next_scenario)
        self.display = e2e.Display(1280, 800, wm=wm)
        self.program = e2e.Program(self.display)

    def click(self, x, y, title="tamvo"):
        """Clicks the window named `title` at x, y."""
        window = e2e.wait_until(lambda: self.display.find_windows(title), 60, what="the window")[0]
        left, top, _, _ = self.display.geometry(window)
        self.display.xdotool("mousemove", "--sync", str(left + x), str(top + y))
        self.display.xdotool("click", "1")

    def report(self, predicate, timeout=90):
        return super().report(predicate, timeout)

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

    def test_a_kept_page_api_of_a_sleeping_document_is_refused_every_command_until_it_shows(self):
        self.site.cacheable.update({"/", "/widget.html"})
        back, call = threading.Event(), queue.Queue()
        self.site.route("/go-back", lambda _request: (back.wait(60), (200, "text/plain", "back"))[1])
        self.site.route("/next-call", lambda _request: (200, "text/plain", call.get(timeout=60)))
        self.start({"name": "hiddenCaller"}, once=True, wm=True)
        self.report(lambda r: r.get("ready"))
        self.click(250, 150)
        self.report(lambda r: r.get("away"))
        # The main window shows another page: the frame's document sleeps with its own page.
        call.put("call")
        self.report(lambda r: r.get("called"))
        call.put("stop")
        back.set()
        restored = self.report(lambda r: r.get("persisted"))
        # The refusal reaches the keeper once the frame's page shows again: WebKit runs no script of a cached page.
        self.assertEqual(self.report(lambda r: "keeper" in r)["keeper"], HIDDEN)
        self.assertIsInstance(restored["printers"].get("ok"), list, restored)
        self.assertEqual(restored["fullscreen"], {"ok": False})
        self.assertTrue(self.program.running(), self.program.stderr())

    def test_a_page_event_dispatched_by_page_code_does_not_put_its_document_to_sleep(self):
        self.start({"name": "syntheticPagehide"})
        page = self.report(lambda r: r.get("scenario") == "syntheticPagehide")
        self.assertIsInstance(page["printers"].get("ok"), list, page)
        self.assertIsInstance(page["after"].get("ok"), list, page)

    def test_a_page_back_from_the_cache_after_a_crowded_page_slept_calls_as_before(self):
        # The documents of one sleeping page (a foreign frame's 70 documents that said they sleep,
        # then the whole page asleep with them) do not push the web application's sleeping page out.
        self.site.cacheable.update({"/", "/crowded.html", "/crowd.html"})
        self.start({"name": "crowdedAway"}, once=True)
        self.report(lambda r: r.get("crowded"))
        restored = self.report(lambda r: r.get("persisted") or r.get("scenario") == "idle")
        self.assertTrue(restored.get("persisted"), restored)
        self.assertIsInstance(restored["printers"].get("ok"), list, restored)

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


class ThreadLimitTest(unittest.TestCase):
    """The program runs as a user other than root, which the kernel holds to its limit of tasks."""

    def setUp(self):
        self.site = e2e.Site(PAGES)
        self.display = e2e.Display(1280, 800)
        self.rounds = queue.Queue()

        def next_call(_request):
            return 200, "text/plain", self.rounds.get(timeout=120)

        self.site.route("/next-call", next_call)
        self.site.route("/scenario", lambda _request: (200, "application/json", '{"name": "printersOnDemand"}'))
        self.program = e2e.ProgramAsNobody(self.display)

    def tearDown(self):
        self.rounds.put("stop")
        self.program.stop()
        self.display.close()
        self.site.close()

    def prlimit(self, *args):
        """prlimit on the program as its own user, who may move its soft limit anywhere up to the hard one."""
        return self.program.as_nobody("prlimit", "--pid", str(self.program.proc.pid), *args)

    def limit_tasks(self, soft):
        self.prlimit(f"--nproc={soft}:")

    def hard_task_limit(self):
        return self.prlimit("--nproc", "--raw", "--noheadings", "--output", "HARD")

    def round(self, number):
        self.rounds.put("call")
        try:
            return self.site.wait_report(lambda r: r.get("round") == number, 90)["printers"]
        except AssertionError as e:
            raise AssertionError(f"{e}\nprogram stderr:\n{self.program.stderr()}") from None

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


class MissingExtensionTest(unittest.TestCase):
    """A page that runs without the web extension (here: its folder is closed to the program's user)."""

    def setUp(self):
        self.site = e2e.Site(PAGES)
        self.display = e2e.Display(1280, 800)
        self.site.route("/scenario", lambda _request: (200, "application/json", '{"name": "twoLoads"}'))
        # Owned by root, who is not the program's user: nobody may read it.
        self.program = e2e.ProgramAsNobody(
            self.display, prepare=lambda bin_folder: os.chmod(os.path.join(bin_folder, "web-extension"), 0o700))

    def tearDown(self):
        self.program.stop()
        self.display.close()
        self.site.close()

    def test_the_program_says_once_that_a_page_runs_without_the_web_extension_and_why(self):
        folder = os.path.join(self.program.bin, "web-extension")
        notice = (f"tamvo: the page https://web.morlo.test/ runs without the program's web extension ({folder}), "
                  f"so it has no tamvo and cannot call the program: its folder cannot be read: Permission denied")
        e2e.wait_until(lambda: MISSING in self.program.stderr(), 60, what="the notice")
        self.assertIn(notice + "\n", self.program.stderr())
        # The page ran without tamvo, and loaded a second time: the program said it once.
        self.assertEqual(self.site.wait_report(lambda r: r.get("scenario") == "twoLoads", 60)["tamvo"], "undefined")
        self.assertEqual(self.program.stderr().count(MISSING), 1, self.program.stderr())


e2e.run_tests()
