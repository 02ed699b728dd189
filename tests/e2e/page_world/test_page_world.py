"""What page code of the real program can reach of the command bridge: the invocation key and
the native hook never, however a page rewrites its frames; and a sandboxed document is not the
web application, whatever its address."""

import os
import time

import tamvo_e2e as e2e

PAGES = os.path.join(os.environ["TAMVO_E2E_PAGES"], "page_world")
NOT_ALLOWED = "Command {} not allowed by ACL"
REFUSED = {"error": NOT_ALLOWED.format("printers")}
# What a window's global may show of the bridge: the page API, and in this (test) build the
# raw hook through which test pages send a key of their own.
API_NAMES = ["__tamvoTestRawHook", "tamvo"]


class PageWorldTest(e2e.ScenarioTest):
    PAGES = PAGES

    def click_opener(self):
        """Clicks the page's opener button (at 100,100, 300 by 100 pixels, in the window)."""
        self.click(250, 150)

    def hold(self, seconds=4):
        """/held answers with a blank page after `seconds`, so that its frame or window stays on its first one."""
        def held(_request):
            time.sleep(seconds)
            return 200, "text/html; charset=utf-8", "<!doctype html><title>held</title>held"

        self.site.route("/held", held)

    def assert_no_key_reaches(self, plant):
        """The rewritten children of the page that planted a hook: nothing reached the
        planted objects, and their calls are judged as the planting page's own."""
        self.assertIn("results", plant, plant)
        results = plant["results"]
        for child in ("loaded", "empty"):
            self.assertEqual(results[child]["seen"], [], (child, plant))
        return {child: results[child]["result"] for child in ("loaded", "empty")}

    def test_a_frame_that_may_call_nothing_gets_no_key_by_rewriting_its_child(self):
        self.start("plantFromFrame")
        plant = self.report(lambda r: r.get("plant") == "frame")
        self.assertEqual(self.assert_no_key_reaches(plant), {"loaded": REFUSED, "empty": REFUSED})

    def test_the_web_apps_page_gets_no_key_by_rewriting_its_child(self):
        self.start("plantFromPage")
        plant = self.report(lambda r: r.get("plant") == "page")
        answers = self.assert_no_key_reaches(plant)
        # The rewritten children hold the page's own address: they may call what it may.
        for child, answer in answers.items():
            self.assertIsInstance(answer.get("ok"), list, (child, answer))

    def test_a_page_in_a_further_window_gets_no_key_by_rewriting_its_child(self):
        self.start("plantFromPopup", wm=True)
        self.report(lambda r: r.get("ready"))
        self.click_opener()
        plant = self.report(lambda r: r.get("plant") == "popup")
        self.assertEqual(self.assert_no_key_reaches(plant), {"loaded": REFUSED, "empty": REFUSED})

    def test_the_first_window_of_a_frame_or_a_further_window_holds_no_hook(self):
        self.hold()
        self.start("emptyWindows", wm=True)
        self.report(lambda r: r.get("ready"))
        self.click_opener()
        results = self.report(lambda r: "results" in r and r.get("scenario") == "emptyWindows")["results"]
        self.assertEqual(set(results), {"loadingFrame", "emptyFrame", "furtherWindow"}, results)
        for where, seen in results.items():
            self.assertEqual(seen["hook"], "undefined", (where, seen))
            self.assertEqual(seen["names"], API_NAMES, (where, seen))
            # Its page API speaks for the empty document only, which may call nothing.
            self.assertEqual(seen["call"], REFUSED, (where, seen))

    def test_a_frame_whose_first_window_was_touched_before_its_page_arrived_calls_as_its_page(self):
        self.start("plantBeforeLoad")
        plant = self.report(lambda r: r.get("scenario") == "plantBeforeLoad")
        # WebKit kept the frame's first window for its page: the planted builtins are the page's.
        self.assertTrue(plant["sameWindow"], plant)
        self.assertIsInstance(plant["answer"].get("ok"), list, plant)
        # Nothing of the bridge reached what the parent planted, before or after the page arrived.
        self.assertEqual(plant["seen"], [], plant)

    def test_a_web_app_page_in_a_further_window_is_refused_as_such(self):
        self.start("furtherWebAppWindow", wm=True)
        self.report(lambda r: r.get("ready"))
        self.click_opener()
        further = self.report(lambda r: r.get("scenario") == "furtherWindow")
        self.assertEqual(further["answer"], REFUSED)

    def test_a_sandboxed_document_at_the_web_apps_address_is_refused(self):
        self.start("sandbox")
        answers = self.report(lambda r: r.get("scenario") == "sandbox", 90)["answers"]
        refused = {"origin": "null", "printers": REFUSED,
                   "isFullscreen": {"error": NOT_ALLOWED.format("plugin:window|is_fullscreen")},
                   "listen": {"error": NOT_ALLOWED.format("plugin:event|listen")}}
        allowed = {"origin": "https://web.morlo.test", "isFullscreen": {"ok": False}, "listen": {"ok": "function"}}
        expected = {"allow-scripts": refused, "allow-scripts allow-same-origin": allowed, "none": allowed,
                    "sandboxed, then none": refused, "sandboxed, then none: again": allowed,
                    "none, then sandboxed": allowed, "none, then sandboxed: again": refused}
        self.assertEqual(set(answers), set(expected), answers)
        for name, want in expected.items():
            got = dict(answers[name])
            if want is allowed:
                self.assertIsInstance(got.pop("printers").get("ok"), list, (name, answers[name]))
            self.assertEqual(got, want, name)
        self.assertTrue(self.program.running(), self.program.stderr())


if __name__ == "__main__":
    e2e.run_tests()
