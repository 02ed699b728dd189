"""Threads of printer discovery with printers that cannot be reached: 50
network printers whose host names a name server that never answers, and 50
Bonjour printers without an avahi-daemon. The name server is a silent UDP
listener on loopback, named in a private /etc/resolv.conf of the test's own
mount namespace; nothing leaves the machine."""

import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

import tamvo_e2e as e2e

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_calls import PrintingPageTest, payload_of  # noqa: E402

NAME_SERVER = "127.0.0.77"
PRINTERS = 50
THREAD_BOUND = 32
SAMPLE_SECONDS = 60


class SilentNameServer:
    """Takes every query on port 53 and answers none."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((NAME_SERVER, 53))
        self.queries = 0
        threading.Thread(target=self._drop, daemon=True).start()

    def _drop(self):
        while True:
            try:
                self.sock.recvfrom(4096)
            except OSError:
                return
            self.queries += 1

    def close(self):
        self.sock.close()


def private_resolver(test_class):
    folder = tempfile.mkdtemp(prefix="tamvo-resolv-")
    path = os.path.join(folder, "resolv.conf")
    with open(path, "w") as f:
        f.write(f"nameserver {NAME_SERVER}\n")
    subprocess.run(["mount", "--bind", path, "/etc/resolv.conf"], check=True)
    test_class.addClassCleanup(subprocess.run, ["umount", "/etc/resolv.conf"])


def thread_names(pid):
    names = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        names[name] = names.get(name, 0) + 1
    return names


def thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


class UnreachablePrinters(PrintingPageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        private_resolver(cls)
        cls.dns = SilentNameServer()
        cls.addClassCleanup(cls.dns.close)
        cls.start_cups("Front Desk")
        for i in range(PRINTERS):
            cls.cups.add_queue(f"net_{i:02d}", f"socket://printer-{i:02d}.silent.test:9100")
            cls.cups.add_queue(f"bonjour_{i:02d}", f"dnssd://Printer%20{i:02d}._ipp._tcp.local./?uuid=0000-{i:02d}")
        cls.open_page(cls.cups.env)

    def test_threads_stay_bounded_over_a_minute_of_passes(self):
        pid = self.program.proc.pid
        idle = thread_names(pid)
        samples = []
        busiest = {}
        calls = []
        deadline = time.monotonic() + SAMPLE_SECONDS
        while time.monotonic() < deadline:
            names = thread_names(pid)
            samples.append(sum(names.values()))
            if samples[-1] == max(samples):
                busiest = names
            if len(samples) % 20 == 0:
                calls.append(self.calls.send("printers", {}))
            time.sleep(0.25)
        print(f"threads at first {sum(idle.values())}, at most {max(samples)}: {busiest}", file=sys.stderr)
        self.assertGreater(self.dns.queries, 0, "the name server was never asked")
        self.assertLess(max(samples), THREAD_BOUND, f"at first {idle}, at most {busiest}, samples {samples}")
        for call in calls:
            answer = self.calls.wait(call, timeout=60)
            self.assertTrue(answer["ok"], answer)
            listed = {p["id"]: p["status"] for p in payload_of({"payload": answer["value"]})}
            self.assertEqual(listed["Front Desk"], "ready")
            self.assertEqual(listed["net_07"], "offline")
            self.assertEqual(listed["bonjour_07"], "offline")
            self.assertEqual(len(listed), 2 * PRINTERS + 1)
        self.assertTrue(self.program.running(), self.program.stderr())


if __name__ == "__main__":
    e2e.run_tests()
