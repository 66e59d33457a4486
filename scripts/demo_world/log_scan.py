#!/usr/bin/env python3
"""Searches every file under a folder of logs for secrets written in the clear.

What counts as a secret: the passwords and device uuids the caller knows (given with --secret),
and anything shaped like a JWT, a session cookie or header, a vless:// link or a UUID. The demo's
check runs it over the whole run's logs (program, plug-in, devserver, Xray server, sync).

    log_scan.py FOLDER [--secret TEXT]...

prints one line per finding ("a JWT in devserver.log") and exits 1 when there is any, 0 when the
logs are clean.
"""
import argparse
import os
import re
import sys

# What gives a secret away by its shape alone.
PATTERNS = {
    "a JWT": re.compile(r"eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]+"),
    "a vless:// link": re.compile(r"vless://(?!\[REDACTED_CONFIG\])", re.IGNORECASE),
    "a session cookie": re.compile(r"a_session_[A-Za-z0-9_]+=[^;\s]{8,}"),
    "a session header": re.compile(r"X-Appwrite-(?:Session|JWT):\s*[^\s\[]\S{7,}",
                                   re.IGNORECASE),
    "a UUID": re.compile(
        r"\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b", re.IGNORECASE),
}


def scan(folder, secrets):
    """Findings as "<what> in <file>" texts, sorted; secrets maps a known secret to its name."""
    found = set()
    for directory, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(directory, name)
            shown = os.path.relpath(path, folder)
            with open(path, encoding="utf-8", errors="replace") as handle:
                text = handle.read()
            for secret, what in secrets.items():
                if secret and secret in text:
                    found.add(f"{what} in {shown}")
            for what, pattern in PATTERNS.items():
                if pattern.search(text):
                    found.add(f"{what} in {shown}")
    return sorted(found)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--secret", action="append", default=[],
                        help="a known secret (a password, a device uuid)")
    arguments = parser.parse_args()
    findings = scan(arguments.folder, {s: "a known secret" for s in arguments.secret})
    for finding in findings:
        print(finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
