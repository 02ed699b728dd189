"""A private CUPS scheduler for the printing tests.

It runs from a temporary folder with its own configuration, spool and
socket, has no network listener and no printer discovery, and knows one
extra backend, "capture", which writes every job to the folder that the
device URI names ("capture:/abs/folder"): the document as job-<id>.data and
its options as job-<id>.args.
"""

import os
import shutil
import stat
import subprocess
import tempfile
import time

CUPS_LIB = "/usr/lib/cups"

CAPTURE_BACKEND = """#!/bin/sh
# With no arguments CUPS asks which devices the backend offers.
if [ $# -eq 0 ]; then
  echo 'direct capture "Unknown" "Capture to a folder"'
  exit 0
fi
folder="${DEVICE_URI#capture:}"
tmp="$folder/.job-$1.part"
if [ $# -ge 6 ]; then cat "$6" > "$tmp"; else cat > "$tmp"; fi
printf '%s\\n' "$5" > "$folder/job-$1.args"
mv "$tmp" "$folder/job-$1.data"
exit 0
"""


class CupsScheduler:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tamvo-cups-")
        # Filters run as the scheduler's unprivileged user: it must reach the spool.
        os.chmod(self.root, 0o755)
        for sub in ("spool", "cache", "log", "run", "serverbin/backend", "ppd"):
            os.makedirs(os.path.join(self.root, sub), exist_ok=True)
        serverbin = os.path.join(self.root, "serverbin")
        for sub in ("filter", "daemon", "cgi-bin", "driver", "monitor", "notifier"):
            if os.path.exists(os.path.join(CUPS_LIB, sub)):
                os.symlink(os.path.join(CUPS_LIB, sub), os.path.join(serverbin, sub))
        for backend in ("socket", "ipp", "lpd"):
            os.symlink(os.path.join(CUPS_LIB, "backend", backend), os.path.join(serverbin, "backend", backend))
        capture = os.path.join(serverbin, "backend", "capture")
        with open(capture, "w") as f:
            f.write(CAPTURE_BACKEND)
        # Owner-only: CUPS runs such a backend as root, which may write anywhere the test asks.
        os.chmod(capture, stat.S_IRWXU)
        self.socket = os.path.join(self.root, "run", "cups.sock")
        with open(os.path.join(self.root, "cupsd.conf"), "w") as f:
            f.write(f"""Listen {self.socket}
LogLevel warn
WebInterface No
Browsing No
DefaultShared No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
""")
        r = self.root
        with open(os.path.join(r, "cups-files.conf"), "w") as f:
            f.write(f"""ServerRoot {r}
ServerBin {r}/serverbin
DataDir /usr/share/cups
RequestRoot {r}/spool
CacheDir {r}/cache
StateDir {r}/run
TempDir {r}/spool
AccessLog {r}/log/access_log
ErrorLog {r}/log/error_log
PageLog {r}/log/page_log
Sandboxing relaxed
""")
        self.env = {"CUPS_SERVER": self.socket}
        self.proc = subprocess.Popen(
            ["/usr/sbin/cupsd", "-f", "-c", os.path.join(r, "cupsd.conf"), "-s", os.path.join(r, "cups-files.conf")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while self._run("lpstat", "-r", check=False).returncode != 0:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("cupsd did not start")
            time.sleep(0.05)

    def _run(self, *args, check=True):
        env = dict(os.environ)
        env.update(self.env)
        return subprocess.run(list(args), env=env, capture_output=True, text=True, check=check)

    def add_queue(self, name, uri, description=None, ppd=None):
        args = ["lpadmin", "-p", name, "-E", "-v", uri]
        if description is not None:
            args += ["-D", description]
        if ppd is not None:
            args += ["-m", ppd]
        self._run(*args)

    def capture_folder(self, name):
        """A fresh folder for a capture queue's jobs, and its device URI."""
        folder = os.path.join(self.root, "capture-" + name)
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o777)
        return folder, "capture:" + folder

    def lpstat(self, *args):
        return self._run("lpstat", *args).stdout

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        shutil.rmtree(self.root, ignore_errors=True)


def jobs_in(folder):
    """The finished jobs of a capture folder: {job id: (data path, options text)}."""
    jobs = {}
    for entry in os.listdir(folder):
        if entry.startswith("job-") and entry.endswith(".data"):
            job = int(entry[4:-5])
            args_path = os.path.join(folder, f"job-{job}.args")
            options = open(args_path).read().strip() if os.path.exists(args_path) else ""
            jobs[job] = (os.path.join(folder, entry), options)
    return jobs


def pdf_page_size(path):
    """The first page's size in points, rounded, as pdfinfo reports it."""
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith("Page size:"):
            parts = line.split(":", 1)[1].split()
            return round(float(parts[0])), round(float(parts[2]))
    raise AssertionError(f"pdfinfo gave no page size for {path}: {out}")
