"""The harness itself: the sandbox maps the test hosts, the site serves them over TLS."""

import json
import os
import ssl
import urllib.request

import tamvo_e2e as e2e


class HarnessTest(e2e.ProgramTest):
    PAGES = os.path.join(os.environ["TAMVO_E2E_PAGES"], "harness")

    def _context(self):
        return ssl.create_default_context(cafile=os.path.join(e2e.build_dir(), "test-tls", "ca.pem"))

    def test_test_hosts_are_served_over_tls(self):
        with urllib.request.urlopen("https://web.morlo.test/", context=self._context(), timeout=10) as r:
            self.assertIn(b"harness page", r.read())
        self.assertEqual(self.site.requests[0]["host"], "web.morlo.test")

    def test_reports_are_collected(self):
        req = urllib.request.Request("https://tamvo.test/__report", data=json.dumps({"seen": 1}).encode(),
                                     method="POST", headers={"Content-Type": "application/json"})
        urllib.request.urlopen(req, context=self._context(), timeout=10).read()
        self.assertEqual(self.site.wait_report(lambda r: "seen" in r, 5), {"seen": 1})

    def test_display_starts(self):
        display = e2e.Display(800, 600, wm=True)
        try:
            self.assertTrue(display.name.startswith(":"))
        finally:
            display.close()


if __name__ == "__main__":
    e2e.run_tests()
