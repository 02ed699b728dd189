"""Bonjour printers end to end: a printer announced with avahi-publish on a
host of its own, reached over a private mDNS network (see mdns_network.py).
CUPS's own dnssd backend finds it and gives the device URI of its queue; the
page's printer list resolves it through the dns-sd stand-in beside the
program and the real avahi-daemon, and tries the TCP listener behind it."""

import os
import sys
import threading
import time
import urllib.parse

import tamvo_e2e as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "printing"))
import cups_scheduler  # noqa: E402
import mdns_network  # noqa: E402
from page_calls import PrintingPageTest  # noqa: E402

INSTANCE = "Büro Drucker"  # a blank and a letter outside ASCII
SERVICE_TYPE = "_ipp._tcp"
PORT = 631
TXT = ("txtvers=1", "rp=ipp/print", "ty=Tamvo Test Printer", "UUID=6f1c1a52-2b1e-4c3a-9d51-0b6f3c2a7e10")
# The probe kills dns-sd after 1.2 s; left alone, Avahi's resolver would give up after 5 s.
DNS_SD_LIFETIME_BOUND = 4.0


class DnsSdWatch:
    """Every dns-sd process that the program starts: its executable and how long it was seen.
    A process is its pid and its start time, since pids come round again on a busy machine."""

    def __init__(self, parent_pid):
        self.parent = str(parent_pid)
        self.seen = {}  # (pid, start time) -> {"exe", "first", "last", "zombie"}
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _children(self):
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            state, ppid, start = fields[0], fields[1], fields[19]
            if ppid == self.parent and comm == "dns-sd":
                yield (int(pid), start), state

    def _watch(self):
        while self.running:
            now = time.monotonic()
            for key, state in self._children():
                with self.lock:
                    entry = self.seen.setdefault(key, {"exe": None, "first": now})
                    entry["last"] = now
                    entry["zombie"] = state == "Z"
                    if entry["exe"] is None:
                        try:
                            entry["exe"] = os.readlink(f"/proc/{key[0]}/exe")
                        except OSError:
                            pass
            time.sleep(0.02)

    def live(self):
        with self.lock:
            return {key for key, e in self.seen.items() if time.monotonic() - e["last"] < 0.2}

    def snapshot(self):
        with self.lock:
            return {key: dict(e) for key, e in self.seen.items()}

    def stop(self):
        self.running = False
        self.thread.join(5)


class BonjourTest(PrintingPageTest):
    """Over IPv4: dns-sd gives the printer host's address."""

    IPV6 = False

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.net = mdns_network.MdnsNetwork(ipv6=cls.IPV6)
        cls.addClassCleanup(cls.net.close)
        cls.publication = cls.net.publish(INSTANCE, SERVICE_TYPE, PORT, TXT)
        cls.listener = cls.net.listen(PORT)
        cls.cups = cups_scheduler.CupsScheduler()
        cls.addClassCleanup(cls.cups.stop)
        cls.device_uri = e2e.wait_until(cls.found_by_cups, 30, what="CUPS's dnssd backend to find the printer")
        cls.cups.add_queue("buero", cls.device_uri, description=INSTANCE)
        cls.open_page(cls.cups.env, 1024, 768)
        cls.dns_sd = DnsSdWatch(cls.program.proc.pid)
        cls.addClassCleanup(cls.dns_sd.stop)

    @classmethod
    def found_by_cups(cls):
        """The device URI that "lpinfo -v" lists for the instance, as CUPS writes it."""
        for line in cls.cups.run("lpinfo", "--include-schemes", "dnssd", "-v").splitlines():
            uri = line.split()[1] if len(line.split()) > 1 else ""
            name = urllib.parse.unquote(uri.removeprefix("dnssd://").split("._", 1)[0])
            if uri.startswith("dnssd://") and name == INSTANCE:
                return uri
        return None

    def setUp(self):
        # Each test starts with the printer announced and its listener up.
        if self.publication.proc.poll() is not None:
            type(self).publication = self.net.publish(INSTANCE, SERVICE_TYPE, PORT, TXT)
        if self.listener.proc.poll() is not None:
            type(self).listener = self.net.listen(PORT)
        self.ready = self.wait_for_status("ready")

    def printer(self):
        return next(p for p in self.calls.printers() if p["id"] == INSTANCE)

    def wait_for_status(self, status, timeout=20):
        """The printer's record once its status is `status` (caches on either host may lag a moment)."""
        records = []

        def reached():
            records.append(self.printer())
            return records[-1]["status"] == status and records[-1]

        try:
            return e2e.wait_until(reached, timeout, interval=0, what=f"status {status!r}")
        except AssertionError:
            raise AssertionError(f"never {status!r}: {records[-3:]!r}\n{self.program.stderr()}") from None

    def assert_no_dns_sd_left(self):
        """Every dns-sd the program started so far ends, killed and reaped at the probe's deadline."""
        started = set(self.dns_sd.snapshot())
        e2e.wait_until(lambda: not (started & self.dns_sd.live()), 10, what="the dns-sd processes to end")
        seen = self.dns_sd.snapshot()
        self.assertTrue(seen, "no dns-sd was started")
        for key in started:
            entry = seen[key]
            self.assertLess(entry["last"] - entry["first"], DNS_SD_LIFETIME_BOUND, (key, entry))

    def test_a_device_uri_as_cups_writes_it(self):
        self.assertEqual(self.device_uri,
                         "dnssd://B%C3%BCro%20Drucker._ipp._tcp.local/?uuid=6f1c1a52-2b1e-4c3a-9d51-0b6f3c2a7e10")

    def test_listed_ready_while_the_listener_answers(self):
        self.assertEqual(self.ready, {"id": INSTANCE, "name": INSTANCE, "default": False,
                                      "status": "ready", "connection": "network"})
        helper = os.path.realpath(os.path.join(e2e.build_dir(), "bin", "helpers", "dns-sd"))
        # Each printer list starts one; they are short-lived while the printer answers.
        exes = e2e.wait_until(lambda: {e["exe"] for e in self.dns_sd.snapshot().values() if e["exe"]}, 20,
                              what="a dns-sd started by the program")
        self.assertEqual(exes, {helper})

    def test_offline_once_the_listener_is_gone(self):
        self.listener.close()
        record = self.wait_for_status("offline")
        self.assertEqual(record["connection"], "network")
        self.assert_no_dns_sd_left()

    def test_offline_once_the_service_is_withdrawn(self):
        self.publication.withdraw()
        record = self.wait_for_status("offline")
        self.assertEqual(record["connection"], "network")
        # Offline from now on, while the listener still answers.
        self.assertEqual(self.printer()["status"], "offline")
        self.assert_no_dns_sd_left()


class BonjourLinkLocalTest(BonjourTest):
    """Over IPv6 with link-local addresses only: dns-sd gives the address with its interface."""

    IPV6 = True


if __name__ == "__main__":
    e2e.run_tests()
