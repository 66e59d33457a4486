#!/usr/bin/env python3
"""The demo's whole story timed step by step (scripts/bench runs it; root only).

Runs `scripts/demo --check` with the given build until RUNS runs have passed (at most twice as
many tries) and prints, for every step, its time in each passing run and the median over them; under the table, each run's "connect" (from the
click to the home screen's connected) beside the plug-in's own start of the core (its "Starting
Xray" to its "Xray started" lines) in that same run.

    story_bench.py --build-dir DIR [--runs N]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CONNECT = "connect (from the click)"
PLUGIN = "plug-in start (its own lines)"


def run_story(build_dir, timings, log):
    with open(log, "w", encoding="utf-8") as out:
        return subprocess.run([os.path.join(ROOT, "scripts", "demo"), "--check", "--build-dir",
                               build_dir], env=dict(os.environ, TESMIR_DEMO_TIMINGS=timings),
                              stdout=out, stderr=subprocess.STDOUT).returncode


def table(runs):
    """The lines of the step table; runs are the passing runs as (number, {step: seconds})."""
    steps = list(runs[0][1])
    width = max(len(step) for step in steps)
    head = " ".join(f"{'run ' + str(number):>7}" for number, _ in runs)
    lines = [f"  {'step':<{width}} {head} {'median':>8}"]
    for step in steps:
        values = [seconds.get(step) for _, seconds in runs]
        known = [v for v in values if v is not None]
        cells = " ".join(f"{v:7.2f}" if v is not None else f"{'-':>7}" for v in values)
        median = f"{statistics.median(known):8.2f}" if known else f"{'-':>8}"
        lines.append(f"  {step:<{width}} {cells} {median}")
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--runs", type=int, default=5)
    arguments = parser.parse_args()
    build_dir = os.path.abspath(arguments.build_dir)
    folder = tempfile.mkdtemp(prefix="tesmir-story-bench-")
    runs = []
    tried = 0
    # A failed run is left out of the figures and another one is made, up to twice as many.
    while len(runs) < arguments.runs and tried < 2 * arguments.runs:
        tried += 1
        timings = os.path.join(folder, f"{tried}.json")
        log = os.path.join(folder, f"{tried}.log")
        status = run_story(build_dir, timings, log)
        result = json.load(open(timings)) if os.path.exists(timings) else None
        if status != 0 or result is None or result["failed"]:
            failures = [line.strip() for line in open(log, encoding="utf-8", errors="replace")
                        if line.startswith("[check] FAIL")]
            print(f"run {tried} failed (status {status}; see {log}): "
                  + ("; ".join(failures) or "no step failed"), flush=True)
            continue
        runs.append((tried, result["seconds"]))
    print(f"{len(runs)} passing run(s) of {tried} (logs in {folder}); seconds per step:")
    if not runs:
        return 1
    for line in table(runs):
        print(line)
    print("  connect beside the plug-in's own start of the core, run by run:")
    for number, seconds in runs:
        connect, plugin = seconds.get(CONNECT), seconds.get(PLUGIN)
        if connect is not None and plugin is not None:
            print(f"    run {number}: connect {connect:.2f} s, plug-in start {plugin:.2f} s "
                  f"({100 * plugin / connect:.0f} % of the connect)")
    return 0 if len(runs) == arguments.runs else 1


if __name__ == "__main__":
    sys.exit(main())
