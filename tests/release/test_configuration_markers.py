#!/usr/bin/env python3
"""Looks through the built program, its web-process extension and its helper
tools for what only the test configuration puts there: the test host names,
the test certificate, an updater key other than the configured one, the test
event and signal handler, the page's raw hook and the opener recorder.

    test_configuration_markers.py --bin BUILD/bin --app-config config/app.json \
        --test-hosts config/test-hosts.json [--expect-test-build]

Without --expect-test-build it fails when any of them is found (the release
form); with it, it fails unless every one is found (the test form), which
shows that each look-up finds what it looks for.
"""
import argparse
import json
import os
import re
import sys
from urllib.parse import urlsplit

# A minisign public key file, base64-encoded as the updater settings hold it:
# every such text starts with the encoded "untrusted comment: minisign public key "
# and goes on with the key's id. The compiler may build a long text from pieces,
# so a key is known by a run that starts it and reaches past the id.
PUBKEY_PREFIX = b"dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkg"
PUBKEY_TEXT = re.compile(re.escape(PUBKEY_PREFIX) + rb"[A-Za-z0-9+/]+=*")
PUBKEY_ID_LENGTH = 24  # base64 of the 16 hex digits and the line feed after them


def built_files(bin_dir):
    files = [os.path.join(bin_dir, "tamvo")]
    for sub in ("web-extension", "helpers"):
        folder = os.path.join(bin_dir, sub)
        files += sorted(os.path.join(folder, f) for f in os.listdir(folder))
    return [f for f in files if os.path.isfile(f)]


def test_host_names(app_config, test_hosts):
    release = app_config["hosts"]
    names = set()
    for key, value in test_hosts["hosts"].items():
        if release.get(key) == value:
            continue
        names.add(urlsplit(value).hostname if "://" in value else value)
    names.update(n[2:] if n.startswith("*.") else n for n in test_hosts.get("tlsNames", []))
    return sorted(names)


def findings(bin_dir, app_config, test_hosts):
    """Each marker's description with the files it was found in."""
    configured_key = app_config["plugins"]["updater"]["pubkey"].encode()
    markers = [("test host name " + n, n.encode()) for n in test_host_names(app_config, test_hosts)]
    markers += [
        ("test certificate", b"-----BEGIN CERTIFICATE-----"),
        ("test event tamvo-test:ping", b"tamvo-test:ping"),
        ("raw bridge hook for test pages", b"__tamvoTestRawHook"),
        ("opener recorder", b"/test-opener"),
    ]
    found = {what: [] for what, _ in markers}
    other_key = "updater key other than the configured one"
    found[other_key] = []
    carries_configured_key = False
    for path in built_files(bin_dir):
        with open(path, "rb") as f:
            data = f.read()
        for what, text in markers:
            if text in data:
                found[what].append(path)
        for key in PUBKEY_TEXT.findall(data):
            if len(key) >= len(PUBKEY_PREFIX) + PUBKEY_ID_LENGTH and configured_key.startswith(key):
                carries_configured_key = True
            elif not configured_key.startswith(key) and path not in found[other_key]:
                found[other_key].append(path)
    recorder = os.path.join(bin_dir, "helpers", "test-opener")
    if os.path.exists(recorder):
        found["opener recorder"].append(recorder)
    return found, carries_configured_key


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--app-config", required=True)
    parser.add_argument("--test-hosts", required=True)
    parser.add_argument("--expect-test-build", action="store_true")
    args = parser.parse_args()
    with open(args.app_config) as f:
        app_config = json.load(f)
    with open(args.test_hosts) as f:
        test_hosts = json.load(f)

    found, carries_configured_key = findings(args.bin, app_config, test_hosts)
    failed = False
    for what, paths in found.items():
        if args.expect_test_build and not paths:
            print(f"not found in the test build: {what}")
            failed = True
        if not args.expect_test_build:
            for path in paths:
                print(f"found {what} in {path}")
                failed = True
    if not args.expect_test_build and not carries_configured_key:
        print(f"the configured updater key is not in {os.path.join(args.bin, 'tamvo')}")
        failed = True
    if not failed:
        print("test build carries every marker" if args.expect_test_build else "no test configuration found")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
