#!/usr/bin/env python3
"""The comparison suite: every test of the benchmark, each in its own process,
then a summary of OpenGL against Vulkan on this machine.

    suite.py --build DIR [-time SECONDS] [-seed N] [--results DIR]

Each run's JSON, per-frame CSV, standard output and standard error go to
results/<date-time>/; then summary.md (also printed) and summary.png.
A run that fails is marked failed and the others still run; the exit status
is then 1. Ctrl-C (or SIGTERM) ends the run in progress as the program does,
skips the rest and summarises what ran; the exit status is then 130 (143).
"""
import argparse
import datetime
import json
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import summary  # noqa: E402

LIST_LINE = re.compile(r"^-t (\d+) -api (gl|vk)( -m)?\s{2,}(\S.*?)\s{2,}(\[(?:GL|VK)\] \S+)$")
STARTUP_GUESS_S = 4.0  # set-up and first frame, until a run has shown its own


def list_tests(binary):
    """The tests as the program lists them: the one table of the benchmark."""
    listing = subprocess.run([binary, "-list"], check=True, capture_output=True, text=True).stdout
    tests = []
    for line in listing.splitlines():
        match = LIST_LINE.match(line)
        if not match:
            raise RuntimeError("unexpected line in apiduel -list: " + line)
        number, api, multithreaded, scene, title = match.groups()
        tests.append({"number": int(number), "api": api, "multithreaded": bool(multithreaded),
                      "scene": scene, "title": title,
                      "id": "t%s-%s%s" % (number, api, "-m" if multithreaded else "")})
    return tests


class Stop:
    """Remembers the first SIGINT or SIGTERM and passes it to the run in progress."""

    def __init__(self):
        self.signal = 0
        self.child = None
        signal.signal(signal.SIGINT, self.handle)
        signal.signal(signal.SIGTERM, self.handle)

    def handle(self, number, _frame):
        if not self.signal:
            self.signal = number
        # On a terminal Ctrl-C reaches the run too; a signal sent to the
        # suite alone is passed on.
        if self.child and self.child.poll() is None:
            try:
                self.child.send_signal(number)
            except ProcessLookupError:
                pass


def format_left(seconds):
    seconds = max(0, int(round(seconds)))
    return "%d:%02d" % (seconds // 60, seconds % 60)


def run_one(binary, build, test, options, outdir, stop, progress):
    base = os.path.join(outdir, test["id"])
    command = [binary, "-t", str(test["number"]), "-api", test["api"]]
    if test["multithreaded"]:
        command.append("-m")
    command += ["-benchmark", "-time", options.time, "-json", base + ".json", "-frametimes", base + ".csv"]
    if options.seed is not None:
        command += ["-seed", str(options.seed)]
    with open(base + ".out", "w") as out, open(base + ".err", "w") as err:
        stop.child = subprocess.Popen(command, cwd=build, stdout=out, stderr=err)
        started = time.monotonic()
        while stop.child.poll() is None:
            progress(time.monotonic() - started)
            time.sleep(0.5)
        status = stop.child.returncode
        stop.child = None
    result = {"test": test, "status": status, "json": None, "csv": base + ".csv",
              "wall_s": time.monotonic() - started}
    if os.path.exists(base + ".json"):
        with open(base + ".json") as file:
            result["json"] = json.load(file)
    if status != 0 or result["json"] is None:
        with open(base + ".err") as file:
            result["error"] = file.read().strip().splitlines()[-1:] or ["exit status %d" % status]
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build directory holding apiduel and resources/")
    parser.add_argument("-time", default="15", help="measured seconds per run after the warm-up (15)")
    parser.add_argument("-seed", type=int, default=1,
                        help="seed of the balls, the same for both APIs (1)")
    parser.add_argument("--results", default=None, help="where results/<date-time>/ goes (the source tree)")
    options = parser.parse_args()
    try:
        seconds = float(options.time)
        if not seconds >= 0:
            raise ValueError
    except ValueError:
        parser.error("-time takes a number of seconds")

    build = os.path.abspath(options.build)
    binary = os.path.join(build, "apiduel")
    root = options.results or os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "results")
    outdir = os.path.join(root, datetime.datetime.now().strftime("%Y-%m-%d_%H-%M-%S"))
    os.makedirs(outdir, exist_ok=True)

    tests = list_tests(binary)
    stop = Stop()
    results = []
    overheads = []
    interactive = sys.stderr.isatty()
    print("Results go to %s" % outdir, file=sys.stderr)
    for index, test in enumerate(tests):
        if stop.signal:
            break
        overhead = sum(overheads) / len(overheads) if overheads else STARTUP_GUESS_S
        per_run = seconds + 1.0 + overhead
        label = "[%d/%d] -t %d -api %s%s  %s" % (index + 1, len(tests), test["number"], test["api"],
                                                 " -m" if test["multithreaded"] else "", test["title"])

        def progress(elapsed, label=label, later=(len(tests) - index - 1) * per_run, per_run=per_run):
            if interactive:
                left = max(per_run - elapsed, 0) + later
                sys.stderr.write("\r\033[K%s  (about %s left)" % (label, format_left(left)))
                sys.stderr.flush()

        if not interactive:
            print("%s  (about %s left)" % (label, format_left((len(tests) - index) * per_run)),
                  file=sys.stderr, flush=True)
        result = run_one(binary, build, test, options, outdir, stop, progress)
        if interactive:
            sys.stderr.write("\r\033[K")
        outcome = "ok" if result["status"] == 0 and result["json"] else "FAILED: " + " ".join(result.get("error", []))
        if stop.signal and result["status"] in (130, 143):
            outcome = "cut short"
        print("%s  %s" % (label, outcome), file=sys.stderr, flush=True)
        results.append(result)
        if result["json"]:
            overheads.append(max(result["wall_s"] - seconds - 1.0, 0.0))

    text = summary.markdown(tests, results, options.time, stopped_by=stop.signal)
    with open(os.path.join(outdir, "summary.md"), "w") as file:
        file.write(text)
    sys.stdout.write(text)
    sys.stdout.flush()
    try:
        summary.chart(tests, results, os.path.join(outdir, "summary.png"))
    except Exception as error:  # the table is still worth having
        print("summary.png could not be drawn: %s" % error, file=sys.stderr)
        return 1
    if stop.signal:
        return 128 + stop.signal
    failed = [r for r in results if r["status"] != 0 or not r["json"]]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
