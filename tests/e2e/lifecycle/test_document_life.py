"""A document's life as the page sees it: a kept page API of a sleeping document is refused,
only the browser's own page events count, one page's sleeping documents push no other page out,
and a page that runs without the web extension is reported."""

import os
import queue
import threading

import tamvo_e2e as e2e
from lifecycle_scenario import HIDDEN, MISSING, LifecycleTest


class DocumentLifeTest(LifecycleTest):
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


class MissingExtensionTest(LifecycleTest):
    """A page that runs without the web extension (here: its folder is closed to the program's user)."""

    def setUp(self):
        super().setUp()
        # Owned by root, who is not the program's user: nobody may read it.
        self.start({"name": "twoLoads"}, nobody=True,
                   prepare=lambda bin_folder: os.chmod(os.path.join(bin_folder, "web-extension"), 0o700))

    def test_the_program_says_once_that_a_page_runs_without_the_web_extension_and_why(self):
        folder = os.path.join(self.program.bin, "web-extension")
        notice = (f"tamvo: the page https://web.morlo.test/ runs without the program's web extension ({folder}), "
                  f"so it has no tamvo and cannot call the program: its folder cannot be read: Permission denied")
        e2e.wait_until(lambda: MISSING in self.program.stderr(), 60, what="the notice")
        self.assertIn(notice + "\n", self.program.stderr())
        # The page ran without tamvo, and loaded a second time: the program said it once.
        self.assertEqual(self.report(lambda r: r.get("scenario") == "twoLoads", 60)["tamvo"], "undefined")
        self.assertEqual(self.program.stderr().count(MISSING), 1, self.program.stderr())


e2e.run_tests()
