#!/usr/bin/python3
"""How large report.html grows and how long it takes to open, for a suite of
many rounds: a benchmark, not a test.

    bench/report_load.py RESULTS_DIR [--rounds 10] [--loads 5] [--frames-per-run N]

Takes the runs of a real results folder (its summary.json and frame CSVs)
and repeats them into a suite of --rounds rounds of every combination (a
default suite's ten combinations make about 100 runs), writes its report
into a temporary folder, and opens it --loads times in headless Chromium
(Debian's chromium and chromium-driver). Prints the report's size, the time
to write it, and the time from navigation until every plot has drawn
(median, min and max over the loads). --frames-per-run N stretches every
run to N measured frames (its own measured frames over again), as a fast
GPU would give, to show that thinning keeps the page small.
"""
import argparse
import copy
import csv
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from apiduel import browser  # noqa: E402
from apiduel import report  # noqa: E402


def stretch(source, target, frames):
    """A copy of the run's CSV with its measured frames repeated until there are frames of them."""
    with open(source, newline="", encoding="utf-8") as file:
        rows = list(csv.DictReader(file))
    warm = [r for r in rows if r["warmup"] == "1"]
    measured = [r for r in rows if r["warmup"] == "0"]
    elapsed = float(warm[-1]["elapsed_s"]) if warm else 0.0
    with open(target, "w", encoding="utf-8") as file:
        file.write("frame,elapsed_s,frametime_ms,warmup\n")
        for number, row in enumerate(warm + [measured[i % len(measured)] for i in range(frames)], start=1):
            if number > len(warm):
                elapsed += float(row["frametime_ms"]) / 1000
            else:
                elapsed = float(row["elapsed_s"])
            file.write("%d,%.6f,%s,%s\n" % (number, elapsed, row["frametime_ms"], row["warmup"]))


def synthesise(source, target, rounds, frames_per_run=None):
    """A summary of rounds rounds of source's combinations, each run's CSV
    copied from source's run of the same combination (round by round, over
    again); returns (the summary, the number of runs, their frames)."""
    with open(os.path.join(source, "summary.json"), encoding="utf-8") as file:
        data = json.load(file)
    measured = [r for r in data["runs"] if r["outcome"] == "measured"]
    by_combination = {}
    for run in measured:
        by_combination.setdefault(run["combination"], []).append(run)
    runs, frames = [], 0
    for repetition in range(1, rounds + 1):
        for combination, own in by_combination.items():
            model = copy.deepcopy(own[(repetition - 1) % len(own)])
            model.update(id="%s.r%d" % (combination, repetition), repetition=repetition, position=len(runs) + 1)
            original = os.path.join(source, own[(repetition - 1) % len(own)]["id"] + ".csv")
            if frames_per_run:
                stretch(original, os.path.join(target, model["id"] + ".csv"), frames_per_run)
                model["frames"] = frames_per_run
            else:
                shutil.copy(original, os.path.join(target, model["id"] + ".csv"))
            frames += model.get("frames") or 0
            runs.append(model)
    data["runs"] = runs
    return data, len(runs), frames


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("results")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--loads", type=int, default=5)
    parser.add_argument("--frames-per-run", type=int, default=None)
    options = parser.parse_args()
    target = tempfile.mkdtemp(prefix="apiduel-report-bench-")
    try:
        data, runs, frames = synthesise(options.results, target, options.rounds, options.frames_per_run)
        started = time.perf_counter()
        path = report.write_for_summary(data, target, "OpenGL against Vulkan")
        written_s = time.perf_counter() - started
        size = os.path.getsize(path)
        driver = browser.start()
        try:
            loads, unpacked = [], []
            for _ in range(options.loads):
                driver.get("about:blank")
                loads.append(browser.open_report(driver, path))
                unpacked.append(driver.execute_script("return window.plotlyReadyAt;"))
            errors = browser.console_errors(driver)
            remote = browser.remote(browser.requests_made(driver))
        finally:
            driver.quit()
        print("runs: %d (%d measured frames)" % (runs, frames))
        print("report.html: %.2f MB (of which plotly's script %.2f MB)" % (
            size / 1e6, len(report.plotly_script().encode()) / 1e6))
        print("written in: %.2f s" % written_s)
        print("drawn in headless Chromium: median %.0f ms, min %.0f, max %.0f over %d loads" % (
            statistics.median(loads), min(loads), max(loads), len(loads)))
        print("of which plotly's script unpacked and run: median %.0f ms" % statistics.median(unpacked))
        print("script errors: %d; requests leaving the machine: %d" % (len(errors), len(remote)))
    finally:
        shutil.rmtree(target)


if __name__ == "__main__":
    main()
