"""Navigation and new-window policy in the real window, every frame included."""

import json
import os

import tamvo_e2e as e2e

PAGES = os.path.join(os.environ["TAMVO_E2E_PAGES"], "navigation")
FRAME_TARGET = "https://foreign.example.test/from-frame.html"
FOREIGN_LINK = "https://foreign.example.test/blank-target.html"
OWN_LINK = "https://tamvo.test/popup.html"
# Addresses with a "%" that starts no escape, which the web view keeps as they stand.
PERCENT_TARGET = "https://foreign.example.test/?q=100%"
PERCENT_MAIL = "mailto:a@b.example?subject=50%"
PERCENT_LINK = "https://foreign.example.test/a%zz"
# The web view keeps the ";" in the host; the program does not read this address.
UNREADABLE_TARGET = "https://foreign.example.test;x/?q=100%"

# Tests whose page does one more thing at load: the page itself ("leave") or a
# further frame ("leaveFrame") leaves for an address.
SCENARIOS = {
    "test_main_frame_leaving_for_an_address_with_a_lone_percent_sign_is_cancelled": ("leave", PERCENT_TARGET),
    "test_frame_leaving_for_an_address_with_a_lone_percent_sign_is_cancelled": ("leaveFrame", PERCENT_TARGET),
    "test_main_frame_leaving_for_an_unreadable_address_is_cancelled": ("leave", UNREADABLE_TARGET),
    "test_frame_leaving_for_an_unreadable_address_is_cancelled": ("leaveFrame", UNREADABLE_TARGET),
}



class NavigationTest(e2e.ProgramTest):
    PAGES = PAGES

    def setUp(self):
        super().setUp()
        # What else the page does in this test, if anything (GET /scenario).
        scenario = SCENARIOS.get(self._testMethodName)
        if scenario:
            body = json.dumps({"name": scenario[0], "to": scenario[1]})
            self.site.route("/scenario", lambda _request: (200, "application/json", body))
        self.opener = e2e.OpenerLog()
        self.addCleanup(self.opener.remove)
        self.window = self.start_shown(wm=True, env=self.opener.env)[0]

    def foreign_requests(self):
        return [r for r in self.site.requests if r["host"].endswith("example.test")]

    def click_page(self, x, y):
        wx, wy, _, _ = self.display.geometry(self.window)
        self.display.xdotool("mousemove", "--sync", str(wx + x), str(wy + y))
        self.display.xdotool("click", "1")

    def test_frame_that_navigates_to_a_foreign_site_is_cancelled_and_the_address_goes_to_the_opener(self):
        e2e.wait_until(lambda: FRAME_TARGET in self.opener.opened(), 15, what="the frame's address at the opener")
        report = self.site.wait_report(lambda r: "frameStillAt" in r)
        self.assertEqual(report["frameStillAt"], "https://web.morlo.test/frame.html")
        self.assertEqual(self.foreign_requests(), [])
        self.assertEqual(self.opener.opened().count(FRAME_TARGET), 1)

    def test_new_window_link_to_an_own_site_opens_a_further_window(self):
        self.click_page(200, 150)
        report = self.site.wait_report(lambda r: r.get("popup"), 20)
        self.assertEqual(report["href"], OWN_LINK)
        popups = e2e.wait_until(lambda: self.display.find_windows("popup page"), 10, what="the further window")
        self.assertEqual(len(popups), 1)
        self.assertNotEqual(popups[0], self.window)
        self.assertNotIn(OWN_LINK, self.opener.opened())
        # The window "main" stays where it was.
        self.assertIn(self.window, self.display.find_windows("tamvo"))

    def assert_new_window_link_goes_to_the_opener(self, x, y, address):
        self.click_page(x, y)
        e2e.wait_until(lambda: address in self.opener.opened(), 15, what="the link's address at the opener")
        self.assertEqual(self.foreign_requests(), [])
        self.assertEqual(self.display.find_windows("popup page"), [])
        self.assertEqual(self.opener.opened().count(address), 1)

    def test_new_window_link_to_a_foreign_site_goes_to_the_opener(self):
        self.assert_new_window_link_goes_to_the_opener(700, 150, FOREIGN_LINK)

    def assert_left_page_stays(self):
        """The page or frame that the scenario sent off is still where it was."""
        report = self.site.wait_report(lambda r: "stillAt" in r)
        self.assertEqual(report["stillAt"], report["was"])
        self.assertEqual(self.foreign_requests(), [])

    def test_main_frame_leaving_for_an_address_with_a_lone_percent_sign_is_cancelled(self):
        self.assert_left_page_stays()
        e2e.wait_until(lambda: PERCENT_TARGET in self.opener.opened(), 15, what="the address at the opener")
        self.assertEqual(self.opener.opened().count(PERCENT_TARGET), 1)

    def test_frame_leaving_for_an_address_with_a_lone_percent_sign_is_cancelled(self):
        self.assert_left_page_stays()
        e2e.wait_until(lambda: PERCENT_TARGET in self.opener.opened(), 15, what="the address at the opener")
        self.assertEqual(self.opener.opened().count(PERCENT_TARGET), 1)

    def test_main_frame_leaving_for_an_unreadable_address_is_cancelled(self):
        self.assert_left_page_stays()
        # Nothing of it reaches the opener; the other frame's refused address does.
        e2e.wait_until(lambda: FRAME_TARGET in self.opener.opened(), 15, what="the frame's address at the opener")
        self.assertEqual([line for line in self.opener.opened() if ";" in line], [])

    def test_frame_leaving_for_an_unreadable_address_is_cancelled(self):
        self.assert_left_page_stays()
        e2e.wait_until(lambda: FRAME_TARGET in self.opener.opened(), 15, what="the frame's address at the opener")
        self.assertEqual([line for line in self.opener.opened() if ";" in line], [])

    def test_mail_link_with_a_lone_percent_sign_goes_to_the_opener(self):
        self.click_page(700, 500)
        e2e.wait_until(lambda: PERCENT_MAIL in self.opener.opened(), 15, what="the mail address at the opener")
        self.assertEqual(self.opener.opened().count(PERCENT_MAIL), 1)
        # The page stays where it was; no error page took its place.
        report = self.site.wait_report(lambda r: "afterMail" in r)
        self.assertEqual(report["afterMail"], "https://web.morlo.test/")

    def test_new_window_link_with_a_lone_percent_sign_goes_to_the_opener(self):
        self.assert_new_window_link_goes_to_the_opener(1100, 500, PERCENT_LINK)


if __name__ == "__main__":
    e2e.run_tests()
