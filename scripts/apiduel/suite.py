"""The comparison suite: every test of the benchmark, each run in its own
process and repeated, then a summary of OpenGL against Vulkan on this
machine with 95% intervals and verdicts.

    suite.py --build DIR [-repeat N] [-budget MINUTES] [-time SECONDS] [-min-frames N] [-frames N]
             [-seed N] [-only IDS] [--results DIR] [-size WxH | -fullscreen] [-present MODE] [-device N|NAME]
             [-history URL | -no-history] [-machine NAME]

The runs go round by round: each round runs every combination once, scene
by scene, and within a scene the combinations in a balanced order (the rows
of a Williams design in turn), so that a machine that drifts (heat, other
load) treats every API alike. After the planned rounds (3, or -repeat N)
the suite adds rounds of one scene at a time (all of its combinations, in
its balanced order) while a scene's ratio interval reaches further than
±10%: next the scene with the widest interval whose round, predicted from
the scene's longest round so far, ends within the budget (-budget MINUTES,
for the whole suite); -repeat N alone runs exactly N rounds. An outlying run is
named, but is no reason by itself to add rounds. A run far past its
expected length is ended (the watchdog), marked hung, and the suite goes
on. Each run's
JSON, per-frame CSV, standard output and standard error go to
results/<date-time>/t<T>-<api>[-m].r<N>.*; then summary.json, summary.md
(also printed), summary.png and report.html (every run's frames, to open in a
browser); then the sitting goes into the history (apiduel.history). A run
that fails is marked failed, one cut short (its window closed, a signal
sent to it alone) interrupted, and the others still run. Ctrl-C (or SIGINT
or SIGTERM sent to the suite) ends the run in progress as the program does,
once, skips the rest and summarises what ran.
-size, -fullscreen and -present go to every run, -device to the Vulkan runs
(OpenGL runs on the GPU the window system gives it). Without -device, the
Vulkan runs get the device OpenGL runs on, as `apiduel -list-devices` finds
it, or the suite refuses to start (exit status 2), saying how to choose one
GPU for both; the summary says whether all runs ran on one device.

Exit status (one table for the suite, ab, the ramp, compare and history
check; when several apply, the first of 128+N, 2, 4, 5, 0 wins):
  0      every run whole, every output written
  2      a wrong option, or no test to run
  4      a run failed or was interrupted: the figures rest on fewer runs
         than planned
  5      summary.png, report.html or the history's record could not be
         written (the summary printed is whole)
  128+N  the suite was stopped by signal N (130 for Ctrl-C, 143 for SIGTERM)
"""
import argparse
import datetime
import math
import os
import re
import signal
import subprocess
import sys
import time

from apiduel import calibration
from apiduel import devices
from apiduel import formatting
from apiduel import history
from apiduel import intervals
from apiduel import listing
from apiduel import report
from apiduel import results as runfiles
from apiduel import status
from apiduel import summary

STARTUP_GUESS_S = 2.5  # set-up, warm-up overshoot and exit, until a run has shown its own
DEFAULT_TIME = "2"
DEFAULT_MIN_FRAMES = 10
DEFAULT_PLANNED_ROUNDS = 3
DEFAULT_BUDGET_MIN = 10.0
ERROR_TEXT_LIMIT = 400
# What the budget keeps back for the summary and its chart after the last
# round, and for the start before the first, so that the whole command ends
# within it.
FINISH_RESERVE_S = 15.0
# The program's seed is a 32-bit unsigned number; it refuses anything else.
SEED_MAX = 0xFFFFFFFF
# The watchdog ends a run after this many times its expected length, and
# never before WATCHDOG_MIN_S; -watchdog SECONDS gives a fixed limit instead.
WATCHDOG_FACTOR = 10
WATCHDOG_MIN_S = 120.0
# A run ended by the watchdog has this long to write its files after SIGTERM
# before it is killed.
WATCHDOG_GRACE_S = 10.0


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


def scene_round(tests, number, repetition):
    """One scene's combinations in its round `repetition`: the scene's
    Williams design's row for that round, the rows going round again for
    rounds beyond them."""
    own = [t for t in tests if t.number == number]
    rows = williams_rows(len(own))
    return [own[place] for place in rows[(repetition - 1) % len(rows)]]


def round_order(tests, repetition):
    """The tests of one whole round in the order they run: scene by scene,
    each scene's combinations in its balanced order (scene_round)."""
    return [t for number, _ in summary.scenes(tests) for t in scene_round(tests, number, repetition)]


def interleaved_order(tests, rounds):
    """(repetition, test) in the order the suite runs them, round by round."""
    return [(repetition, test) for repetition in range(1, rounds + 1) for test in round_order(tests, repetition)]


ORDER_WORDS = ("round by round, every combination once per round, scene by scene; within a scene the "
               "combinations in the rows of a Williams balanced Latin square in turn (and its mirror for an odd "
               "count), so that every combination takes every place and follows every other one equally often "
               "over its rows; added rounds are rounds of one scene, its rows going on where they were")


def scene_width(scene):
    """How far the scene's widest ratio interval reaches (as
    relative_half_width measures it); infinite while a ratio has no
    interval or fewer rounds than a verdict needs, since those come first."""
    widths = []
    for ratio in scene["ratios"]:
        if ratio["pairs"] < intervals.VERDICT_MIN_RUNS or ratio["within"] is None:
            return math.inf
        widths.append(ratio["within"])
    return max(widths, default=0.0)


def decide(data, planned, budget_s, round_costs, elapsed_s, firm_within=summary.FIRM_WITHIN):
    """After the planned rounds, and after each added round: the scene to
    give another round, or why the suite stops. The planned rounds always
    run. Without a budget (-repeat N alone) the suite stops after them; with
    one, a scene gets another round while its answer is unsettled (a ratio
    wider than ±10% or without three rounds): of those scenes whose next
    round, predicted to last as long as the scene's longest round so far,
    ends within the budget, the one with the widest interval (ties: the
    first scene). A failed run stops it: more rounds would fail again.
    round_costs: {scene number: (mean, longest) seconds of its rounds so
    far}. Returns {"more", "scene", "reason", "unsettled", "widest"}:
    widest is the unsettled scene with the widest interval, whether or not
    its round fits ({"scene", "name", "within" (None: no interval yet),
    "fits"}), None when every scene is firm."""
    open_items = summary.unsettled(data, firm_within)
    decision = {"more": False, "scene": None, "unsettled": open_items, "widest": None}
    if budget_s is None:
        return dict(decision, reason="the %d round%s asked for (-repeat %d)" % (
            planned, "" if planned == 1 else "s", planned))
    if any(run["outcome"] == "failed" for run in data["runs"]):
        return dict(decision, reason="a run failed, so no round was added")
    if not open_items:
        return dict(decision, reason="every ratio within ±%d%%" % round(firm_within * 100))
    unsettled_scenes = []
    for scene in data["scenes"]:
        items = summary.scene_unsettled(scene, firm_within)
        if items:
            _, longest_s = round_costs.get(scene["test"], (0.0, 0.0))
            unsettled_scenes.append((scene_width(scene), -scene["test"], scene, items,
                                     elapsed_s + longest_s <= budget_s))
    width, _, widest, _, fits = max(unsettled_scenes, key=lambda c: c[:2])
    decision["widest"] = {"scene": widest["test"], "name": widest["scene"],
                          "within": None if math.isinf(width) else width, "fits": fits}
    candidates = [c for c in unsettled_scenes if c[4]]
    if not candidates:
        return dict(decision, reason="budget spent; " + ", ".join(open_items))
    _, _, scene, items, _ = max(candidates, key=lambda c: c[:2])
    return dict(decision, more=True, scene=scene["test"], reason=", ".join(items), because=items)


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


def run_one(binary, build, test, repetition, options, outdir, stop, progress, expected_s):
    return run_process(binary, build, test, repetition, benchmark_arguments(options, test.api), outdir, stop,
                       progress, watchdog_limit(expected_s, options.watchdog))


def benchmark_arguments(options, api):
    """A sitting's arguments of one benchmark run of the API: its limits,
    the seed, and the window and device options."""
    arguments = ["-benchmark"] + limit_arguments(options)
    if options.seed is not None:
        arguments += ["-seed", str(options.seed)]
    return arguments + devices.run_arguments(window_settings(options), api)


def watchdog_limit(expected_s, fixed_s=None, minimum_s=WATCHDOG_MIN_S):
    """How long a run may take before the watchdog ends it: the fixed limit
    when one is given, else far past its expected length and never less than
    the minimum."""
    return fixed_s if fixed_s is not None else max(minimum_s, WATCHDOG_FACTOR * expected_s)


def run_process(binary, build, test, repetition, arguments, outdir, stop, progress, limit_s=None, env=None):
    """Runs the test with these arguments in a process of its own, its JSON,
    CSV, standard output and error beside the other runs', and reads its
    JSON; a run that failed carries what it said. A run still going after
    limit_s is hung: the watchdog sends it SIGTERM (the program then writes
    what it has), and SIGKILL if it is still there after a grace period."""
    result = runfiles.RunResult(test, repetition)
    base = os.path.join(outdir, result.id)
    command = [binary] + test.arguments + arguments + ["-json", base + ".json", "-frametimes", base + ".csv"]
    started = time.monotonic()
    with open(base + ".out", "w") as out, open(base + ".err", "w") as err:
        child = subprocess.Popen(command, cwd=build, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                 process_group=0, env=env)
        stop.started(child)
        ended_at = None
        while child.poll() is None:
            elapsed = time.monotonic() - started
            progress(elapsed)
            if limit_s is not None and ended_at is None and elapsed > limit_s:
                ended_at = elapsed
                result.hung = True
                child.terminate()
            elif ended_at is not None and elapsed > ended_at + WATCHDOG_GRACE_S:
                child.kill()
            time.sleep(0.2)
        stop.child = None
    result.status, result.csv, result.wall_s = child.returncode, base + ".csv", time.monotonic() - started
    try:
        result.json = runfiles.load_json(base + ".json")
    except runfiles.ResultsError as error:
        result.error = [str(error)]
    if result.hung:
        result.error = ["hung: the watchdog ended it after %s (%s allowed)" % (
            formatting.duration(ended_at), formatting.duration(limit_s))]
    elif runfiles.result_outcome(result) == "failed":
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


def add_window_options(parser):
    """The window and device options that go to every run (the suite's and the ramp's)."""
    parser.add_argument("-size", default=None, help="every run's window size, WIDTHxHEIGHT (800x600)")
    parser.add_argument("-fullscreen", action="store_true", help="every run on the whole screen")
    parser.add_argument("-present", default=None, choices=("immediate", "mailbox", "fifo", "fifo_relaxed"),
                        help="every run's present mode (without it, Vulkan: immediate, else mailbox; OpenGL: swap "
                        "interval 0); mailbox goes to the Vulkan runs only, as OpenGL has none")
    parser.add_argument("-device", default=None, help="the Vulkan device, by index or a part of its name")


def check_window_options(parser, options):
    """The window options every run is given, checked before the first run
    (the suite's and the ramp's)."""
    if options.size is not None and not re.fullmatch(r"[0-9]+x[0-9]+", options.size):
        parser.error("-size takes WIDTHxHEIGHT in pixels, e.g. 1280x960")
    if options.size is not None and options.fullscreen:
        parser.error("-size and -fullscreen exclude each other")


def check_seed(parser, seed):
    """The program takes a seed from 0 to 2^32 - 1 and seeds at random
    otherwise: refused here, before any run, so no run goes unseeded."""
    if seed is not None and not 0 <= seed <= SEED_MAX:
        parser.error("-seed takes a whole number from 0 to %d" % SEED_MAX)


def window_settings(options):
    """The window and device every run is asked for (as summary.json records
    them): with the Vulkan device the sitting chose, where it chose one."""
    settings = {"size": options.size, "fullscreen": options.fullscreen, "present_mode": options.present,
                "vulkan_device": options.device}
    chosen = getattr(options, "vulkan_device_chosen", None)
    if chosen and chosen["chosen"]:
        settings.update(vulkan_device_chosen=chosen["device"], vulkan_device_chosen_as=chosen["chosen"])
    return settings


def failure_text(err_path, exit_status):
    """What a failed run said on standard error, on one line, shortened."""
    with open(err_path, errors="replace") as file:
        text = " ".join(line.strip() for line in file.read().splitlines() if line.strip())
    if len(text) > ERROR_TEXT_LIMIT:
        text = text[:ERROR_TEXT_LIMIT - 1] + "…"
    return text or ("killed by signal %d" % -exit_status if exit_status < 0 else "exit status %d" % exit_status)


def build_parser():
    """The command line's options, for parse_options and the usage document's check."""
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build directory holding apiduel and resources/")
    add_sitting_options(parser)
    return parser


def parse_options():
    return checked_options(build_parser())


def add_sitting_options(parser, target="an answer is unsettled"):
    """The options of a sitting of rounds: the suite's, and the A/B sitting's."""
    parser.add_argument("-repeat", type=int, default=None,
                        help="rounds to run; alone, exactly these (without it: %d planned, more within the budget)"
                        % DEFAULT_PLANNED_ROUNDS)
    parser.add_argument("-budget", type=float, default=None, metavar="MINUTES",
                        help="add rounds after the planned ones while %s, until the sitting has run this long "
                        "(%g unless -repeat alone)" % (target, DEFAULT_BUDGET_MIN))
    parser.add_argument("-time", default=None,
                        help="measured seconds per run after the warm-up (%s unless -frames alone)" % DEFAULT_TIME)
    parser.add_argument("-min-frames", type=int, default=DEFAULT_MIN_FRAMES, dest="min_frames",
                        help="a run's time limit ends it only after this many measured frames (%d)"
                        % DEFAULT_MIN_FRAMES)
    parser.add_argument("-frames", type=int, default=None,
                        help="measured frames per run after the warm-up; with -time too, the first limit ends a run")
    parser.add_argument("-seed", type=int, default=1,
                        help="seed of the balls, the same for both APIs, 0 to %d (1)" % SEED_MAX)
    parser.add_argument("-only", default=None,
                        help="only these combinations, e.g. t2-gl,t2-vk (the names of the result files)")
    parser.add_argument("-watchdog", type=float, default=None, metavar="SECONDS",
                        help="end a run as hung after this many seconds (without it: %d times its expected length, "
                        "at least %g s)" % (WATCHDOG_FACTOR, WATCHDOG_MIN_S))
    parser.add_argument("--results", default=None, help="where results/<date-time>/ goes (the source tree)")
    add_window_options(parser)
    history.add_options(parser)


def checked_options(parser, argv=None):
    """Parses and checks a sitting's options before any run: (options,
    seconds of each run's time limit or None)."""
    options = parser.parse_args(argv)
    check_window_options(parser, options)
    check_seed(parser, options.seed)
    history.check_options(parser, options)
    if options.only is not None and not any(options.only.split(",")):
        parser.error("-only names no combination: give them, e.g. -only t2-gl,t2-vk, or leave -only out for all")
    if options.watchdog is not None and not 0 < options.watchdog < float("inf"):
        parser.error("-watchdog takes a number of seconds above 0")
    seconds = None
    if options.time is not None or options.frames is None:
        try:
            seconds = float(options.time if options.time is not None else DEFAULT_TIME)
            if not 0 <= seconds < float("inf"):
                raise ValueError
        except ValueError:
            parser.error("-time takes a number of seconds")
        # Below 1 s the program has no warm-up: every run would measure its set-up frames.
        if seconds < 1:
            parser.error("-time takes at least 1 second in the suite: below that a run has no warm-up, and its "
                         "first frames would be measured")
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
        # The line last drawn: it is redrawn only when its text changes (about
        # once a second), since every redraw wakes the terminal, and on a
        # desktop its compositor, while the run is being measured.
        self.shown = None

    def finished(self, result):
        self.walls.setdefault(result.test.id, []).append(result.wall_s)
        measured = runfiles.figure(result.json, "elapsed_s")
        if runfiles.result_outcome(result) == "measured" and measured is not None:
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
            text = "%s  (%s)" % (label, self.left(later, current, elapsed, repetition))
            if text != self.shown:
                sys.stderr.write("\r\033[K" + text)
                sys.stderr.flush()
                self.shown = text

    def start(self, label, later, current, repetition):
        if not self.interactive:
            print("%s  (%s)" % (label, self.left(later, current, 0.0, repetition)), file=sys.stderr, flush=True)

    def end(self, label, shown):
        if self.interactive:
            sys.stderr.write("\r\033[K")
            self.shown = None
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


def results_directory(results, suffix=""):
    """A new results/<date>_<time><suffix>/ under results (the source tree's
    when None), made here and by no one else: a second suite started in the
    same second gets <date>_<time><suffix>-2 (then -3, ...)."""
    root = results or RESULTS_ROOT
    os.makedirs(root, exist_ok=True)
    stamp = datetime.datetime.now().strftime("%Y-%m-%d_%H-%M-%S") + suffix
    for attempt in range(1, 1000):
        outdir = os.path.join(root, stamp if attempt == 1 else "%s-%d" % (stamp, attempt))
        try:
            os.mkdir(outdir)
            return outdir
        except FileExistsError:
            continue
    raise RuntimeError("no free results folder for %s under %s" % (stamp, root))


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
        return status.USAGE
    tests = only_tests(listed, options.only, "suite.py", "combination")
    if tests is None:
        return status.USAGE
    options.vulkan_device_chosen = devices.device_for_sitting(binary, build, options.device, {t.api for t in tests},
                                                              "suite.py")
    if options.vulkan_device_chosen is None:
        return status.USAGE
    outdir = results_directory(options.results)

    settings = {"planned_rounds": options.planned, "adaptive": options.budget_s is not None,
                "budget_s": options.budget_s, "time_limit_s": seconds, "frame_limit": options.frames,
                "min_frames": options.min_frames if seconds is not None else None, "seed": options.seed,
                "order": ORDER_WORDS, "window": window_settings(options), "stopped_by": 0}
    print("Results go to %s" % outdir, file=sys.stderr)
    stop = Stop()
    progress = Progress(tests, options, seconds)

    def run_test(test, repetition, show):
        return run_one(binary, build, test, repetition, options, outdir, stop, show, progress.run_estimate(test))

    data = sitting(tests, options, settings, stop, progress, run_test,
                   lambda planned: summary.build(tests, with_positions(planned), settings))
    finished = finish(data, summary.markdown(data),
                      lambda path: summary.chart(data, lambda run: os.path.join(outdir, run + ".csv"), path),
                      outdir, stop.signal)
    return status.combine(finished, record_finished(outdir, options, stop.signal))


def record_finished(outdir, options, stopped_by):
    """A sitting that ran to its end goes into the history (one cut short
    does not): OUTPUT_FAILED when its record could not be written, else
    CLEAR."""
    if not stopped_by and history.after_sitting(outdir, options, options.results) is False:
        return status.OUTPUT_FAILED
    return status.CLEAR


def sitting(tests, options, settings, stop, progress, run_test, summarise, firm_within=summary.FIRM_WITHIN):
    """Runs the rounds: the planned ones (every scene, round by round), then
    rounds of the scene that decide() names, until it says stop or a signal
    came. run_test(test, repetition, show) runs one; summarise(results)
    builds the summary's data from every intended run in order (those that
    did not run without a status). Returns that data with its "rounds"."""
    numbers = [number for number, _ in summary.scenes(tests)]
    queue = [(number, repetition) for repetition in range(1, options.planned + 1) for number in numbers]
    scene_rounds = {number: 0 for number in numbers}
    scene_round_s = {number: [] for number in numbers}
    done, pending, added, round_lengths, calibrated, memory_calibrated = [], [], [], [], [], []
    decision, round_started = None, time.monotonic()
    while not stop.signal:
        if not queue:
            data = summarise(list(done))
            costs = {n: (sum(v) / len(v), max(v)) for n, v in scene_round_s.items() if v}
            budget_s = None if options.budget_s is None else options.budget_s - FINISH_RESERVE_S
            decision = decide(data, options.planned, budget_s, costs, time.monotonic() - progress.started,
                              firm_within)
            if options.budget_s is not None:
                print("Rounds so far %s: %s" % (
                    ", ".join("%s %d" % (scene, scene_rounds[n]) for n, scene in summary.scenes(tests)),
                    "adding round %d of %s (%s; %s)" % (
                        scene_rounds[decision["scene"]] + 1, dict(summary.scenes(tests))[decision["scene"]],
                        decision["reason"], summary.widest_words(decision["widest"]))
                    if decision["more"] else "stopping (%s)" % decision["reason"]), file=sys.stderr, flush=True)
            if not decision["more"]:
                break
            number = decision["scene"]
            queue.append((number, scene_rounds[number] + 1))
            added.append({"round": scene_rounds[number] + 1, "scene": number, "because": decision["because"],
                          "widest": decision["widest"]})
        number, repetition = queue.pop(0)
        whole_round = repetition <= options.planned
        if number == numbers[0] and whole_round:
            round_started = time.monotonic()
        if number == numbers[0] or not whole_round:
            # The machine's own speed, once a round, between runs: compare shows its drift between sittings.
            calibrated.append(calibration.measure())
            memory_calibrated.append(calibration.measure_memory())
        this_round = scene_round(tests, number, repetition)
        later_rounds = [t for n, r in queue for t in scene_round(tests, n, r)]
        scene_started = time.monotonic()
        for place, test in enumerate(this_round):
            if stop.signal:
                pending = [(t, repetition) for t in this_round[place:]]
                break
            later = this_round[place + 1:] + later_rounds
            total = len(done) + 1 + len(later)
            label = progress.label(len(done) + 1, total, repetition, test)
            progress.start(label, later, test, repetition)
            result = run_test(test, repetition, lambda elapsed, label=label, later=later, test=test:
                              progress.show(label, later, test, elapsed, repetition))
            outcome = runfiles.result_outcome(result)
            progress.end(label, {"measured": "ok", "interrupted": "interrupted",
                                 "failed": "FAILED: " + " ".join(result.error)}[outcome])
            progress.finished(result)
            done.append(result)
        if stop.signal:
            break
        scene_rounds[number] = repetition
        scene_round_s[number].append(time.monotonic() - scene_started)
        if number == numbers[-1] and repetition <= options.planned:
            round_lengths.append(time.monotonic() - round_started)
    # Every intended run, in order; those that did not happen have no status.
    pending += [(t, r) for n, r in queue for t in scene_round(tests, n, r)]
    settings["stopped_by"] = stop.signal
    data = summarise(done + [runfiles.RunResult(t, r) for t, r in pending])
    data["calibration"] = calibration.record(calibrated, memory_calibrated)
    data["rounds"] = {
        "run": max(scene_rounds.values(), default=0), "planned": options.planned, "added": added,
        "stop_reason": ("stopped by %s" % data["stopped_by"]) if stop.signal else decision["reason"],
        "unsettled": summary.unsettled(data, firm_within), "round_s": round_lengths,
        "per_scene": [{"test": n, "scene": scene, "rounds": scene_rounds[n], "round_s": scene_round_s[n]}
                      for n, scene in summary.scenes(tests)],
        "elapsed_s": time.monotonic() - progress.started}
    return data


# report.html's title, by the kind of summary beside it.
REPORT_TITLES = {"suite summary": "OpenGL against Vulkan", "ab summary": "A/B sitting: A against B",
                 "ramp summary": "Draw-call ramp"}


def finish(data, text, draw_chart, outdir, stopped_by):
    """Writes summary.json, summary.md (the text, also printed) and
    summary.png (draw_chart(path)) and report.html into outdir, and gives
    the exit status (status.py): 128 + the signal that stopped the runs;
    RUN_FAILED when a run failed or was interrupted (the figures rest on
    fewer runs than planned); OUTPUT_FAILED when the chart or the report
    could not be written; else CLEAR."""
    summary.write_json(data, os.path.join(outdir, "summary.json"))
    with open(os.path.join(outdir, "summary.md"), "w", encoding="utf-8") as file:
        file.write(text)
    sys.stdout.write(text)
    sys.stdout.flush()
    statuses = [status.signalled(stopped_by) if stopped_by else status.CLEAR]
    if any(run["outcome"] in ("failed", "interrupted") for run in data["runs"]):
        statuses.append(status.RUN_FAILED)
    try:
        draw_chart(os.path.join(outdir, "summary.png"))
    except Exception as error:  # the table is still worth having
        print("summary.png could not be drawn: %s" % error, file=sys.stderr)
        statuses.append(status.OUTPUT_FAILED)
    try:
        report.write_for_summary(data, outdir, REPORT_TITLES.get(data.get("kind"), "apiduel"))
    except Exception as error:  # the summary is still worth having
        print("%s could not be written: %s" % (report.REPORT_NAME, error), file=sys.stderr)
        statuses.append(status.OUTPUT_FAILED)
    return status.combine(*statuses)
