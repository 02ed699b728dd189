"""Navigation and new-window policy in the real window, every frame included."""

import os
import tempfile
import unittest

import tamvo_e2e as e2e

PAGES = os.path.join(os.environ["TAMVO_E2E_PAGES"], "navigation")
FRAME_TARGET = "https://foreign.example.test/from-frame.html"
FOREIGN_LINK = "https://foreign.example.test/blank-target.html"
OWN_LINK = "https://tamvo.test/popup.html"



class NavigationTest(unittest.TestCase):
    def setUp(self):
        self.site = e2e.Site(PAGES)
        self.display = e2e.Display(1920, 1080, wm=True)
        self.logdir = tempfile.mkdtemp(prefix="tamvo-opener-")
        self.opener_log = os.path.join(self.logdir, "opened.log")
        self.program = e2e.Program(self.display, env={"TAMVO_TEST_OPENER_LOG": self.opener_log})
        self.window = e2e.wait_until(lambda: self.display.find_windows("tamvo"), 30, what="the window")[0]
        self.site.wait_report(lambda r: r.get("loaded"), 30)

    def tearDown(self):
        self.program.stop()
        self.display.close()
        self.site.close()
        if os.path.exists(self.opener_log):
            os.remove(self.opener_log)
        os.rmdir(self.logdir)

    def opened(self):
        if not os.path.exists(self.opener_log):
            return []
        with open(self.opener_log) as f:
            return f.read().splitlines()

    def foreign_requests(self):
        return [r for r in self.site.requests if r["host"].endswith("example.test")]

    def click_page(self, x, y):
        wx, wy, _, _ = self.display.geometry(self.window)
        self.display.xdotool("mousemove", "--sync", str(wx + x), str(wy + y))
        self.display.xdotool("click", "1")

    def test_frame_that_navigates_to_a_foreign_site_is_cancelled_and_the_address_goes_to_the_opener(self):
        e2e.wait_until(lambda: FRAME_TARGET in self.opened(), 15, what="the frame's address at the opener")
        report = self.site.wait_report(lambda r: "frameStillAt" in r)
        self.assertEqual(report["frameStillAt"], "https://web.morlo.test/frame.html")
        self.assertEqual(self.foreign_requests(), [])
        self.assertEqual(self.opened().count(FRAME_TARGET), 1)

    def test_new_window_link_to_an_own_site_opens_a_further_window(self):
        self.click_page(200, 150)
        report = self.site.wait_report(lambda r: r.get("popup"), 20)
        self.assertEqual(report["href"], OWN_LINK)
        popups = e2e.wait_until(lambda: self.display.find_windows("popup page"), 10, what="the further window")
        self.assertEqual(len(popups), 1)
        self.assertNotEqual(popups[0], self.window)
        self.assertNotIn(OWN_LINK, self.opened())
        # The window "main" stays where it was.
        self.assertIn(self.window, self.display.find_windows("tamvo"))

    def test_new_window_link_to_a_foreign_site_goes_to_the_opener(self):
        self.click_page(700, 150)
        e2e.wait_until(lambda: FOREIGN_LINK in self.opened(), 15, what="the link's address at the opener")
        self.assertEqual(self.foreign_requests(), [])
        self.assertEqual(self.display.find_windows("popup page"), [])
        self.assertEqual(self.opened().count(FOREIGN_LINK), 1)


if __name__ == "__main__":
    e2e.run_tests()
