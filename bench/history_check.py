#!/usr/bin/env python3
"""How long `history check` takes over a store of 10,000 points.

    bench/history_check.py [--series N] [--points N] [--repeat N] [-history URL]

Fills a new store (a temporary SQLite file, or the empty store -history
names) with N series of N points each (100 x 100 by default): log-normal
noise of 3%, and a 10% slowdown in every tenth series after its 60th point;
then runs the whole command (reading the store, detecting the changes,
writing the report) --repeat times and prints each wall time and the
median. Points are recorded as sittings are, one transaction a sitting.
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

from apiduel import history  # noqa: E402
from apiduel import store as db  # noqa: E402


def sitting(number, values):
    stamp = "2026-%02d-%02dT%02d:00:00Z" % (1 + number // 28 % 12, 1 + number % 28, number % 24)
    points = [{"metric": "mean_ms", "combination": "t%d-gl" % index, "scene": "bench", "api": "gl",
               "multithreaded": False, "settings": {"size": "800x600", "seed": 1},
               "device": {"uuid": "bench", "name": "bench device"}, "variant": "", "started_at": stamp,
               "driver_version": "driver %d" % (number // 10), "tool_version": "0.3.0", "tool_revision": "bench",
               "estimate": value, "low": value * 0.98, "high": value * 1.02, "runs": 3, "run_rows": []}
              for index, value in enumerate(values)]
    return {"kind": "suite", "folder": "/bench/%d" % number, "source": "bench-%d" % number, "started_at": stamp,
            "tool_version": "0.3.0", "tool_revision": "bench", "estimates": [], "points": points}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--series", type=int, default=100)
    parser.add_argument("--points", type=int, default=100)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("-history", default=None, metavar="URL",
                        help="an empty store to fill (a temporary SQLite file)")
    options = parser.parse_args()
    directory = tempfile.mkdtemp()
    url = options.history or db.sqlite_url(os.path.join(directory, "history.sqlite"))
    try:
        rng = numpy.random.default_rng(1)
        levels = 100.0 * numpy.exp(rng.normal(0, 0.03, (options.points, options.series)))
        levels[60:, ::10] *= 1.1
        started = time.monotonic()
        store = db.Store(url)
        for number in range(options.points):
            history.record(store, sitting(number, [float(v) for v in levels[number]]), "bench", {"cpu": "bench"})
        store.close()
        print("filled %s with %d points (%d series x %d) in %.1f s" % (
            history.shown_url(url), options.series * options.points, options.series, options.points,
            time.monotonic() - started))
        times = []
        for _ in range(options.repeat):
            out = io.StringIO()
            started = time.monotonic()
            with contextlib.redirect_stdout(out):
                status = history.main(["-history", url, "check"], out)
            times.append(time.monotonic() - started)
        print("\n".join(line for line in out.getvalue().splitlines() if not line.startswith(("SLOWER", "faster"))))
        print("history check over %d points: %s s; median %.2f s (exit status %d)" % (
            options.series * options.points, ", ".join("%.2f" % t for t in times), statistics.median(times), status))
    finally:
        shutil.rmtree(directory)
    return 0


if __name__ == "__main__":
    sys.exit(main())
