#!/usr/bin/env python3
"""How long `history page` takes over a store of 10,000 sittings and 100,000
points, how large the page is, and how soon headless Chromium paints it.

    bench/history_page.py [--machines N] [--sittings N] [--loads N] [--out FILE] [-history URL]

Fills a temporary SQLite store (or uses the store -history names as it is)
with --sittings sittings spread over --machines machines, each of ten
points: scenes 1 and 2 in GL, GL -m, VK and VK -m, scene 3 in GL and VK,
log-normal noise of 3%, with the suite's ratios to OpenGL (seven a
sitting); every 50th sitting is an A/B sitting (variant A, no ratios), a
new driver every 400 sittings, a new apiduel version every 1,000, and on
the second machine Vulkan 10% slower from the middle on. The rows go in
bulk in one transaction (recording 10,000 sittings one by one, as they
record themselves, takes many minutes). Then writes the page (wall and
CPU time), and opens it --loads times in headless Chromium: the time to
the first contentful paint and until every plot has drawn; the same for
the page of one series, which shows what plotly's own start takes on the
machine at that moment.
"""
import argparse
import contextlib
import io
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import numpy  # noqa: E402

from apiduel import browser  # noqa: E402
from apiduel import history  # noqa: E402
from apiduel import store as db  # noqa: E402

COMBINATIONS = [(1, "balls", "gl", False), (1, "balls", "gl", True), (1, "balls", "vk", False),
                (1, "balls", "vk", True), (2, "terrain", "gl", False), (2, "terrain", "gl", True),
                (2, "terrain", "vk", False), (2, "terrain", "vk", True), (3, "shadow mapping", "gl", False),
                (3, "shadow mapping", "vk", False)]
RATIOS = {"VK": ("vk", False), "VK -m": ("vk", True), "GL -m": ("gl", True)}


def fill(url, machines, sittings):
    """The synthetic store, in one transaction."""
    rng = numpy.random.default_rng(1)
    store = db.Store(url)

    def work(connection):
        device_id = store.ensure(connection, db.devices, {"uuid": "bench", "name": "bench GPU"}, ["uuid", "name"])
        series, description = {}, {}
        for machine in range(machines):
            name = "lab-%d" % (machine + 1)
            machine_id = store.ensure(connection, db.machines, {"name": name}, ["name"])
            description[machine] = store.ensure(connection, db.machine_descriptions, {
                "machine_id": machine_id, "description": db.canonical({"cpu": "bench CPU %d" % machine, "cores": 8}),
                "first_seen": "2026-01-01T00:00:00Z"}, ["machine_id", "description"])
            for number, scene, api, multithreaded in COMBINATIONS:
                combination = "t%d-%s%s" % (number, api, "-m" if multithreaded else "")
                settings = db.canonical({"size": "1920x1080", "present_mode": "Immediate" if api == "vk" else
                                         "swap interval 0", "seed": 1, "time_limit_s": 10.0})
                series[(machine, combination)] = store.ensure(connection, db.series, {
                    "machine_id": machine_id, "device_id": device_id, "metric": "mean_ms", "combination": combination,
                    "scene": scene, "api": api, "multithreaded": multithreaded, "settings": settings},
                    ["machine_id", "device_id", "metric", "combination", "settings"])
        per_machine = sittings // machines
        sitting_rows, point_rows, estimate_rows = [], [], []
        start = numpy.datetime64("2025-01-01T00:00")
        for machine in range(machines):
            for index in range(per_machine):
                sitting_id = len(sitting_rows) + 1
                stamp = str(start + numpy.timedelta64(index * 60 + machine, "m")) + ":00Z"
                kind = "ab" if index % 50 == 49 else "suite"
                version, revision = "0.%d.0" % (index // 1000 + 3), "r%d" % (index // 100)
                sitting_rows.append({"id": sitting_id, "source": "bench-%d-%d" % (machine, index), "kind": kind,
                                     "folder": "/lab-%d/results/%d" % (machine + 1, index), "started_at": stamp,
                                     "recorded_at": stamp, "machine_description_id": description[machine],
                                     "tool_version": version, "tool_revision": revision})
                values = {}
                for number, _, api, multithreaded in COMBINATIONS:
                    combination = "t%d-%s%s" % (number, api, "-m" if multithreaded else "")
                    level = 10.0 * number * (0.8 if api == "vk" else 1.0) * (0.9 if multithreaded else 1.0)
                    if machine == 1 and api == "vk" and index >= per_machine // 2:
                        level *= 1.1
                    value = level * float(numpy.exp(rng.normal(0, 0.03)))
                    values[(number, api, multithreaded)] = value
                    point_rows.append({
                        "series_id": series[(machine, combination)], "sitting_id": sitting_id,
                        "variant": "A" if kind == "ab" else "", "started_at": stamp,
                        "driver_version": "%s driver %d" % (api, index // 400), "tool_version": version,
                        "tool_revision": revision, "estimate": value, "low": value * 0.98, "high": value * 1.02,
                        "runs": 3})
                if kind == "ab":
                    continue
                for number, scene, api, multithreaded in COMBINATIONS:
                    label = next((k for k, v in RATIOS.items() if v == (api, multithreaded)), None)
                    if label is None:
                        continue
                    ratio = values[(number, api, multithreaded)] / values[(number, "gl", False)]
                    estimate_rows.append({"sitting_id": sitting_id, "name": "%d %s %s / GL" % (number, scene, label),
                                          "estimate": ratio, "low": ratio * 0.97, "high": ratio * 1.03, "pairs": 3,
                                          "verdict": "bench"})
        connection.execute(db.sittings.insert(), sitting_rows)
        connection.execute(db.points.insert(), point_rows)
        connection.execute(db.estimates.insert(), estimate_rows)
        return len(sitting_rows), len(point_rows), len(estimate_rows)
    try:
        return store.write(work)
    finally:
        store.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--machines", type=int, default=5)
    parser.add_argument("--sittings", type=int, default=10000)
    parser.add_argument("--loads", type=int, default=3)
    parser.add_argument("--out", default=None, help="keep the page here (a temporary file)")
    parser.add_argument("-history", default=None, metavar="URL", help="a store to use as it is (a new one filled)")
    options = parser.parse_args()
    directory = tempfile.mkdtemp(prefix="apiduel-page-bench-")
    try:
        url = options.history
        if url is None:
            url = db.sqlite_url(os.path.join(directory, "history.sqlite"))
            started = time.monotonic()
            counts = fill(url, options.machines, options.sittings)
            print("filled %s with %d sittings, %d points and %d ratios in %.1f s" % (
                url, *counts, time.monotonic() - started))
        page = options.out or os.path.join(directory, "history.html")
        # The page of one series beside it: what plotly's own unpacking and start take on this machine now.
        small = os.path.join(directory, "one-series.html")
        out = io.StringIO()
        started, cpu = time.monotonic(), time.process_time()
        with contextlib.redirect_stderr(io.StringIO()):
            status = history.main(["-history", url, "page", "--out", page], out)
        written, cpu = time.monotonic() - started, time.process_time() - cpu
        with contextlib.redirect_stderr(io.StringIO()):
            history.main(["-history", url, "page", "--series", "1", "--out", small], io.StringIO())
        print(out.getvalue().strip())
        print("history page: %.2f s (%.2f s of CPU; load average %.1f on %d cores), exit status %d; %.2f MB" % (
            written, cpu, os.getloadavg()[0], os.cpu_count(), status, os.path.getsize(page) / 1e6))
        driver = browser.start()
        try:
            for name, path in (("the page", page), ("the page of one series", small)):
                painted, drawn = [], []
                for _ in range(options.loads):
                    driver.get("about:blank")
                    drawn.append(browser.open_report(driver, path, timeout=300))
                    painted.append(driver.execute_script(
                        "return performance.getEntriesByName('first-contentful-paint')[0].startTime;"))
                plots = driver.execute_script("return document.querySelectorAll('.js-plotly-plot').length;")
                print("%s in headless Chromium over %d loads: first contentful paint median %.0f ms (%s); every "
                      "plot (%d) drawn median %.0f ms (%s); load average %.1f" % (
                          name, options.loads, statistics.median(painted), ", ".join("%.0f" % v for v in painted),
                          plots, statistics.median(drawn), ", ".join("%.0f" % v for v in drawn), os.getloadavg()[0]))
            errors = browser.console_errors(driver)
            remote = browser.remote(browser.requests_made(driver))
        finally:
            driver.quit()
        print("script errors: %d; requests leaving the machine: %d" % (len(errors), len(remote)))
    finally:
        shutil.rmtree(directory)
    return 0


if __name__ == "__main__":
    sys.exit(main())
