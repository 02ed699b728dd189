"""A stand-in for lpstat, put first on the program's search path.

It runs the real lpstat (against `server`, when given, instead of the
program's CUPS_SERVER). While the file "hold" exists it waits before running
it; when the file "stick" exists as it starts, it never returns (it sleeps,
as a hung tool would, holding the program's pipes). Each run logs
"<pid> start <args>", "<pid> stuck" and "<pid> end <args>" to the file "log".
"""

import os
import shutil
import signal
import tempfile

SCRIPT = """#!/bin/sh
dir="{dir}"
echo "$$ start $*" >> "$dir/log"
if [ -e "$dir/stick" ]; then
  echo "$$ stuck" >> "$dir/log"
  exec sleep 100000
fi
while [ -e "$dir/hold" ]; do sleep 0.05; done
{server}"{lpstat}" "$@"
status=$?
echo "$$ end $*" >> "$dir/log"
exit $status
"""


class LpstatStandIn:
    def __init__(self, server=None):
        real = shutil.which("lpstat")
        if not real:
            raise AssertionError("lpstat is not installed")
        self.dir = tempfile.mkdtemp(prefix="tamvo-lpstat-")
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        path = os.path.join(bin_dir, "lpstat")
        with open(path, "w") as f:
            f.write(SCRIPT.format(dir=self.dir, lpstat=real,
                                  server=f'CUPS_SERVER="{server}" ' if server else ""))
        os.chmod(path, 0o755)
        open(self.log_path, "a").close()
        self.env = {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")}

    @property
    def log_path(self):
        return os.path.join(self.dir, "log")

    def _flag(self, name, on):
        path = os.path.join(self.dir, name)
        if on:
            open(path, "w").close()
        elif os.path.exists(path):
            os.remove(path)

    def hold(self, on=True):
        self._flag("hold", on)

    def stick(self, on=True):
        self._flag("stick", on)

    def log(self):
        with open(self.log_path) as f:
            return [line.split(" ", 2) for line in f.read().splitlines()]

    def lines(self, kind, args=None):
        """How many log lines of this kind ("start", "stuck", "end") there are, with these args."""
        return sum(1 for entry in self.log()
                   if entry[1] == kind and (args is None or (len(entry) > 2 and entry[2] == args)))

    def stop(self):
        # Only the runs that stuck are still there: each slept in its own process.
        for entry in self.log():
            if entry[1] == "stuck":
                try:
                    os.kill(int(entry[0]), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass
        shutil.rmtree(self.dir, ignore_errors=True)
