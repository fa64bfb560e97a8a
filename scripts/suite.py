#!/usr/bin/env python3
"""The comparison suite: every test of the benchmark, each run in its own
process and repeated, then a summary of OpenGL against Vulkan on this
machine with 95% intervals and verdicts.

    suite.py --build DIR [-repeat N] [-time SECONDS] [-frames N] [-seed N] [-only IDS] [--results DIR]
             [-size WxH | -fullscreen] [-present MODE] [-device N|NAME]

The runs go round by round: each round runs every combination once, scene
by scene, and within a scene the combinations in an order that rotates from
round to round (GL, VK, VK -m; then VK, VK -m, GL; ...), so that a machine
that drifts (heat, other load) treats every API alike. Each run's JSON,
per-frame CSV, standard output and standard error go to
results/<date-time>/t<T>-<api>[-m].r<N>.*; then summary.json, summary.md
(also printed) and summary.png. A run that fails is marked failed and the
others still run; the exit status is then 1. Ctrl-C (or SIGINT or SIGTERM
sent to the suite) ends the run in progress as the program does, once,
skips the rest and summarises what ran; the exit status is then 130 (143).
-size, -fullscreen and -present go to every run, -device to the Vulkan runs
(OpenGL runs on the GPU the window system gives it); the summary says
whether all runs ran on one device.
"""
import argparse
import datetime
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devices  # noqa: E402
import results as runfiles  # noqa: E402
import summary  # noqa: E402

LIST_LINE = re.compile(r"^-t (\d+) -api (gl|vk)( -m)?\s{2,}(\S.*?)\s{2,}(\[(?:GL|VK)\] \S+)$")
STARTUP_GUESS_S = 2.5  # set-up, warm-up overshoot and exit, until a run has shown its own
DEFAULT_REPEAT = 5
DEFAULT_TIME = "4"
ERROR_TEXT_LIMIT = 400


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
                      "id": runfiles.combination_id(int(number), api, bool(multithreaded))})
    return tests


def interleaved_order(tests, rounds):
    """(repetition, test) in the order the suite runs them: round by round,
    the scenes in order, and a scene's combinations rotated by one more
    place each round."""
    order = []
    for repetition in range(1, rounds + 1):
        for number, _ in summary.scenes(tests):
            own = [t for t in tests if t["number"] == number]
            shift = (repetition - 1) % len(own)
            order += [(repetition, t) for t in own[shift:] + own[:shift]]
    return order


class Stop:
    """Remembers the first SIGINT or SIGTERM and passes every signal the suite
    receives to the run in progress, once. The run has a process group of its
    own, so Ctrl-C on a terminal (sent to the terminal's foreground group)
    reaches it only through here."""

    def __init__(self):
        self.signal = 0
        self.child = None
        self.delivered = False
        signal.signal(signal.SIGINT, self.handle)
        signal.signal(signal.SIGTERM, self.handle)

    def handle(self, number, _frame):
        if not self.signal:
            self.signal = number
        self.deliver(number)

    def deliver(self, number):
        if self.child and self.child.poll() is None:
            try:
                self.child.send_signal(number)
                self.delivered = True
            except ProcessLookupError:
                pass

    def started(self, child):
        """A run has started: a signal that came while it was being started reaches it now."""
        self.child, self.delivered = child, False
        if self.signal and not self.delivered:
            self.deliver(self.signal)


def format_left(seconds):
    seconds = max(0, int(round(seconds)))
    return "%d:%02d" % (seconds // 60, seconds % 60)


def run_one(binary, build, test, repetition, options, outdir, stop, progress):
    base = os.path.join(outdir, runfiles.run_id(test["id"], repetition))
    command = [binary, "-t", str(test["number"]), "-api", test["api"]]
    if test["multithreaded"]:
        command.append("-m")
    command += ["-benchmark"] + limit_arguments(options) + ["-json", base + ".json", "-frametimes", base + ".csv"]
    if options.seed is not None:
        command += ["-seed", str(options.seed)]
    command += devices.run_arguments(window_settings(options), test["api"])
    started = time.monotonic()
    with open(base + ".out", "w") as out, open(base + ".err", "w") as err:
        child = subprocess.Popen(command, cwd=build, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                 process_group=0)
        stop.started(child)
        while child.poll() is None:
            progress(time.monotonic() - started)
            time.sleep(0.2)
        stop.child = None
    result = {"test": test, "repetition": repetition, "id": runfiles.run_id(test["id"], repetition),
              "status": child.returncode, "json": None, "csv": base + ".csv", "wall_s": time.monotonic() - started}
    try:
        result["json"] = runfiles.load_json(base + ".json")
    except runfiles.ResultsError as error:
        result["error"] = [str(error)]
    if runfiles.outcome(result["json"], result["status"]) == "failed":
        result["error"] = [failure_text(base + ".err", result["status"])]
    return result


def limit_arguments(options):
    """What ends each run: -time (the default 4 s unless -frames alone is
    given), -frames, or both, whichever limit comes first."""
    arguments = []
    if options.time is not None or options.frames is None:
        arguments += ["-time", options.time if options.time is not None else DEFAULT_TIME]
    if options.frames is not None:
        arguments += ["-frames", str(options.frames)]
    return arguments


def window_settings(options):
    """The window and device every run is asked for (as summary.json records them)."""
    return {"size": options.size, "fullscreen": options.fullscreen, "present_mode": options.present,
            "vulkan_device": options.device}


def failure_text(err_path, status):
    """What a failed run said on standard error, on one line, shortened."""
    with open(err_path, errors="replace") as file:
        text = " ".join(line.strip() for line in file.read().splitlines() if line.strip())
    if len(text) > ERROR_TEXT_LIMIT:
        text = text[:ERROR_TEXT_LIMIT - 1] + "…"
    return text or ("killed by signal %d" % -status if status < 0 else "exit status %d" % status)


def parse_options():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build directory holding apiduel and resources/")
    parser.add_argument("-repeat", type=int, default=DEFAULT_REPEAT,
                        help="runs of every combination, in interleaved rounds (%d)" % DEFAULT_REPEAT)
    parser.add_argument("-time", default=None,
                        help="measured seconds per run after the warm-up (%s unless -frames alone)" % DEFAULT_TIME)
    parser.add_argument("-frames", type=int, default=None,
                        help="measured frames per run after the warm-up; with -time too, the first limit ends a run")
    parser.add_argument("-seed", type=int, default=1, help="seed of the balls, the same for both APIs (1)")
    parser.add_argument("-only", default=None,
                        help="only these combinations, e.g. t2-gl,t2-vk (the names of the result files)")
    parser.add_argument("--results", default=None, help="where results/<date-time>/ goes (the source tree)")
    parser.add_argument("-size", default=None, help="every run's window size, WIDTHxHEIGHT (800x600)")
    parser.add_argument("-fullscreen", action="store_true", help="every run on the whole screen")
    parser.add_argument("-present", default=None, choices=("immediate", "mailbox", "fifo", "fifo_relaxed"),
                        help="every run's present mode (Vulkan: immediate, else mailbox; OpenGL: swap interval 0)")
    parser.add_argument("-device", default=None, help="the Vulkan device, by index or a part of its name")
    options = parser.parse_args()
    if options.size is not None and not re.fullmatch(r"[0-9]+x[0-9]+", options.size):
        parser.error("-size takes WIDTHxHEIGHT in pixels, e.g. 1280x960")
    if options.size is not None and options.fullscreen:
        parser.error("-size and -fullscreen exclude each other")
    seconds = None
    if options.time is not None or options.frames is None:
        try:
            seconds = float(options.time if options.time is not None else DEFAULT_TIME)
            if not 0 <= seconds < float("inf"):
                raise ValueError
        except ValueError:
            parser.error("-time takes a number of seconds")
    if options.frames is not None and not 1 <= options.frames <= 0xFFFFFFFF:
        parser.error("-frames takes a whole number of frames of at least 1")
    if options.repeat < 1:
        parser.error("-repeat takes a whole number of at least 1")
    return options, seconds


def main():
    options, seconds = parse_options()
    build = os.path.abspath(options.build)
    binary = os.path.join(build, "apiduel")
    tests = list_tests(binary)
    if options.only:
        wanted = options.only.split(",")
        unknown = [name for name in wanted if name not in [t["id"] for t in tests]]
        if unknown:
            print("suite.py: -only: no combination %s (there are %s)" %
                  (", ".join(unknown), ", ".join(t["id"] for t in tests)), file=sys.stderr)
            return 2
        tests = [t for t in tests if t["id"] in wanted]
    root = options.results or os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "results")
    outdir = os.path.join(root, datetime.datetime.now().strftime("%Y-%m-%d_%H-%M-%S"))
    os.makedirs(outdir, exist_ok=True)

    order = interleaved_order(tests, options.repeat)
    stop = Stop()
    done = []
    overheads = []
    interactive = sys.stderr.isatty()
    print("Results go to %s" % outdir, file=sys.stderr)
    for index, (repetition, test) in enumerate(order):
        if stop.signal:
            break
        overhead = sum(overheads) / len(overheads) if overheads else STARTUP_GUESS_S
        # Runs limited by frames alone last as long as the machine needs: guess from those so far.
        walls = [r["wall_s"] for r in done]
        per_run = seconds + 1.0 + overhead if seconds is not None else (
            sum(walls) / len(walls) if walls else 1.0 + overhead)
        label = "[%d/%d] round %d/%d: -t %d -api %s%s  %s" % (
            index + 1, len(order), repetition, options.repeat, test["number"], test["api"],
            " -m" if test["multithreaded"] else "", test["title"])

        def progress(elapsed, label=label, later=(len(order) - index - 1) * per_run, per_run=per_run):
            if interactive:
                left = max(per_run - elapsed, 0) + later
                sys.stderr.write("\r\033[K%s  (about %s left)" % (label, format_left(left)))
                sys.stderr.flush()

        if not interactive:
            print("%s  (about %s left)" % (label, format_left((len(order) - index) * per_run)),
                  file=sys.stderr, flush=True)
        result = run_one(binary, build, test, repetition, options, outdir, stop, progress)
        if interactive:
            sys.stderr.write("\r\033[K")
        outcome = runfiles.outcome(result["json"], result["status"])
        shown = {"measured": "ok", "interrupted": "interrupted",
                 "failed": "FAILED: " + " ".join(result.get("error", []))}[outcome]
        print("%s  %s" % (label, shown), file=sys.stderr, flush=True)
        done.append(result)
        if outcome == "measured" and seconds is not None:
            overheads.append(max(result["wall_s"] - seconds - 1.0, 0.0))

    # Every planned run, in order; those that did not happen have no status.
    planned = done + [{"test": t, "repetition": r, "id": runfiles.run_id(t["id"], r), "status": None,
                       "json": None, "csv": None} for r, t in order[len(done):]]
    for position, result in enumerate(planned, start=1):
        result["position"] = position
    data = summary.build(tests, planned, {"repetitions": options.repeat, "time_limit_s": seconds,
                                          "frame_limit": options.frames, "window": window_settings(options),
                                          "seed": options.seed, "stopped_by": stop.signal})
    summary.write_json(data, os.path.join(outdir, "summary.json"))
    text = summary.markdown(data)
    with open(os.path.join(outdir, "summary.md"), "w", encoding="utf-8") as file:
        file.write(text)
    sys.stdout.write(text)
    sys.stdout.flush()
    try:
        summary.chart(data, lambda run: os.path.join(outdir, run + ".csv"), os.path.join(outdir, "summary.png"))
    except Exception as error:  # the table is still worth having
        print("summary.png could not be drawn: %s" % error, file=sys.stderr)
        return 1
    if stop.signal:
        return 128 + stop.signal
    return 1 if any(run["outcome"] == "failed" for run in data["runs"]) else 0


if __name__ == "__main__":
    sys.exit(main())
