"""The updater in the real program: the page checks for an update, downloads
it and has it verified against the program's own public key; a verified update
is installed over the program's folder and the page's restart starts it.

A test build checks updates against its own key pair, made at build time in
<build>/test-updater-key/ (TAMVO_TEST_UPDATER_KEY names the folder)."""

import base64
import json
import os
import re
import shutil
import subprocess
import tarfile
import tempfile

import tamvo_e2e as e2e

PAGES = os.path.join(os.environ["TAMVO_E2E_PAGES"], "updater")


def test_updater_key_dir():
    return os.environ.get("TAMVO_TEST_UPDATER_KEY") or os.path.join(e2e.build_dir(), "test-updater-key")


def next_version_of_program(build_bin, folder):
    """A program folder of version 0.7.0: the build's program with its helpers
    and web-process extension, its version texts (0.6.0, each a text of its
    own in the executable) set to 0.7.0 in place, as the next build would be."""
    os.makedirs(folder)
    for name in ("helpers", "web-extension"):
        shutil.copytree(os.path.join(build_bin, name), os.path.join(folder, name))
    with open(os.path.join(build_bin, "tamvo"), "rb") as f:
        program = f.read()
    program, count = re.subn(rb"(?<=\x00)0\.6\.0(?=\x00)", b"0.7.0", program)
    if count == 0:
        raise AssertionError("the program holds no version text 0.6.0")
    with open(os.path.join(folder, "tamvo"), "wb") as f:
        f.write(program)
    os.chmod(os.path.join(folder, "tamvo"), 0o755)


def snapshot(folder):
    """Every entry below the folder with its kind and content."""
    out = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder)
            if os.path.islink(path):
                out[rel] = "link " + os.readlink(path)
            elif os.path.isdir(path):
                out[rel] = "folder"
            else:
                with open(path, "rb") as f:
                    out[rel] = (os.stat(path).st_mode & 0o111, f.read())
    return out


class UpdaterTest(e2e.ProgramTest):
    PAGES = PAGES

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tamvo-updater-e2e-")
        # An update archive signed by a key of this test, not the program's.
        new = os.path.join(cls.work, "new")
        os.makedirs(os.path.join(new, "helpers"))
        with open(os.path.join(new, "tamvo"), "w") as f:
            f.write("#!/bin/sh\necho 0.7.0\n")
        os.chmod(os.path.join(new, "tamvo"), 0o755)
        cls.archive = os.path.join(cls.work, "tamvo-0.7.0.tar.gz")
        with tarfile.open(cls.archive, "w:gz") as tar:
            tar.add(new, arcname=".")
        subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(cls.work, "k.pub"), "-s",
                        os.path.join(cls.work, "k.key")], check=True, capture_output=True)
        subprocess.run(["minisign", "-S", "-s", os.path.join(cls.work, "k.key"), "-m", cls.archive],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL)
        with open(cls.archive + ".minisig", "rb") as f:
            cls.signature = base64.b64encode(f.read()).decode()
        with open(cls.archive, "rb") as f:
            cls.archive_bytes = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        super().setUp()
        # The program runs from a copy of the build's program folder.
        self.install = os.path.join(tempfile.mkdtemp(dir=self.work), "bin")
        shutil.copytree(os.path.join(e2e.build_dir(), "bin"), self.install, symlinks=True)
        self.before = snapshot(self.install)
        self.site.route("/downloads/tamvo-0.7.0.tar.gz",
                        lambda r: (200, "application/gzip", self.archive_bytes))

    def serve_manifest(self, body):
        self.site.route("/downloads/update.json", lambda r: (200, "application/json", body))

    def manifest(self, version, archive="tamvo-0.7.0.tar.gz", signature=None):
        return json.dumps({
            "version": version,
            "notes": "Printing fixes",
            "pub_date": "2025-06-01T09:30:00Z",
            "platforms": {"linux-x86_64": {"url": "https://web.morlo.test/downloads/" + archive,
                                           "signature": signature or self.signature}},
        })

    def run_page(self):
        self.start_program(1280, 900, executable=os.path.join(self.install, "tamvo"))
        return self.report(lambda r: "api" in r)

    def test_an_archive_signed_by_another_key_is_refused(self):
        self.serve_manifest(self.manifest("v0.7.0"))
        seen = self.run_page()
        self.assertEqual(seen["api"], "function")
        self.assertEqual(seen["check"], {"available": True, "currentVersion": "0.6.0", "version": "0.7.0",
                                         "date": "2025-06-01T09:30:00Z", "notes": "Printing fixes"})
        self.assertRegex(seen["error"], "^signature verification failed: the archive is signed by another key "
                                        rf"\(key id {self.key_id_of_test_key()}, expected [0-9A-F]{{1,16}}\)$")
        size = len(self.archive_bytes)
        self.assertEqual(seen["events"][0], {"event": "started", "contentLength": size})
        self.assertEqual(seen["events"][-2], {"event": "progress", "downloaded": size, "contentLength": size})
        self.assertEqual(seen["events"][-1], {"event": "finished"})
        self.assertEqual(snapshot(self.install), self.before)
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.install))), ["bin"])
        manifest_requests = [r for r in self.site.requests if r["path"] == "/downloads/update.json"]
        self.assertTrue(manifest_requests)
        self.assertIn("MorloDesktop/0.6.0", manifest_requests[0]["user_agent"])

    def test_a_signed_update_is_installed_and_the_restart_starts_it(self):
        # The next version, signed with this build's own updater key.
        new = os.path.join(tempfile.mkdtemp(dir=self.work), "bin")
        next_version_of_program(os.path.join(e2e.build_dir(), "bin"), new)
        archive = os.path.join(os.path.dirname(new), "tamvo-0.7.0-signed.tar.gz")
        with tarfile.open(archive, "w:gz") as tar:
            tar.add(new, arcname=".")
        secret_key = os.path.join(test_updater_key_dir(), "updater.key")
        subprocess.run(["minisign", "-S", "-s", secret_key, "-m", archive],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL)
        with open(archive + ".minisig", "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        with open(archive, "rb") as f:
            archive_bytes = f.read()
        self.site.route("/downloads/tamvo-0.7.0-signed.tar.gz",
                        lambda r: (200, "application/gzip", archive_bytes))
        self.serve_manifest(self.manifest("0.7.0", "tamvo-0.7.0-signed.tar.gz", signature))

        first = self.run_page()
        pid = self.program.proc.pid
        self.assertEqual(first["check"]["currentVersion"], "0.6.0")
        self.assertTrue(first["check"]["available"])
        self.assertNotIn("error", first)
        self.assertIsNone(first["answer"])
        self.assertEqual(first["events"][0], {"event": "started", "contentLength": len(archive_bytes)})
        self.assertEqual(first["events"][-1], {"event": "finished"})

        # The restarted program is the installed one: its page sees version 0.7.0.
        after = self.report(lambda r: "restartError" in r or "restartAnswered" in r
                            or r.get("check", {}).get("currentVersion") == "0.7.0")
        self.assertNotIn("restartError", after)
        self.assertEqual(after["check"]["currentVersion"], "0.7.0")
        self.assertFalse(after["check"]["available"])
        self.assertTrue(self.program.running())
        self.assertEqual(self.program.proc.pid, pid)  # the process started afresh in place
        self.assertEqual(snapshot(self.install), snapshot(new))
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.install))), ["bin"])
        self.assertEqual(len([r for r in self.site.requests if r["path"].endswith("-signed.tar.gz")]), 1)

    def test_the_running_version_is_no_update(self):
        self.serve_manifest(self.manifest("0.6.0"))
        seen = self.run_page()
        self.assertEqual(seen["check"]["available"], False)
        self.assertEqual(seen["check"]["currentVersion"], "0.6.0")
        self.assertFalse([r for r in self.site.requests if r["path"].endswith(".tar.gz")])
        self.assertEqual(snapshot(self.install), self.before)

    def test_a_malformed_manifest_is_an_error_for_the_page(self):
        self.serve_manifest('{"version": "0.7.0", "platforms": ')
        seen = self.run_page()
        self.assertEqual(seen["checkError"], "invalid update manifest: the manifest is not JSON")
        self.assertTrue(self.program.running())

    def key_id_of_test_key(self):
        # As minisign itself prints it, in the key file's comment line.
        with open(os.path.join(self.work, "k.pub")) as f:
            return f.readline().split()[-1]


if __name__ == "__main__":
    e2e.run_tests()
