"""A private mDNS network for tests: two hosts joined by a veth pair.

The test's own network namespace (the harness's sandbox) is the machine that
runs the program; a second namespace is the printer's host. Each host gets its
own system D-Bus and its own avahi-daemon, both bound to its end of the veth
pair, so services announced on the printer's host reach the program's daemon
by real multicast and nothing reaches the machine's own network or daemons.
In both namespaces a private /run hides the machine's /run/dbus and
/run/avahi-daemon, so the daemons and their clients (the program's dns-sd,
CUPS's dnssd backend) find the private bus where they always look.

Every process started here dies with the test process (PR_SET_PDEATHSIG),
also when the test is killed before its clean-ups run.
"""

import ctypes
import itertools
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import tamvo_e2e as e2e

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1

PROGRAM_ADDRESS = "10.254.1.1"
PRINTER_ADDRESS = "10.254.1.2"
_PREFIX = 24
_networks = itertools.count()  # each network's veth pair gets names of its own

_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""

# One address family, so that a service resolves to an address of that family: IPv4 (the
# addresses above), or IPv6, where a veth end has only its link-local address.
_AVAHI_CONFIG = """[server]
host-name={host_name}
domain-name=local
use-ipv4={ipv4}
use-ipv6={ipv6}
allow-interfaces={link}
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
disable-publishing={disable_publishing}
publish-addresses=yes
publish-hinfo=no
publish-workstation=no
publish-domain=no
publish-aaaa-on-ipv4=no
publish-a-on-ipv6=no
[reflector]
enable-reflector=no
"""

# A TCP listener that accepts every connection and closes it at once.
_LISTENER = """
import socket, sys
family = socket.AF_INET6 if ":" in sys.argv[1] else socket.AF_INET
server = socket.create_server((sys.argv[1], int(sys.argv[2])), family=family)
print("listening", flush=True)
while True:
    server.accept()[0].close()
"""


def _die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)


def _wait_for_output(proc, log, text, timeout, what):
    """Waits until the process's output file holds `text`; fails with the output so far."""
    def found():
        with open(log, "rb") as f:
            return text.encode() in f.read()
    deadline = time.monotonic() + timeout
    while not found():
        if proc.poll() is not None or time.monotonic() >= deadline:
            with open(log, "rb") as f:
                output = f.read().decode(errors="replace")
            raise AssertionError(f"{what} did not start: {output!r}")
        time.sleep(0.02)


def _environment():
    env = dict(os.environ)
    env.pop("DBUS_SYSTEM_BUS_ADDRESS", None)
    return env


class _Host:
    """One host of the network: a namespace (entered through `prefix`), its bus and its avahi-daemon."""

    def __init__(self, workdir, name, prefix, link, address, ipv6, publishes):
        self.name, self.prefix, self.link = name, prefix, link
        # Where a listener of this host listens: its IPv4 address, or every IPv6 address.
        self.address = "::" if ipv6 else address
        self.procs = []
        self.private_run = False
        self.workdir = os.path.join(workdir, name)
        os.makedirs(self.workdir)
        try:
            self.run("ip", "link", "set", "lo", "up")
            if ipv6:
                # The link-local address is usable at once, not after duplicate address detection.
                self.run("sysctl", "-q", "-w", f"net.ipv6.conf.{link}.accept_dad=0")
            self.run("ip", "link", "set", link, "multicast", "on", "up")
            self.run("ip", "addr", "add", f"{address}/{_PREFIX}", "dev", link)
            self.run("mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs", "/run")
            self.private_run = True
            self.run("mkdir", "-p", "/run/dbus", "/run/avahi-daemon", "/run/lock")
            self.run("chmod", "1777", "/run/lock")
            self.run("ln", "-s", "/dev/shm", "/run/shm")
            bus_config = self._write("bus.conf", _BUS_CONFIG)
            self.start_until("unix:path=/run/dbus/system_bus_socket", 10, "dbus-daemon",
                             "--config-file=" + bus_config, "--nofork", "--print-address")
            avahi_config = self._write("avahi-daemon.conf", _AVAHI_CONFIG.format(
                host_name=f"tamvo-{name}", link=link, ipv4="no" if ipv6 else "yes",
                ipv6="yes" if ipv6 else "no", disable_publishing="no" if publishes else "yes"))
            self.start_until("Server startup complete", 15, "avahi-daemon", "-f", avahi_config,
                             "--no-drop-root", "--no-chroot", "--no-rlimits", "--no-proc-title")
        except BaseException:
            self.stop()
            raise

    def _write(self, name, text):
        path = os.path.join(self.workdir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def run(self, *args):
        r = subprocess.run([*self.prefix, *args], capture_output=True, text=True, env=_environment())
        if r.returncode != 0:
            raise AssertionError(f"{' '.join(args)} on {self.name} failed: {r.stderr.strip()}")
        return r.stdout

    def start_until(self, text, timeout, *args):
        """Starts a process in this host and waits until its output holds `text`."""
        log = os.path.join(self.workdir, f"{os.path.basename(args[0])}-{len(self.procs)}.log")
        with open(log, "wb") as out:
            proc = subprocess.Popen([*self.prefix, *args], stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, env=_environment(),
                                    preexec_fn=_die_with_parent)
        self.procs.append(proc)
        _wait_for_output(proc, log, text, timeout, f"{args[0]} on {self.name}")
        return proc

    def stop(self):
        for proc in reversed(self.procs):
            _stop(proc)
        self.procs = []
        if self.private_run and not self.prefix:
            subprocess.run(["umount", "-l", "/run"], capture_output=True)
        self.private_run = False


class Publication:
    """A service announced with avahi-publish on the printer's host, until `withdraw()`."""

    def __init__(self, host, instance, service_type, port, txt):
        self.proc = host.start_until("Established under name", 15, "avahi-publish", "-s", instance,
                                     service_type, str(port), *txt)

    def withdraw(self):
        _stop(self.proc)


class Listener:
    """A TCP listener on the printer's host that accepts and closes every connection, until `close()`."""

    def __init__(self, host, port):
        self.proc = host.start_until("listening", 10, sys.executable, "-c", _LISTENER, host.address,
                                     str(port))

    def close(self):
        _stop(self.proc)


class MdnsNetwork:
    """The two hosts, speaking mDNS over IPv4, or over IPv6 with link-local addresses only.
    Must run inside the harness's sandbox: it mounts over /run there."""

    def __init__(self, ipv6=False):
        if os.environ.get("TAMVO_E2E_SANDBOX") != "1":
            raise RuntimeError("the mDNS network runs inside the test sandbox only")
        self.workdir = tempfile.mkdtemp(prefix="tamvo-mdns-")
        self.hosts = []
        # The printer's host: a process that holds a new network and mount namespace.
        self.holder = subprocess.Popen(["unshare", "--net", "--mount", "--propagation", "private",
                                        "sleep", "infinity"], preexec_fn=_die_with_parent)
        try:
            own = os.readlink("/proc/self/ns/net")
            e2e.wait_until(lambda: os.readlink(f"/proc/{self.holder.pid}/ns/net") != own, 10,
                           what="the printer's namespace")
            number = next(_networks)
            links = (f"mdns{number}a", f"mdns{number}b")  # the program's end, the printer's end
            subprocess.run(["ip", "link", "add", links[0], "type", "veth", "peer", "name", links[1],
                            "netns", str(self.holder.pid)], check=True, capture_output=True)
            self.hosts.append(_Host(self.workdir, "program", [], links[0], PROGRAM_ADDRESS,
                                    ipv6, publishes=False))
            self.printer = _Host(self.workdir, "printer",
                                 ["nsenter", "-t", str(self.holder.pid), "--net", "--mount"],
                                 links[1], PRINTER_ADDRESS, ipv6, publishes=True)
            self.hosts.append(self.printer)
            # The program and its tools look for the system bus where it always is.
            os.environ.pop("DBUS_SYSTEM_BUS_ADDRESS", None)
        except BaseException:
            self.close()
            raise

    def publish(self, instance, service_type, port, txt=()):
        return Publication(self.printer, instance, service_type, port, txt)

    def listen(self, port):
        return Listener(self.printer, port)

    def close(self):
        for host in reversed(self.hosts):
            host.stop()
        self.hosts = []
        _stop(self.holder)
        shutil.rmtree(self.workdir, ignore_errors=True)
