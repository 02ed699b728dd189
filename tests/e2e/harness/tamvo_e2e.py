"""End-to-end harness: the real program in a real X server against a real HTTPS site.

A test script calls `run_tests()` at the bottom. The script first re-executes
itself inside a private mount and network namespace, where the loopback
interface is up, a private /etc/hosts maps the test hosts to 127.0.0.1 and
port 443 is free. Nothing a test starts (X server, HTTPS site, program) can
collide with another test or reach beyond the machine.
"""

import argparse
import atexit
import http.server
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

SANDBOX_MARK = "TAMVO_E2E_SANDBOX"

# Every host name a test page may use. All of them are this machine.
TEST_HOSTS = [
    "web.morlo.test",
    "morlo.test",
    "app.morlo.test",
    "deep.sub.morlo.test",
    "tamvo.test",
    "www.tamvo.test",
    "foreign.example.test",
    "other.example.test",
    "signin.quelto.com",
    "auth.quelto.com",
    "account.quelto.de",
    "www.quelto.co.uk",
]

BUILD_DIR = None  # set by run_tests()


def build_dir():
    return BUILD_DIR


def wait_until(predicate, timeout=10.0, interval=0.05, what="condition"):
    """Polls `predicate` until it returns a true value; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


# --------------------------------------------------------------------------
# The sandbox


def _enter_sandbox():
    """Re-executes this script inside a private mount and network namespace."""
    if os.environ.get(SANDBOX_MARK) == "1":
        return
    env = dict(os.environ)
    env[SANDBOX_MARK] = "1"
    argv = ["unshare", "--mount", "--net", "--propagation", "private", sys.executable] + sys.argv
    completed = subprocess.run(argv, env=env)
    sys.exit(completed.returncode)


def _prepare_sandbox(workdir):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # Name look-ups with AI_ADDRCONFIG (GLib's resolver, so WebKit's) answer
    # IPv4 names only while some non-loopback IPv4 address exists. This one
    # lives in the private namespace only; nothing ever connects to it.
    subprocess.run(["ip", "addr", "add", "10.254.0.1/32", "dev", "lo"], check=True)
    hosts = os.path.join(workdir, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost ip6-localhost\n")
        for host in TEST_HOSTS:
            f.write(f"127.0.0.1 {host}\n")
    subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)


# --------------------------------------------------------------------------
# X server


class Display:
    """An Xvfb server on a free display number, optionally with openbox."""

    def __init__(self, width=1920, height=1080, wm=False):
        self.width, self.height = width, height
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as r:
            while not number.endswith(b"\n"):
                chunk = r.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.xvfb.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        self.env = {"DISPLAY": self.name}
        self.wm = None
        if wm:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.child_env(),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # openbox owns the WM selection once it is ready.
            wait_until(lambda: b"_NET_SUPPORTING_WM_CHECK" in self._root_props(), 10, what="openbox")

    def child_env(self, extra=None):
        env = dict(os.environ)
        env.update(self.env)
        if extra:
            env.update(extra)
        return env

    def _root_props(self):
        r = subprocess.run(["xprop", "-root"], env=self.child_env(), capture_output=True)
        return r.stdout

    def xdotool(self, *args, check=True):
        r = subprocess.run(["xdotool", *args], env=self.child_env(), capture_output=True, text=True)
        if check and r.returncode != 0:
            raise AssertionError(f"xdotool {' '.join(args)} failed: {r.stderr.strip()}")
        return r.stdout.strip()

    def find_windows(self, name):
        out = self.xdotool("search", "--onlyvisible", "--name", name, check=False)
        return [w for w in out.split() if w]

    def geometry(self, window):
        """(x, y, width, height) of a window, as xdotool reports it."""
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def window_state(self, window):
        """The _NET_WM_STATE atoms of a window, as a set of texts."""
        r = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], env=self.child_env(),
                           capture_output=True, text=True)
        if "=" not in r.stdout:
            return set()
        return {s.strip() for s in r.stdout.split("=", 1)[1].split(",") if s.strip()}

    def active_window(self):
        return self.xdotool("getactivewindow", check=False)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.child_env(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def close(self):
        for proc in (self.wm, self.xvfb):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()


# --------------------------------------------------------------------------
# HTTPS site


class Site:
    """HTTPS on 127.0.0.1:443 with the test certificate, serving fixture pages.

    Files come from `pages_dir/<host>/<path>`, else `pages_dir/default/<path>`;
    a path ending in "/" serves its index.html. Pages report what they saw
    with `POST /__report` and a JSON body. Extra routes can be added with
    `site.route(path, handler)` where handler(request) returns (status, type, body).
    Every answer carries `Cache-Control: no-store` but those for the paths in
    `site.cacheable` (a set of request paths without the query): those the web
    view may keep, in its back/forward cache too.
    """

    def __init__(self, pages_dir, port=443):
        self.pages_dir = pages_dir
        self.reports = []
        self.requests = []
        self.routes = {}
        self.cacheable = set()
        self._cv = threading.Condition()
        tls = os.path.join(build_dir(), "test-tls")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(tls, "server.pem"), os.path.join(tls, "server.key"))
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _record(self):
                host = (self.headers.get("Host") or "").split(":")[0]
                with site._cv:
                    site.requests.append({"method": self.command, "host": host, "path": self.path,
                                          "user_agent": self.headers.get("User-Agent", "")})
                    site._cv.notify_all()
                return host

            def _send(self, status, ctype, body):
                if isinstance(body, str):
                    body = body.encode()
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                if urllib.parse.urlsplit(self.path).path not in site.cacheable:
                    self.send_header("Cache-Control", "no-store")
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                self.wfile.write(body)

            def do_OPTIONS(self):
                self._record()
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.send_header("Access-Control-Allow-Methods", "GET, POST")
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_POST(self):
                host = self._record()
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                path = urllib.parse.urlsplit(self.path).path
                if path == "/__report":
                    try:
                        report = json.loads(body or b"null")
                    except ValueError:
                        report = {"unparsed": body.decode(errors="replace")}
                    with site._cv:
                        site.reports.append({"host": host, "report": report})
                        site._cv.notify_all()
                    self._send(200, "application/json", "{}")
                    return
                self._route(path, body)

            def do_GET(self):
                host = self._record()
                path = urllib.parse.urlsplit(self.path).path
                if path in site.routes:
                    self._route(path, b"")
                    return
                rel = urllib.parse.unquote(path).lstrip("/")
                if rel == "" or rel.endswith("/"):
                    rel += "index.html"
                for base in (host, "default"):
                    root = os.path.realpath(os.path.join(site.pages_dir, base))
                    full = os.path.realpath(os.path.join(root, rel))
                    if full.startswith(root + os.sep) and os.path.isfile(full):
                        with open(full, "rb") as f:
                            data = f.read()
                        self._send(200, _content_type(full), data)
                        return
                self._send(404, "text/plain", "not found")

            def _route(self, path, body):
                handler = site.routes.get(path)
                if not handler:
                    self._send(404, "text/plain", "not found")
                    return
                status, ctype, payload = handler({"path": self.path, "body": body, "headers": self.headers})
                self._send(status, ctype, payload)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def route(self, path, handler):
        self.routes[path] = handler

    def wait_report(self, predicate=lambda r: True, timeout=20.0):
        """The first report (its JSON body) for which predicate is true."""
        deadline = time.monotonic() + timeout
        with self._cv:
            while True:
                for entry in self.reports:
                    if predicate(entry["report"]):
                        return entry["report"]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no matching report within {timeout}s; got {self.reports!r}")
                self._cv.wait(left)

    def wait_request(self, predicate, timeout=20.0):
        deadline = time.monotonic() + timeout
        with self._cv:
            while True:
                for r in self.requests:
                    if predicate(r):
                        return r
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no matching request within {timeout}s; got {self.requests!r}")
                self._cv.wait(left)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def _content_type(path):
    if path.endswith(".html"):
        return "text/html; charset=utf-8"
    if path.endswith(".js"):
        return "text/javascript; charset=utf-8"
    if path.endswith(".json"):
        return "application/json"
    if path.endswith(".css"):
        return "text/css"
    return "application/octet-stream"


# --------------------------------------------------------------------------
# The program


NOBODY = 65534  # the user and group that ProgramAsNobody runs the program as

_PRINT_SYSTEM = None  # the socket of the scheduler that _print_system() started


def _print_system():
    """A CUPS scheduler without queues (tests/cups/cups-scheduler.sh), started once per test
    script and stopped at its end: a program whose test names no print system of its own
    (CUPS_SERVER) still has one that answers, so that its printer list is empty, not
    unavailable."""
    global _PRINT_SYSTEM
    if _PRINT_SYSTEM is None:
        root = tempfile.mkdtemp(prefix="tamvo-cups-")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cups", "cups-scheduler.sh")
        subprocess.run(["sh", script, "start", root], check=True, capture_output=True)

        def stop():
            subprocess.run(["sh", script, "stop", root], capture_output=True)
            shutil.rmtree(root, ignore_errors=True)
        atexit.register(stop)
        _PRINT_SYSTEM = os.path.join(root, "cups.sock")
    return _PRINT_SYSTEM


def as_user(user, command):
    """`command` run as `user` (its group of the same number, no supplementary groups), through setpriv."""
    return [shutil.which("setpriv"), f"--reuid={user}", f"--regid={user}", "--clear-groups", "--", *command]


class Program:
    """The program under test, started on a display with a private home; given `user`, as that
    user (who then owns the home). Unless `env` names a print system of its own in CUPS_SERVER,
    it gets the script's scheduler without queues."""

    def __init__(self, display, env=None, args=(), executable=None, user=None):
        self.home = tempfile.mkdtemp(prefix="tamvo-home-")
        if user is not None:
            os.chown(self.home, user, user)
        self.stdout_path = os.path.join(self.home, "stdout.log")
        self.stderr_path = os.path.join(self.home, "stderr.log")
        extra = {
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.home,
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        }
        if env:
            extra.update(env)
        if "CUPS_SERVER" not in extra:
            extra["CUPS_SERVER"] = _print_system()
        exe = executable or os.path.join(build_dir(), "bin", "tamvo")
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        command = [exe, *args] if user is None else as_user(user, [exe, *args])
        self.proc = subprocess.Popen(command, env=display.child_env(extra), stdout=self._out,
                                     stderr=self._err, stdin=subprocess.DEVNULL, start_new_session=True)

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode(errors="replace")

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)
        self._out.close()
        self._err.close()
        shutil.rmtree(self.home, ignore_errors=True)


class ProgramAsNobody(Program):
    """The program as user nobody, wherever the checkout lies.

    A checkout may lie below a folder that only its owner may enter (a home folder such as
    /root, or one that `mktemp -d` made), where user nobody reaches none of the build. So the
    program runs from a copy of what it needs, its bin folder's program, web extension and
    helper tools, in a new folder under /tmp that every user may read and enter; it runs as
    nobody with a private home that nobody owns. Use it as `Program`:

        program = e2e.ProgramAsNobody(display, env={...})
        program.as_nobody("prlimit", "--pid", str(program.proc.pid), "--nproc=1:")

    `prepare(bin_folder)`, when given, is called with the copy's bin folder before the program
    starts (to take something away from it, for one). `stop()` also removes the copy.
    """

    PARTS = ("tamvo", "web-extension", "helpers")

    def __init__(self, display, env=None, args=(), prepare=None):
        self.copy = tempfile.mkdtemp(prefix="tamvo-as-nobody-", dir="/tmp")
        os.chmod(self.copy, 0o755)
        self.bin = os.path.join(self.copy, "bin")
        os.mkdir(self.bin, 0o755)
        source = os.path.join(build_dir(), "bin")
        for part in self.PARTS:
            if os.path.isdir(os.path.join(source, part)):
                shutil.copytree(os.path.join(source, part), os.path.join(self.bin, part), symlinks=True)
            else:
                shutil.copy2(os.path.join(source, part), os.path.join(self.bin, part))
        if prepare:
            prepare(self.bin)
        super().__init__(display, env=env, args=args, executable=os.path.join(self.bin, "tamvo"), user=NOBODY)

    def as_nobody(self, *command):
        """Runs `command` as nobody, to its end; returns its standard output, stripped."""
        return subprocess.run(as_user(NOBODY, command), check=True, capture_output=True, text=True).stdout.strip()

    def stop(self):
        super().stop()
        shutil.rmtree(self.copy, ignore_errors=True)


def artefact_path(name):
    """A path in the build folder's e2e artefact folder (kept after the run)."""
    folder = os.path.join(build_dir(), "e2e-artefacts")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --------------------------------------------------------------------------


def run_tests():
    """Parses --build, enters the sandbox and runs the script's unittest cases."""
    global BUILD_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    args, rest = parser.parse_known_args()
    BUILD_DIR = os.path.abspath(args.build)
    _enter_sandbox()
    workdir = tempfile.mkdtemp(prefix="tamvo-e2e-")
    try:
        _prepare_sandbox(workdir)
        program = unittest.main(module="__main__", argv=[sys.argv[0], *rest], exit=False, verbosity=2)
        ok = program.result.wasSuccessful()
        ran = program.result.testsRun
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    sys.exit(0 if ok and ran > 0 else 1)


class OpenerLog:
    """The file in which the test build's link opener writes each address that it is handed, one a
    line (TAMVO_TEST_OPENER_LOG, in `env`), in a folder of its own; given `owner`, that user owns
    the folder (so that a program run as that user may write the file). `remove()` removes it."""

    def __init__(self, owner=None):
        self.folder = tempfile.mkdtemp(prefix="tamvo-opener-")
        if owner is not None:
            os.chown(self.folder, owner, owner)
        self.path = os.path.join(self.folder, "opened.log")
        self.env = {"TAMVO_TEST_OPENER_LOG": self.path}

    def opened(self):
        """The addresses handed to the opener so far, in turn."""
        if not os.path.exists(self.path):
            return []
        with open(self.path) as f:
            return f.read().splitlines()

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


# What ProgramTest and ProgramClassTest share. `holder` is the test (or its class) that keeps
# site, display and program; `add_cleanup` registers what ends them, in reverse, also when a
# later step of the set-up fails.


def _serve(holder, add_cleanup):
    holder.site = Site(holder.PAGES)
    add_cleanup(holder.site.close)
    holder.display = None
    holder.program = None


def _start_program(holder, add_cleanup, width, height, wm, nobody, options):
    holder.display = Display(width, height, wm=wm)
    add_cleanup(holder.display.close)
    holder.program = (ProgramAsNobody if nobody else Program)(holder.display, **options)
    add_cleanup(holder.program.stop)
    return holder.program


def _report(holder, predicate, timeout):
    try:
        return holder.site.wait_report(predicate, timeout)
    except AssertionError as e:
        requests = [(r["host"], r["path"]) for r in holder.site.requests]
        stderr = holder.program.stderr() if holder.program else "(the program was not started)"
        raise AssertionError(f"{e}\nrequests: {requests}\nprogram stderr:\n{stderr}") from None


class ProgramTest(unittest.TestCase):
    """A test of the program on its own display against the site, which serves PAGES (set by the
    subclass, the site's folder). Each test gets a fresh site in setUp; `start_program` starts a
    display and the program on it; all of them end after the test, whatever happened."""

    PAGES = None

    def setUp(self):
        _serve(self, self.addCleanup)

    def start_program(self, width=1920, height=1080, wm=False, nobody=False, **options):
        """Starts a display of that size (with openbox, given `wm`) and the program on it, as
        `Program(display, **options)`, or as `ProgramAsNobody` given `nobody`; returns the program."""
        return _start_program(self, self.addCleanup, width, height, wm, nobody, options)

    def start_shown(self, width=1920, height=1080, wm=False, **options):
        """Starts the program (as `start_program`) and waits until its window shows and its page
        reported that it loaded ({"loaded": true}); returns the windows named "tamvo"."""
        self.start_program(width, height, wm, **options)
        windows = wait_until(lambda: self.display.find_windows("tamvo"), 30, what="the window")
        self.site.wait_report(lambda r: r.get("loaded"), 30)
        return windows

    def click(self, x, y, title="tamvo"):
        """Clicks the window named `title` at x, y."""
        window = wait_until(lambda: self.display.find_windows(title), 60, what="the window")[0]
        left, top, _, _ = self.display.geometry(window)
        self.display.xdotool("mousemove", "--sync", str(left + x), str(top + y))
        self.display.xdotool("click", "1")

    def report(self, predicate, timeout=60):
        """The first report that matches; on a time-out the error names the requests and the program's stderr."""
        return _report(self, predicate, timeout)


class ProgramClassTest(unittest.TestCase):
    """As ProgramTest, for a class whose tests share one site, display and program: the site starts
    in setUpClass (a subclass's own setUpClass calls this one first) and `start_program`, a class
    method, starts the rest; all of them end after the class's last test."""

    PAGES = None

    @classmethod
    def setUpClass(cls):
        _serve(cls, cls.addClassCleanup)

    @classmethod
    def start_program(cls, width=1920, height=1080, wm=False, nobody=False, **options):
        """As `ProgramTest.start_program`, for the whole class."""
        return _start_program(cls, cls.addClassCleanup, width, height, wm, nobody, options)

    @classmethod
    def report(cls, predicate, timeout=60):
        """As `ProgramTest.report`."""
        return _report(cls, predicate, timeout)


class ScenarioTest(ProgramTest):
    """A test whose web-app page asks GET /scenario which scenario to run, one per load
    ("idle" once none is left), and reports what it saw. Subclasses set PAGES, the site's folder."""

    def start(self, *scenarios, wm=False):
        """Starts the program; its page runs the scenarios in turn, one per load, then idles."""
        self.scenarios = list(scenarios)

        def next_scenario(_request):
            name = self.scenarios.pop(0) if self.scenarios else "idle"
            return 200, "application/json", '{"name": "%s"}' % name

        self.site.route("/scenario", next_scenario)
        self.start_program(wm=wm)
