"""The comparison suite: every test of the benchmark, each run in its own
process and repeated, then a summary of OpenGL against Vulkan on this
machine with 95% intervals and verdicts.

    suite.py --build DIR [-repeat N] [-budget MINUTES] [-time SECONDS] [-min-frames N] [-frames N]
             [-seed N] [-only IDS] [--results DIR] [-size WxH | -fullscreen] [-present MODE] [-device N|NAME]

The runs go round by round: each round runs every combination once, scene
by scene, and within a scene the combinations in a balanced order (the rows
of a Williams design in turn), so that a machine that drifts (heat, other
load) treats every API alike. After the planned rounds (3, or -repeat N)
the suite adds whole rounds while a scene's ratio interval reaches further
than ±10% or a combination has an outlying run, as long as the next round,
predicted from the longest round so far, ends within the budget (-budget MINUTES,
for the whole suite); -repeat N alone runs exactly N rounds. Each run's
JSON, per-frame CSV, standard output and standard error go to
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

from apiduel import devices
from apiduel import formatting
from apiduel import listing
from apiduel import results as runfiles
from apiduel import summary

STARTUP_GUESS_S = 2.5  # set-up, warm-up overshoot and exit, until a run has shown its own
DEFAULT_TIME = "2"
DEFAULT_MIN_FRAMES = 10
DEFAULT_PLANNED_ROUNDS = 3
DEFAULT_BUDGET_MIN = 10.0
ERROR_TEXT_LIMIT = 400


def williams_rows(count):
    """The orders of a Williams design for count combinations: over its rows
    every combination takes every place equally often and follows every
    other one equally often (count rows for an even count, twice as many for
    an odd one: the square and its mirror)."""
    if count < 2:
        return [list(range(count))]
    first, low, high = [0], 1, count - 1
    while len(first) < count:
        first.append(low if len(first) % 2 else high)
        if len(first) % 2:
            high -= 1
        else:
            low += 1
    rows = [[(place + shift) % count for place in first] for shift in range(count)]
    return rows + [row[::-1] for row in rows] if count % 2 else rows


def round_order(tests, repetition):
    """The tests of one round in the order they run: scene by scene, and a
    scene's combinations in the next row of its Williams design, the rows
    going round again for rounds beyond them."""
    order = []
    for number, _ in summary.scenes(tests):
        own = [t for t in tests if t.number == number]
        rows = williams_rows(len(own))
        order += [own[place] for place in rows[(repetition - 1) % len(rows)]]
    return order


def interleaved_order(tests, rounds):
    """(repetition, test) in the order the suite runs them, round by round."""
    return [(repetition, test) for repetition in range(1, rounds + 1) for test in round_order(tests, repetition)]


ORDER_WORDS = ("round by round, every combination once per round, scene by scene; within a scene the "
               "combinations in the rows of a Williams balanced Latin square in turn (and its mirror for an odd "
               "count), so that every combination takes every place and follows every other one equally often "
               "over its rows; the rows go round again in added rounds")


def decide(data, rounds_done, planned, budget_s, round_lengths, elapsed_s):
    """After a round: whether to run another, and why (or why the suite
    stops). The planned rounds always run. Without a budget (-repeat N
    alone) the suite stops after them; with one, it adds a round while an
    answer is unsettled (a ratio wider than ±10% or without three rounds, an
    outlying run) and the next round, predicted to last as long as the
    longest round so far, ends within the budget. A failed run stops it:
    more rounds would fail again. Returns {"more", "reason", "unsettled"}."""
    open_items = summary.unsettled(data)
    if rounds_done < planned:
        return {"more": True, "reason": "planned", "unsettled": open_items}
    if budget_s is None:
        return {"more": False, "reason": "the %d round%s asked for (-repeat %d)" % (
            planned, "" if planned == 1 else "s", planned), "unsettled": open_items}
    if any(run["outcome"] == "failed" for run in data["runs"]):
        return {"more": False, "reason": "a run failed, so no round was added", "unsettled": open_items}
    if not open_items:
        return {"more": False, "reason": "every ratio within ±%d%%, no outlying run" % round(summary.FIRM_WITHIN * 100),
                "unsettled": open_items}
    predicted = max(round_lengths)
    if elapsed_s + predicted > budget_s:
        return {"more": False, "reason": "budget spent; " + ", ".join(open_items), "unsettled": open_items}
    return {"more": True, "reason": ", ".join(open_items), "unsettled": open_items}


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


def run_one(binary, build, test, repetition, options, outdir, stop, progress):
    arguments = ["-benchmark"] + limit_arguments(options)
    if options.seed is not None:
        arguments += ["-seed", str(options.seed)]
    arguments += devices.run_arguments(window_settings(options), test.api)
    return run_process(binary, build, test, repetition, arguments, outdir, stop, progress)


def run_process(binary, build, test, repetition, arguments, outdir, stop, progress):
    """Runs the test with these arguments in a process of its own, its JSON,
    CSV, standard output and error beside the other runs', and reads its
    JSON; a run that failed carries what it said."""
    result = runfiles.RunResult(test, repetition)
    base = os.path.join(outdir, result.id)
    command = [binary] + test.arguments + arguments + ["-json", base + ".json", "-frametimes", base + ".csv"]
    started = time.monotonic()
    with open(base + ".out", "w") as out, open(base + ".err", "w") as err:
        child = subprocess.Popen(command, cwd=build, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                 process_group=0)
        stop.started(child)
        while child.poll() is None:
            progress(time.monotonic() - started)
            time.sleep(0.2)
        stop.child = None
    result.status, result.csv, result.wall_s = child.returncode, base + ".csv", time.monotonic() - started
    try:
        result.json = runfiles.load_json(base + ".json")
    except runfiles.ResultsError as error:
        result.error = [str(error)]
    if runfiles.outcome(result.json, result.status) == "failed":
        result.error = [failure_text(base + ".err", result.status)]
    return result


def limit_arguments(options):
    """What ends each run: -time (the default unless -frames alone is
    given), with at least -min-frames measured frames; -frames, or both,
    whichever limit comes first."""
    arguments = []
    if options.time is not None or options.frames is None:
        arguments += ["-time", options.time if options.time is not None else DEFAULT_TIME,
                      "-min-frames", str(options.min_frames)]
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
    parser.add_argument("-repeat", type=int, default=None,
                        help="rounds to run; alone, exactly these (without it: %d planned, more within the budget)"
                        % DEFAULT_PLANNED_ROUNDS)
    parser.add_argument("-budget", type=float, default=None, metavar="MINUTES",
                        help="add rounds after the planned ones while an answer is unsettled, until the suite has "
                        "run this long (%g unless -repeat alone)" % DEFAULT_BUDGET_MIN)
    parser.add_argument("-time", default=None,
                        help="measured seconds per run after the warm-up (%s unless -frames alone)" % DEFAULT_TIME)
    parser.add_argument("-min-frames", type=int, default=DEFAULT_MIN_FRAMES, dest="min_frames",
                        help="a run's time limit ends it only after this many measured frames (%d)"
                        % DEFAULT_MIN_FRAMES)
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
    if not 1 <= options.min_frames <= 0xFFFFFFFF:
        parser.error("-min-frames takes a whole number of frames of at least 1")
    if options.repeat is not None and options.repeat < 1:
        parser.error("-repeat takes a whole number of at least 1")
    if options.budget is not None and not 0 < options.budget < float("inf"):
        parser.error("-budget takes a number of minutes above 0")
    # -repeat alone: a fixed count; otherwise planned rounds and a budget.
    options.planned = options.repeat or DEFAULT_PLANNED_ROUNDS
    options.budget_s = None if options.repeat and options.budget is None else 60 * (options.budget or DEFAULT_BUDGET_MIN)
    return options, seconds


class Progress:
    """The line on standard error that says which run is going and how much
    is left: what the planned rounds (or the round under way) still need,
    from each combination's own runs so far, and with a budget how long
    added rounds may still take."""

    def __init__(self, tests, options, seconds):
        self.tests, self.options, self.seconds = tests, options, seconds
        self.started = time.monotonic()
        self.walls = {}       # combination: wall seconds of its runs so far
        self.overheads = []   # set-up, warm-up overshoot and exit beyond the measured seconds
        self.interactive = sys.stderr.isatty()

    def finished(self, result):
        self.walls.setdefault(result.test.id, []).append(result.wall_s)
        measured = runfiles.figure(result.json, "elapsed_s")
        if runfiles.outcome(result.json, result.status) == "measured" and measured is not None:
            self.overheads.append(max(result.wall_s - measured - 1.0, 0.0))

    def run_estimate(self, test):
        """A run's length: its combination's runs so far, else its scene's
        (a minimum of frames makes a slow scene's runs longer than the time
        limit), else a guess from the time limit and the start-up so far."""
        own = self.walls.get(test.id)
        scene = [w for t in self.tests if t.number == test.number for w in self.walls.get(t.id, [])]
        if own or scene:
            return sum(own or scene) / len(own or scene)
        overhead = sum(self.overheads) / len(self.overheads) if self.overheads else STARTUP_GUESS_S
        if self.seconds is not None:
            return self.seconds + 1.0 + overhead
        # Runs limited by frames alone last as long as the machine needs: guess from those so far.
        walls = [w for own in self.walls.values() for w in own]
        return sum(walls) / len(walls) if walls else 1.0 + overhead

    def label(self, index, total, repetition, test):
        rounds = ("round %d/%d" % (repetition, self.options.planned) if repetition <= self.options.planned
                  else "round %d (added)" % repetition)
        return "[%d/%d] %s: %s  %s" % (index, total, rounds, test.command_line, test.title)

    def left(self, later, current, elapsed, repetition):
        """later: the runs still to come of the rounds committed to; current:
        the run under way and its elapsed seconds."""
        left = max(self.run_estimate(current) - elapsed, 0) + sum(self.run_estimate(t) for t in later)
        text = "about %s left" % formatting.duration(left)
        if self.options.budget_s is not None:
            budget_left = self.options.budget_s - (time.monotonic() - self.started)
            if budget_left > left:
                text += ", up to %s if %s are added" % (
                    formatting.duration(budget_left), "more rounds" if repetition > self.options.planned else "rounds")
        return text

    def show(self, label, later, current, elapsed, repetition):
        if self.interactive:
            sys.stderr.write("\r\033[K%s  (%s)" % (label, self.left(later, current, elapsed, repetition)))
            sys.stderr.flush()

    def start(self, label, later, current, repetition):
        if not self.interactive:
            print("%s  (%s)" % (label, self.left(later, current, 0.0, repetition)), file=sys.stderr, flush=True)

    def end(self, label, shown):
        if self.interactive:
            sys.stderr.write("\r\033[K")
        print("%s  %s" % (label, shown), file=sys.stderr, flush=True)


def only_tests(tests, only, script, kind):
    """The tests that -only names (result file names, comma-separated), all
    of them without it; None, with a message, when it names one that is not
    among them."""
    if not only:
        return tests
    wanted = only.split(",")
    unknown = [name for name in wanted if name not in [t.id for t in tests]]
    if unknown:
        print("%s: -only: no %s %s (there are %s)" % (script, kind, ", ".join(unknown),
                                                      ", ".join(t.id for t in tests)), file=sys.stderr)
        return None
    return [t for t in tests if t.id in wanted]


# results/ at the top of the source tree, two folders above this package.
RESULTS_ROOT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "results")


def results_directory(results):
    """A new results/<date>_<time>/ under results (the source tree's when None)."""
    root = results or RESULTS_ROOT
    outdir = os.path.join(root, datetime.datetime.now().strftime("%Y-%m-%d_%H-%M-%S"))
    os.makedirs(outdir, exist_ok=True)
    return outdir


def with_positions(result_list):
    for position, result in enumerate(result_list, start=1):
        result.position = position
    return result_list


def main():
    options, seconds = parse_options()
    build = os.path.abspath(options.build)
    binary = os.path.join(build, "apiduel")
    listed = listing.read_for(binary, "suite.py")
    if listed is None:
        return 2
    tests = only_tests(listed, options.only, "suite.py", "combination")
    if tests is None:
        return 2
    outdir = results_directory(options.results)

    settings = {"planned_rounds": options.planned, "adaptive": options.budget_s is not None,
                "budget_s": options.budget_s, "time_limit_s": seconds, "frame_limit": options.frames,
                "min_frames": options.min_frames if seconds is not None else None, "seed": options.seed,
                "order": ORDER_WORDS, "window": window_settings(options), "stopped_by": 0}
    stop = Stop()
    progress = Progress(tests, options, seconds)
    done, round_lengths, added = [], [], []
    decision = None
    print("Results go to %s" % outdir, file=sys.stderr)
    repetition = 0
    while not stop.signal:
        repetition += 1
        this_round = round_order(tests, repetition)
        later_rounds = [t for r in range(repetition + 1, options.planned + 1) for t in round_order(tests, r)]
        total = len(done) + len(this_round) + len(later_rounds)
        round_started = time.monotonic()
        for place, test in enumerate(this_round):
            if stop.signal:
                break
            later = this_round[place + 1:] + later_rounds
            label = progress.label(len(done) + 1, total, repetition, test)
            progress.start(label, later, test, repetition)
            result = run_one(binary, build, test, repetition, options, outdir, stop,
                             lambda elapsed, label=label, later=later, test=test:
                             progress.show(label, later, test, elapsed, repetition))
            outcome = runfiles.outcome(result.json, result.status)
            progress.end(label, {"measured": "ok", "interrupted": "interrupted",
                                 "failed": "FAILED: " + " ".join(result.error)}[outcome])
            progress.finished(result)
            done.append(result)
        if stop.signal:
            break
        round_lengths.append(time.monotonic() - round_started)
        data = summary.build(tests, with_positions(list(done)), settings)
        decision = decide(data, repetition, options.planned, options.budget_s, round_lengths,
                          time.monotonic() - progress.started)
        if options.budget_s is not None and repetition >= options.planned:
            print("Round %d done in %s: %s" % (
                repetition, formatting.duration(round_lengths[-1]),
                "adding round %d (%s)" % (repetition + 1, decision["reason"]) if decision["more"]
                else "stopping (%s)" % decision["reason"]), file=sys.stderr, flush=True)
        if not decision["more"]:
            break
        if repetition >= options.planned:
            added.append({"round": repetition + 1, "because": decision["unsettled"]})

    # Every planned run, in order; those that did not happen have no status.
    ran = {result.id for result in done}
    planned = done + [runfiles.RunResult(t, r) for r, t in interleaved_order(tests, max(options.planned, repetition))
                      if runfiles.run_id(t.id, r) not in ran]
    settings["stopped_by"] = stop.signal
    data = summary.build(tests, with_positions(planned), settings)
    data["rounds"] = {
        "run": repetition, "planned": options.planned, "added": added,
        "stop_reason": ("stopped by %s" % data["stopped_by"]) if stop.signal else decision["reason"],
        "unsettled": summary.unsettled(data), "round_s": round_lengths,
        "elapsed_s": time.monotonic() - progress.started}
    return finish(data, summary.markdown(data),
                  lambda path: summary.chart(data, lambda run: os.path.join(outdir, run + ".csv"), path),
                  outdir, stop.signal)


def finish(data, text, draw_chart, outdir, stopped_by):
    """Writes summary.json, summary.md (the text, also printed) and
    summary.png (draw_chart(path)) into outdir, and gives the exit status:
    128 + the signal that stopped the runs, 1 when a run failed or the chart
    could not be drawn, else 0."""
    summary.write_json(data, os.path.join(outdir, "summary.json"))
    with open(os.path.join(outdir, "summary.md"), "w", encoding="utf-8") as file:
        file.write(text)
    sys.stdout.write(text)
    sys.stdout.flush()
    try:
        draw_chart(os.path.join(outdir, "summary.png"))
    except Exception as error:  # the table is still worth having
        print("summary.png could not be drawn: %s" % error, file=sys.stderr)
        return 1
    if stopped_by:
        return 128 + stopped_by
    return 1 if any(run["outcome"] == "failed" for run in data["runs"]) else 0

