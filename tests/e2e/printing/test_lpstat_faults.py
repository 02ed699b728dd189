"""The printer list when one lpstat run fails, and when lpstat hangs for good,
on a real CUPS scheduler with a stand-in lpstat in front of the real one. A
failed run makes no list and no event; a hung run is killed at its deadline,
leaves nothing behind, and the calls and the watcher go on."""

import os
import shutil
import sys
import tempfile
import time

import tamvo_e2e as e2e

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_calls import PrintingPageTest, payload_of, printers_events_since, report_count  # noqa: E402

CAPTURE = "Front Desk"
TOOL_DEADLINE = 30  # seconds after which the program kills a tool run

# Runs the real lpstat, but: while the file "fail<args>" exists ("fail-v", "fail-l -p",
# "fail-d -r") that run prints nothing and fails as the real one does when its scheduler
# goes away; while "hang" exists, a run that starts never ends. Each run that hangs writes
# its pid to "hung".
SCRIPT = """#!/bin/sh
dir="{dir}"
if [ -e "$dir/hang" ]; then
  echo $$ >> "$dir/hung"
  exec sleep 100000
fi
if [ -e "$dir/fail$*" ]; then
  echo "lpstat: Scheduler is not running." >&2
  exit 1
fi
exec "{lpstat}" "$@"
"""


class FaultyLpstat:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tamvo-lpstat-faults-")
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        path = os.path.join(bin_dir, "lpstat")
        with open(path, "w") as f:
            f.write(SCRIPT.format(dir=self.dir, lpstat=shutil.which("lpstat")))
        os.chmod(path, 0o755)
        self.env = {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")}

    def flag(self, name, on=True):
        path = os.path.join(self.dir, name)
        if on:
            open(path, "w").close()
        elif os.path.exists(path):
            os.remove(path)

    def hung(self):
        try:
            with open(os.path.join(self.dir, "hung")) as f:
                return [int(line) for line in f.read().split()]
        except OSError:
            return []

    def stop(self):
        for pid in self.hung():
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.dir, ignore_errors=True)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return not f.read().split(") ")[1].startswith("Z")
    except OSError:
        return False


class LpstatFaults(PrintingPageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_cups(CAPTURE)
        cls.lpstat = FaultyLpstat()
        cls.addClassCleanup(cls.lpstat.stop)
        cls.open_page({**cls.cups.env, **cls.lpstat.env})

    def ids(self, value):
        return {p["id"] for p in payload_of({"payload": value})}

    def events_since(self, start):
        return printers_events_since(self.site, start)

    def report_count(self):
        return report_count(self.site)

    def test_one_failed_run_of_each_kind_is_no_list(self):
        answer = self.calls.call("printers", {})
        self.assertTrue(answer["ok"], answer)
        full = answer["value"]
        for run in ("-d -r", "-v", "-l -p"):
            with self.subTest(run=run):
                start = self.report_count()
                self.lpstat.flag("fail" + run)
                try:
                    answer = self.calls.call("printers", {})
                    self.assertEqual(answer.get("error"), "printers-unavailable", answer)
                    answer = self.calls.call("print_page", {"printer": CAPTURE})
                    self.assertEqual(answer.get("error"), "print-failed", answer)
                    time.sleep(4)  # a pass of the watcher at least
                finally:
                    self.lpstat.flag("fail" + run, False)
                self.assertEqual(self.events_since(start), [], "a failed listing was announced")
                answer = self.calls.call("printers", {})
                self.assertEqual(answer.get("value"), full, answer)

    def test_a_hung_lpstat_is_killed_and_the_watcher_announces_a_new_queue(self):
        self.lpstat.flag("hang")
        try:
            self.calls.send("printers", {})
            # The call's listing and the watcher's pass hang.
            e2e.wait_until(lambda: len(self.lpstat.hung()) >= 2, 60, what="two hung lpstat runs")
        finally:
            self.lpstat.flag("hang", False)
        hung = self.lpstat.hung()
        start = self.report_count()
        self.cups.add_queue("lab", self.cups.capture_uri, description="Lab Printer")

        def announced():
            return any("Lab Printer" in {p["id"] for p in payload} for payload in self.events_since(start))
        # Killed at the deadline; then the watcher's next pass or two sees the queue.
        e2e.wait_until(announced, TOOL_DEADLINE + 30, what="the new queue announced")
        self.assertEqual([pid for pid in hung if alive(pid)], [], "a hung run was left behind")
        answer = self.calls.call("printers", {}, timeout=TOOL_DEADLINE + 30)
        self.assertTrue(answer["ok"], answer)
        self.assertIn("Lab Printer", self.ids(answer["value"]))
        self.assertTrue(self.program.running(), self.program.stderr())


if __name__ == "__main__":
    e2e.run_tests()
