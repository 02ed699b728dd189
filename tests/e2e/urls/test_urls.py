"""Page addresses that the web view writes with a "%" that starts no escape."""

import os

import tamvo_e2e as e2e

PAGES = os.path.join(os.environ["TAMVO_E2E_PAGES"], "urls")
PAGE = "https://web.morlo.test/?q=100%"
NOT_ALLOWED = "Command printers not allowed by ACL"


class PageAddressTest(e2e.ProgramTest):
    PAGES = PAGES

    def setUp(self):
        super().setUp()
        self.start_program()

    def test_web_app_page_with_a_lone_percent_sign_gets_its_printer_list(self):
        for href in (PAGE, PAGE + "#done-50%"):
            with self.subTest(href=href):
                report = self.report(lambda r: r.get("href") == href)
                self.assertIn("ok", report["printers"], report)
                self.assertIsInstance(report["printers"]["ok"], list)
        # A host that is not granted stays refused, whatever its address holds.
        frame = self.report(lambda r: "frame" in r)
        self.assertEqual(frame, {"frame": "https://morlo.test/frame.html?q=100%",
                                 "printers": {"error": NOT_ALLOWED}})
        self.assertTrue(self.program.running(), self.program.stderr())


if __name__ == "__main__":
    e2e.run_tests()
