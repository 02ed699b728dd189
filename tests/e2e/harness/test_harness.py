"""The harness itself: the sandbox maps the test hosts, the site serves them over TLS."""

import json
import os
import ssl
import unittest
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


def _alive(proc):
    return proc.poll() is None


class TestBasesTest(unittest.TestCase):
    """What the test bases start ends with the test (or its class), also when a later step of the
    set-up fails: no program, X server or site on port 443 stays for the tests that follow."""

    def run_class(self, test_class):
        result = unittest.TestResult()
        unittest.defaultTestLoader.loadTestsFromTestCase(test_class).run(result)
        return result

    def test_a_set_up_that_fails_after_the_start_leaves_nothing_running(self):
        pages = os.path.join(os.environ["TAMVO_E2E_PAGES"], "harness")
        started = []

        def start_then_fail(holder):
            started.extend([holder.start_program(800, 600), holder.display])
            raise RuntimeError("a later step of the set-up fails")

        class PerTest(e2e.ProgramTest):
            PAGES = pages

            def setUp(self):
                super().setUp()
                start_then_fail(self)

            def test_never_runs(self):
                pass

        class PerClass(e2e.ProgramClassTest):
            PAGES = pages

            @classmethod
            def setUpClass(cls):
                super().setUpClass()
                start_then_fail(cls)

            def test_never_runs(self):
                pass

        for test_class in (PerTest, PerClass):
            with self.subTest(base=test_class.__bases__[0].__name__):
                started.clear()
                result = self.run_class(test_class)
                self.assertEqual([str(e[1]).splitlines()[-1] for e in result.errors],
                                 ["RuntimeError: a later step of the set-up fails"])
                program, display = started
                self.assertFalse(_alive(program.proc), "the program runs on")
                self.assertFalse(_alive(display.xvfb), "the X server runs on")
                e2e.Site(pages).close()  # port 443 is free again


if __name__ == "__main__":
    e2e.run_tests()
