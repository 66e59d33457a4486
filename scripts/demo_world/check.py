#!/usr/bin/env python3
"""The whole user story, headless, inside the demo's world (run by `scripts/demo --check`).

The program runs (on the virtual display scripts/demo gives it) with its test-only UI
automation on standard input (TESMIR_UI_AUTOMATION=stdio) and is driven through its own screens and page models: register
with the SMS code from devserver's outbox, sign in, activate the free plan, pay for a plan on
the gateway page, select the subscription on "my configurations" (the device is provisioned and
its uuid added to the running Xray server), connect, fetch the site through the tunnel, see the
traffic on the home screen and the profile, disconnect, revoke the device (the program drops
its configuration, and the device's link, pasted on the import page, reaches a server that now
refuses it: nothing passes), sign out. Then every log of the run is searched for secrets
(log_scan.py). One line per step with its time; the last line is "N passed, N failed"; the exit
status is non-zero when anything failed.

The world's environment (TESMIR_DEMO_*, TESMIR_SETTINGS) comes from scripts/demo_world/world.sh.
"""
import argparse
import json
import os
import queue
import re
import signal
import subprocess
import sys
import threading
import time
import urllib.request

import log_scan

DEMO_PASSWORD = "demo-password"
ANSWER = "automation> "
REVOKED_MESSAGE = "دستگاه با موفقیت از سرور حذف شد."
WAIT = 30.0


class StepFailed(Exception):
    pass


class Program:
    """The program with its automation: one command line in, one answer line out."""

    def __init__(self, path, log_path, browser_dir):
        # The desktop's "open this address" (xdg-open) is the browser: a stand-in that writes
        # down the addresses it is given.
        env = dict(os.environ, TESMIR_UI_AUTOMATION="stdio",
                   PATH=browser_dir + os.pathsep + os.environ["PATH"])
        self.log = open(log_path, "a", buffering=1, encoding="utf-8", errors="replace")
        # Both streams line by line through one pipe, so that each line is seen when written.
        self.process = subprocess.Popen(["stdbuf", "-oL", "-eL", path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        env=env, text=True, bufsize=1)
        self.answers = queue.Queue()
        # When the plug-in began and finished starting the core, as it reports it.
        self.core_starts = []
        threading.Thread(target=self._read, daemon=True).start()
        self._answer(WAIT)  # "ready"

    def _read(self):
        # The answers and the program's log lines share the pipe, and a log line written in
        # pieces can have an answer (always one write) run into its middle: both are looked for
        # anywhere in a line.
        for line in self.process.stdout:
            text, marker, answer = line.partition(ANSWER)
            if marker:
                self.answers.put(answer.rstrip("\n"))
                line = text + "\n" if text else ""
            self.log.write(line)
            if "[Corvane] Starting Xray" in line:
                self.core_starts.append([time.monotonic(), None])
            elif "[Corvane] Xray started" in line and self.core_starts:
                self.core_starts[-1][1] = time.monotonic()
        self.answers.put(None)

    def _answer(self, timeout):
        try:
            answer = self.answers.get(timeout=timeout)
        except queue.Empty:
            raise StepFailed("the program did not answer")
        if answer is None:
            raise StepFailed(self.ended())
        return answer

    def ended(self):
        """How the program ended, a crash named by its signal."""
        try:
            status = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            return "the program stopped reading its commands"
        if status < 0:
            return f"the program crashed ({signal.Signals(-status).name}; see program.log)"
        return f"the program ended (status {status})"

    def send(self, command):
        """The answer's value; raises on an error answer."""
        try:
            self.process.stdin.write(command + "\n")
            self.process.stdin.flush()
        except OSError:
            raise StepFailed(self.ended())
        answer = self._answer(WAIT)
        if not answer.startswith("ok"):
            raise StepFailed(f"{command.split(' ')[0]} {command.split(' ')[1:2]}: {answer}")
        return answer[3:]

    def wait_for(self, what, probe, timeout=WAIT):
        """Polls probe() until it gives something true; returns it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = probe()
            if value:
                return value
            time.sleep(0.1)
        raise StepFailed(f"timed out after {timeout:.0f} s waiting for {what}")

    def wait_value(self, name, prop, wanted, timeout=WAIT):
        """Waits for a property to read `wanted`; a time-out says what it read last."""
        deadline = time.monotonic() + timeout
        while True:
            last = self.read(name, prop)
            if last == wanted:
                return
            if time.monotonic() >= deadline:
                raise StepFailed(f"timed out after {timeout:.0f} s waiting for {name}.{prop} "
                                 f"to be {wanted} (it reads {last})")
            time.sleep(0.1)

    def read(self, name, prop):
        """The property's value or the program's error answer; raises only when it has ended."""
        try:
            return self.send(f"get {name} {prop}")
        except StepFailed as error:
            if self.process.poll() is not None:
                raise
            return f"<{error}>"

    def try_get(self, name, prop):
        value = self.read(name, prop)
        return None if value.startswith("<") else value

    def wait_visible(self, name, timeout=WAIT):
        """Waits for the object to show and for the page stack to come to rest, as a user waits
        for a page's transition to end before touching it."""
        self.wait_value(name, "visible", "true", timeout)
        self.wait_value("pages", "busy", "false", timeout)

    def type(self, name, text):
        """Types into a field once it is on screen (some show only after an answer comes)."""
        self.wait_visible(name)
        self.send(f"type {name} {text}")

    def wait_false(self, name, prop, timeout=WAIT):
        self.wait_value(name, prop, "false", timeout)

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("close\n")
                self.process.stdin.flush()
                self.process.wait(timeout=25)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self.log.close()


# devserver's test endpoints answer only requests that carry this header.
TEST_CALLER = {"X-Devserver-Test": "1"}


def http(method, url, body=None, headers=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(url, data=data, method=method, headers=headers or {})
    if data is not None:
        request.add_header("Content-Type", "application/json")
    with urllib.request.urlopen(request, timeout=15) as response:
        return response.read().decode("utf-8", "replace")


class Story:
    def __init__(self, program_path):
        self.devserver = os.environ["TESMIR_DEMO_DEVSERVER_URL"]
        self.site = os.environ["TESMIR_DEMO_SITE_URL"]
        self.logs = os.environ["TESMIR_DEMO_LOGS"]
        self.program_path = program_path
        self.app = None
        self.browser_dir = os.path.join(os.environ["TESMIR_DEMO_RUN_DIR"], "browser")
        self.opened = os.path.join(self.browser_dir, "opened")
        self.suffix = f"{os.getpid() % 10_000_000:07d}"
        self.email = f"check{self.suffix}@tesmir.test"
        self.phone = "0913" + self.suffix
        self.password = "check-" + os.urandom(6).hex()
        self.link_uuids = set()
        self.timings = []
        self.extra = {}
        self.passed = 0
        self.failed = 0

    def step(self, name, action):
        started = time.monotonic()
        try:
            action()
            ok, reason = True, ""
        except StepFailed as error:
            ok, reason = False, str(error)
        except Exception as error:  # anything unexpected is a failed step, not a crash
            ok, reason = False, f"{type(error).__name__}: {error}"
        seconds = time.monotonic() - started
        if not ok and self.app and self.app.process.poll() is None:
            # What the window showed when the step failed.
            shot = os.path.join(self.logs, "failed-" + name.replace(" ", "-") + ".png")
            try:
                self.app.send(f"grab {shot}")
                reason += f" (window: {shot})"
            except StepFailed:
                pass
        self.timings.append((name, seconds))
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        print(f"[check] {'PASS' if ok else 'FAIL'} {name:<22} {seconds:7.2f} s"
              + (f"  {reason}" if reason else ""), flush=True)
        return ok

    # --- the world seen from outside the program ---

    def server_uuids(self):
        """The uuids the Xray server must accept now (one per active device)."""
        clients = json.loads(http("GET", self.devserver + "/__test/vless-clients", headers=TEST_CALLER))["clients"]
        return {client["id"] for client in clients}

    def fetch_site(self, seconds=10):
        return subprocess.run(["curl", "-sS", "-m", str(seconds), self.site],
                              capture_output=True, text=True).returncode == 0

    # --- the story ---

    def start(self):
        os.makedirs(self.browser_dir, exist_ok=True)
        opener = os.path.join(self.browser_dir, "xdg-open")
        with open(opener, "w", encoding="utf-8") as script:
            script.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >>"{self.opened}"\n')
        os.chmod(opener, 0o755)
        self.app = Program(self.program_path, os.path.join(self.logs, "program.log"),
                           self.browser_dir)
        self.app.wait_visible("loginScreen")

    def register(self):
        app = self.app
        app.send("call loginScreen.model openRegister")
        app.wait_visible("registerScreen")
        app.type("registerPhoneInput", self.phone)
        app.send("call registerScreen.model sendOtp")
        app.wait_for("the SMS", lambda: self.sms_code())
        app.type("registerCodeInput", self.sms_code())
        app.send("call registerScreen.model verifyOtp")
        app.wait_for("the verified phone",
                     lambda: app.try_get("registerScreen.model", "phoneVerified") == "true")
        app.type("registerNameInput", "Demo Check")
        app.type("registerEmailInput", self.email)
        app.type("registerPasswordInput", self.password)
        app.type("registerConfirmPasswordInput", self.password)
        app.send("call registerScreen.model createAccount")
        app.wait_visible("homeScreen")

    def sms_code(self):
        messages = json.loads(http("GET", self.devserver + "/__test/sms", headers=TEST_CALLER))["messages"]
        codes = [m["code"] for m in messages if m["phone"].endswith(self.phone[1:])]
        return codes[-1] if codes else None

    def sign_out_and_in(self):
        self.sign_out()
        self.app.type("loginEmailInput", self.email)
        self.app.type("loginPasswordInput", self.password)
        self.app.send("call loginScreen.model login")
        self.app.wait_visible("homeScreen")

    def open_plans(self):
        self.app.send("call homeModel openSubscriptionPlansPage")
        self.app.wait_visible("subscriptionPlansPage")
        self.plans_loaded()

    def plans_loaded(self):
        self.app.wait_false("subscriptionPlansPage.model", "isLoadingPlans")
        self.app.wait_false("subscriptionPlansPage.model", "isLoadingSubscription")

    def buy(self, title):
        plans = json.loads(self.app.send("get subscriptionPlansPage.model plans"))
        index = next((i for i, p in enumerate(plans) if title in p.get("title", "")), None)
        if index is None:
            raise StepFailed(f"no plan {title} among {[p.get('title') for p in plans]}")
        self.app.send(f"call subscriptionPlansPage.model selectPlan {index}")
        self.app.send("call subscriptionPlansPage.model buySelectedPlan")
        self.app.wait_false("subscriptionPlansPage.model", "isPurchasing")
        self.plans_loaded()

    def activate_free_plan(self):
        self.open_plans()
        self.buy("هدیه")
        if self.app.send("get subscriptionPlansPage.model hasActiveSubscription") != "true":
            raise StepFailed("no active subscription after the free plan")

    def pay_for_plan(self):
        before = self.payments()
        self.buy("ماهانه")
        # The browser got the gateway page; pay there as its form does.
        pages = self.app.wait_for("the gateway page", lambda: (self.payments() - before) or None)
        for page in pages:
            http("POST", page + "/pay", {})
        self.app.send("call subscriptionPlansPage.model refreshAll")
        self.plans_loaded()
        line = self.app.send("get subscriptionPlansPage.model subscriptionPlanLine")
        if "ماهانه" not in line:
            raise StepFailed(f"the paid plan does not show: {line}")
        self.app.send("call subscriptionPlansPage.model back")
        self.app.wait_visible("homeScreen")

    def payments(self):
        """The gateway pages the program opened in the browser."""
        if not os.path.exists(self.opened):
            return set()
        with open(self.opened, encoding="utf-8") as opened:
            return set(line.strip() for line in opened if "/start/" in line)

    def select_subscription(self):
        app = self.app
        before = self.server_uuids()
        app.send("call homeModel openConfigsPage")
        app.wait_visible("vpnConfigsPage")
        app.wait_false("vpnConfigsPage.model", "loading")
        app.send("call vpnConfigsPage.model openDetails")
        app.send("call vpnConfigsPage.model selectFromSheet")
        app.wait_false("vpnConfigsPage.model", "busy", timeout=60)
        app.send("call vpnConfigsPage.model back")
        app.wait_visible("homeScreen")
        self.link_uuids = app.wait_for("the device on the server",
                                       lambda: self.server_uuids() - before)

    def connect(self):
        # Choosing a subscription connects at once; the step times a connect of its own.
        if self.app.try_get("homeModel", "connected") == "true":
            self.disconnect()
        started = time.monotonic()
        self.app.send("call homeModel toggleVpn")
        self.app.wait_for("connected", lambda: self.app.try_get("homeModel", "connected") == "true",
                          timeout=60)
        self.extra["connect (from the click)"] = time.monotonic() - started
        begun, done = self.app.core_starts[-1] if self.app.core_starts else (None, None)
        if begun is not None and done is not None and begun >= started:
            self.extra["plug-in start (its own lines)"] = done - begun

    def fetch_through_tunnel(self):
        self.app.wait_for("the site through the tunnel", self.fetch_site, timeout=20)

        # The home screen's counters (the plug-in's, once a second) show what came down.
        def downloaded():
            text = self.app.try_get("homeModel", "trafficText") or ""
            figure = re.search(r"↓ ([0-9.]+)", text)
            return text if figure and float(figure.group(1)) > 0 else None

        traffic = self.app.wait_for("traffic on the home screen", downloaded, timeout=10)
        print(f"[check] the home screen counts {traffic}", flush=True)

    def usage_on_profile(self):
        app = self.app
        app.send("call homeModel openProfile")
        app.wait_visible("profilePage")

        def used():
            app.send("call profilePage.model reload")
            app.wait_false("profilePage.model", "loading")
            rows = json.loads(app.send("get profilePage.model subscriptions"))
            return any(row.get("fraction", 0) > 0 for row in rows)

        # xray_user_sync moves the server's counters once a second.
        app.wait_for("traffic on the profile", used, timeout=30)
        app.send("call profilePage.model back")
        app.wait_visible("homeScreen")

    def disconnect(self):
        self.app.send("call homeModel toggleVpn")
        self.app.wait_for("disconnected",
                          lambda: self.app.try_get("homeModel", "connected") == "false", 30)
        if self.fetch_site(seconds=2):
            raise StepFailed("the site still answers without the tunnel")

    def confirm_dialog(self):
        self.app.wait_visible("dialogConfirm")
        self.app.send("click dialogConfirm")

    def provision(self, session, body):
        """A synchronous run of the "vpn-provision" function as the signed-in user."""
        execution = json.loads(http("POST", self.devserver + "/v1/functions/vpn-provision/executions",
                                    {"body": json.dumps(body), "async": False},
                                    {"X-Appwrite-Project": "tesmir",
                                     "X-Appwrite-Session": session}))
        return json.loads(execution["responseBody"])

    def device_link(self):
        """The share link the server hands out for the program's device: asked for again as
        the user over the backend's API (the same device and subscription, so the same link)."""
        with urllib.request.urlopen(urllib.request.Request(
                self.devserver + "/v1/account/sessions/email", method="POST",
                data=json.dumps({"email": self.email, "password": self.password}).encode(),
                headers={"Content-Type": "application/json", "X-Appwrite-Project": "tesmir"}),
                timeout=15) as response:
            session = json.loads(response.headers["X-Fallback-Cookies"])["a_session_tesmir"]
        devices = self.provision(session, {"action": "list_devices"})["devices"]
        device = next((d for d in devices if d.get("vlessUuid") in self.link_uuids), None)
        if device is None or len(self.link_uuids) != 1:
            raise StepFailed(f"the program's device is not among the user's {len(devices)}")
        answer = self.provision(session, {"action": "get_or_create", "deviceId": device["deviceId"],
                                          "deviceName": device["deviceName"],
                                          "subscriptionId": device["subscriptionId"]})
        link = answer.get("config", {}).get("uri", "")
        if device["vlessUuid"] not in link:
            raise StepFailed("the server handed out another link for the same device")
        return link

    def revoke(self):
        app = self.app
        link = self.device_link()
        app.send("call homeModel confirmRevoke")
        self.confirm_dialog()
        app.wait_for("the message of the removal",
                     lambda: app.try_get("snackBarText", "text") == REVOKED_MESSAGE)
        if app.send("get homeModel hasConfig") != "false":
            raise StepFailed("the program still holds the revoked configuration")
        app.wait_for("the device gone from the server",
                     lambda: not (self.server_uuids() & self.link_uuids))
        # The device's link pasted by hand: the server refuses it, so nothing passes.
        app.send("call homeModel openImportPage")
        app.wait_visible("importConfigPage")
        app.send(f"set importConfigModel linkText {link}")
        app.send("call importConfigModel importLink")
        app.wait_visible("homeScreen")
        app.send("call homeModel toggleVpn")
        app.wait_for("the connect to end", lambda: app.try_get("homeModel", "working") == "false")
        status = app.send("get homeModel statusText")
        print(f"[check] with the revoked link the home screen says: {status}", flush=True)
        if self.fetch_site(seconds=3):
            raise StepFailed("the revoked link still carries traffic")
        if app.try_get("homeModel", "connected") == "true":
            self.disconnect()

    def sign_out(self):
        self.app.send("call homeModel openProfile")
        self.app.wait_visible("profilePage")
        self.app.send("call profilePage.model signOut")
        self.confirm_dialog()
        self.app.wait_visible("loginScreen")

    # --- the logs ---

    def scan_logs(self):
        secrets = {self.password: "the password", DEMO_PASSWORD: "the demo password"}
        for uuid in self.link_uuids:
            secrets[uuid] = "a device uuid"
        found = log_scan.scan(self.logs, secrets)
        if found:
            raise StepFailed("; ".join(found))

    def run(self):
        steps = [
            ("start", self.start),
            ("register", self.register),
            ("sign in", self.sign_out_and_in),
            ("activate free plan", self.activate_free_plan),
            ("pay on gateway", self.pay_for_plan),
            ("select subscription", self.select_subscription),
            ("connect", self.connect),
            ("fetch site", self.fetch_through_tunnel),
            ("usage on profile", self.usage_on_profile),
            ("disconnect", self.disconnect),
            ("revoke device", self.revoke),
            ("sign out", self.sign_out),
        ]
        try:
            for name, action in steps:
                # Later steps stand on the earlier ones: the first failure ends the story.
                if not self.step(name, action):
                    break
        finally:
            if self.app:
                self.app.close()
        self.step("logs clean", self.scan_logs)
        for name, seconds in self.extra.items():
            print(f"[check] figure {name:<30} {seconds:7.2f} s", flush=True)
        print(f"{self.passed} passed, {self.failed} failed", flush=True)
        return 0 if self.failed == 0 else 1

    def write_timings(self, path):
        figures = dict(self.timings)
        figures.update(self.extra)
        with open(path, "w", encoding="utf-8") as out:
            json.dump({"failed": self.failed, "seconds": figures}, out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--timings", help="write the steps' times here as JSON")
    arguments = parser.parse_args()
    story = Story(arguments.program)
    status = story.run()
    if arguments.timings:
        story.write_timings(arguments.timings)
    return status


if __name__ == "__main__":
    sys.exit(main())
