"""The test CUPS scheduler (tests/cups/cups-scheduler.sh), driven from Python.

Everything lives in one temporary folder; the scheduler listens on a Unix
socket only. Queues with the device URI "capture:<folder>/capture" write
each job there as job-<id> with its options in job-<id>.options.
"""

import os
import shutil
import subprocess
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cups", "cups-scheduler.sh")


class CupsScheduler:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tamvo-cups-")
        subprocess.run(["sh", SCRIPT, "start", self.root], check=True, capture_output=True, text=True)
        self.env = {"CUPS_SERVER": os.path.join(self.root, "cups.sock")}
        self.capture_dir = os.path.join(self.root, "capture")
        self.capture_uri = "capture:" + self.capture_dir

    def run(self, *args):
        env = dict(os.environ)
        env.update(self.env)
        r = subprocess.run(list(args), env=env, capture_output=True, text=True)
        if r.returncode != 0:
            raise AssertionError(f"{' '.join(args)} failed: {r.stderr.strip()}")
        return r.stdout

    def add_queue(self, name, uri, description=None):
        args = ["lpadmin", "-p", name, "-E", "-v", uri]
        if description is not None:
            args += ["-D", description]
        self.run(*args)

    def captured(self):
        """The finished jobs: {job id: (data path, options text)}."""
        jobs = {}
        for entry in os.listdir(self.capture_dir):
            if entry.startswith("job-") and entry[4:].isdigit():
                path = os.path.join(self.capture_dir, entry)
                options_path = path + ".options"
                options = ""
                if os.path.exists(options_path):
                    with open(options_path) as f:
                        options = f.read().strip()
                jobs[int(entry[4:])] = (path, options)
        return jobs

    def stop(self):
        subprocess.run(["sh", SCRIPT, "stop", self.root], capture_output=True)
        shutil.rmtree(self.root, ignore_errors=True)


def pdf_page_size(path):
    """The first page's size in points, rounded, as pdfinfo reports it."""
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith("Page size:"):
            parts = line.split(":", 1)[1].split()
            return round(float(parts[0])), round(float(parts[2]))
    raise AssertionError(f"pdfinfo gave no page size for {path}: {out}")


def page_text(path):
    """The text of a captured job, as pdftotext reads it."""
    return subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True, check=True).stdout
