#!/usr/bin/env python3
"""The demo's log scanner on a small folder of logs: each kind of secret planted in one file is
found and named with that file; redacted forms and ordinary lines are not findings."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import log_scan  # noqa: E402

CLEAN = (
    "[AuthService 2026-12-15T09:58:43.221] getCurrentUser() started\n"
    "VPN restore skipped: no saved active subscription for user=29f2379b4d18bd2005e4.\n"
    "Import failed: vless://[REDACTED_CONFIG] password=[REDACTED]\n"
    "X-Appwrite-Session: [REDACTED]\n"
    "GET /v1/account 200 1.2 ms\n"
)
DEVICE = "0f8fad5b-d9cb-469f-a165-70867728950e"

# (what is planted, the line that carries it, the finding expected)
PLANTED = [
    ("password", "login with password hunter2-xyz\n", "a known secret"),
    ("JWT", "Bearer eyJhbGciOiJIUzI1NiJ9.eyJ1c2VySWQiOiJhYmMifQ.c2lnbmF0dXJl\n", "a JWT"),
    ("session cookie", "Cookie: a_session_tesmir=4f2a9c1b7d3e5f60\n", "a session cookie"),
    ("session header", "X-Appwrite-Session: 4f2a9c1b7d3e5f60aa\n", "a session header"),
    ("vless link", "imported VLESS://id@10.0.0.1:443?type=ws#x\n", "a vless:// link"),
    ("device uuid", f"provisioned {DEVICE.upper()}\n", "a UUID"),
]


def write(folder, name, text):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


class LogScanTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="log-scan-test-")
        write(self.folder, "program.log", CLEAN)
        write(self.folder, "program-data/tesmir_vpn/logs/tesmir_vpn.log", CLEAN)

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.folder], check=True)

    def test_clean_logs_have_no_findings(self):
        self.assertEqual(log_scan.scan(self.folder, {"hunter2-xyz": "a known secret"}), [])

    def test_each_planted_secret_is_found_in_its_file(self):
        for what, line, finding in PLANTED:
            with self.subTest(what):
                # Deep in the program's own log folder, among clean lines.
                name = "program-data/tesmir_vpn/logs/tesmir_vpn.log.1"
                write(self.folder, name, CLEAN + line + CLEAN)
                self.assertEqual(log_scan.scan(self.folder, {"hunter2-xyz": "a known secret"}),
                                 [f"{finding} in {name}"])
                os.remove(os.path.join(self.folder, name))

    def test_command_line_fails_and_names_the_file(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "log_scan.py")
        clean = subprocess.run([sys.executable, script, self.folder], capture_output=True, text=True)
        self.assertEqual((clean.returncode, clean.stdout), (0, ""))
        write(self.folder, "devserver.log", f"revoked {DEVICE}\n")
        dirty = subprocess.run([sys.executable, script, self.folder, "--secret", "nothing-here"],
                               capture_output=True, text=True)
        self.assertEqual((dirty.returncode, dirty.stdout), (1, "a UUID in devserver.log\n"))


if __name__ == "__main__":
    unittest.main()
