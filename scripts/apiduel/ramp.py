"""The draw-call ramp of every combination that `apiduel -list` marks
`-ramp` (the four balls combinations): how many draw calls per second each
sustains at or above a frame-rate floor, repeated and
interleaved like the comparison suite, with 95% intervals and the ratios to
OpenGL in words.

    ramp.py --build DIR [-repeat N] [-ramp-fps F] [-seed N] [-only IDS] [--results DIR]
            [-history URL | -no-history] [-machine NAME]

Each run is `apiduel -t T -api API [-m] -ramp` in its own process; its
JSON, per-frame CSV, standard output and standard error go to
results/<date-time>/t<T>-<api>[-m].r<N>.*, then summary.json, summary.md (also
printed) and summary.png: frame time against draw calls per frame, step by
step, with the floor, and the peaks with their intervals; then the ramps
go into the history (apiduel.history). A run that fails
(or whose first step is already below the floor) is marked failed and the
others still run. Ctrl-C (or SIGINT or SIGTERM sent to it) ends the run in
progress once, skips the rest and summarises what ran.

Exit status (the suite's table; when several apply, the first of 128+N, 2,
4, 5, 0 wins):
  0      every ramp whole, every output written
  2      a wrong option, or no ramp combination to run
  4      a ramp failed or was interrupted: the peaks rest on fewer runs
         than planned
  5      summary.png, report.html or the history's record could not be
         written (the summary printed is whole)
  128+N  stopped by signal N (130 for Ctrl-C, 143 for SIGTERM)
"""
import argparse
import math
import os
import sys
import types

from apiduel import devices
from apiduel import formatting
from apiduel import history
from apiduel import intervals
from apiduel import listing
from apiduel import results as runfiles
from apiduel import status
from apiduel import suite
from apiduel import summary

SCHEMA_VERSION = 1
DEFAULT_REPEAT = 5
DEFAULT_FLOOR_FPS = 30.0
INTERVAL_METHOD = ("per combination: geometric mean of the runs' peaks with Student's t interval on their "
                   "logarithms, turned back; ratios: geometric mean of the per-round ratios of peaks with Student's "
                   "t interval on their logarithms; no interval from one run or from runs that do not vary; words "
                   "need %d rounds" % intervals.VERDICT_MIN_RUNS)
# The figures of a run's peak: (key of ramp.peak, key in the summary, row label, digits).
PEAK_FIGURES = [("draw_calls_per_s", "peak_draw_calls_per_s", "Peak draw calls/s", 0),
                ("draws_per_frame", "peak_draws_per_frame", "Draw calls per frame at the peak", 0),
                ("average_fps", "peak_fps", "Frame rate at the peak, FPS", 2),
                ("api_per_draw_us", "api_per_draw_us", "API time per draw at the peak, µs", 3),
                ("worker_api_per_draw_us", "worker_api_per_draw_us", "Workers' API time per draw at the peak, µs", 3)]
RATIOS = [("vk", False), ("vk", True), ("gl", True)]


def peak_of(document):
    """The run's peak (ramp.peak of its JSON), or None."""
    ramp = document.get("ramp") if isinstance(document, dict) else None
    peak = ramp.get("peak") if isinstance(ramp, dict) else None
    return peak if isinstance(peak, dict) else None


def peak_figure(document, key):
    peak = peak_of(document)
    value = peak.get(key) if peak else None
    return value if intervals.finite(value) else None


def figure_entry(values):
    """A positive figure over the runs as the comparison suite gives it: the
    geometric mean with the interval on the logarithms, or why there is none.
    Every step of a ramp measures at least ten frames, so no figure is marked
    for resting on too few."""
    estimate = intervals.geometric_interval(values)
    return {"estimate": estimate.value if estimate else None,
            "ci95": [estimate.low, estimate.high] if estimate and estimate.low is not None else None,
            "no_interval": estimate.note if estimate else None,
            "runs": estimate.n if estimate else 0,
            "values": values, "few_frames": False, "below_min_frames": False}


def sustains_words(ratio, numerator):
    """The ratio of peaks numerator / OpenGL in words, e.g. "Vulkan sustains
    6.1x the draw calls of OpenGL (5.6–6.7x)"; "no clear difference" first
    when the interval includes 1; none with fewer rounds than a verdict needs."""
    if ratio is None:
        return "no verdict: no pair of runs with a peak"
    reason = intervals._no_verdict(ratio)
    if reason:
        return reason
    text = "%s sustains %sx the draw calls of OpenGL (%s–%sx)" % (
        numerator, formatting.times(ratio.value), formatting.times(ratio.low), formatting.times(ratio.high))
    if ratio.low <= 1 <= ratio.high:
        return "no clear difference: " + text
    return text


def run_entry(result):
    """One run as summary.json lists it, with its ramp's ending and peak."""
    entry = summary.run_entry(result)
    document = result.json
    ramp = document.get("ramp") if isinstance(document, dict) else None
    ramp = ramp if isinstance(ramp, dict) else {}
    entry["ramp_ended_by"] = ramp.get("ended_by")
    entry["steps"] = len(ramp.get("steps") or [])
    for key, name, _, _ in PEAK_FIGURES:
        entry[name] = peak_figure(document, key)
    # A ramp that found no peak measured nothing to count.
    if entry["outcome"] == "measured" and entry["peak_draw_calls_per_s"] is None:
        entry["outcome"] = "failed"
        entry["error"] = entry["error"] or "no peak: %s" % (ramp.get("ended_by") or "no ramp in its JSON")
    return entry


def combination_entry(test, own):
    """A combination's peaks over its measured runs; own: (result, run entry)."""
    measured = [(result, run) for result, run in own if run["outcome"] == "measured"]
    outcomes = [run["outcome"] for _, run in own]
    entry = {"id": test.id, "api": test.api, "multithreaded": test.multithreaded,
             "label": summary.variant_label(test.api, test.multithreaded), "title": test.title,
             "repetitions": len(own),
             "outcomes": {name: outcomes.count(name) for name in ("measured", "interrupted", "failed", "not run")},
             "measured_runs": [run["id"] for _, run in measured],
             "capped_runs": [run["id"] for _, run in measured if run["ramp_ended_by"] == "cap reached"]}
    for _, name, _, _ in PEAK_FIGURES:
        entry[name] = figure_entry([run[name] for _, run in measured])
    entry["cv"] = intervals.coefficient_of_variation(entry["peak_draw_calls_per_s"]["values"])
    entry["noisy"] = entry["cv"] is not None and entry["cv"] > intervals.NOISY_CV
    return entry


def ratio_entry(combinations, runs, api, multithreaded):
    """A variant's peak over OpenGL's, paired by round, with its words."""
    base = next((c for c in combinations if c["api"] == "gl" and not c["multithreaded"]), None)
    other = next((c for c in combinations if (c["api"], c["multithreaded"]) == (api, multithreaded)), None)
    if base is None or other is None:
        return None

    def by_round(combination):
        return {r["repetition"]: r["peak_draw_calls_per_s"] for r in runs
                if r["combination"] == combination["id"] and r["outcome"] == "measured"}

    gl, variant = by_round(base), by_round(other)
    estimate = intervals.paired_ratio([(gl[k], variant[k]) for k in sorted(gl) if k in variant])
    return {"name": "%s / GL" % other["label"], "numerator": other["id"], "denominator": base["id"],
            "ratio": estimate.value if estimate else None,
            "ci95": [estimate.low, estimate.high] if estimate and estimate.low is not None else None,
            "no_interval": estimate.note if estimate else None,
            "pairs": estimate.n if estimate else 0,
            "words": sustains_words(estimate, summary.variant_words(api, multithreaded)),
            "below_min_frames": False}


def build(tests, result_list, settings):
    """Everything the summary says, as data; result_list holds every planned
    run in order (status None for one that did not happen); settings:
    repetitions, floor_fps, seed, stopped_by."""
    runs = [run_entry(r) for r in result_list]
    combinations = [combination_entry(t, [(r, e) for r, e in zip(result_list, runs) if e["combination"] == t.id])
                    for t in tests]
    ratios = [r for r in (ratio_entry(combinations, runs, api, mt) for api, mt in RATIOS) if r]
    for ratio in ratios:
        ratio["devices_differ"] = devices.differ([(r.id, r.json) for r in result_list
                                                  if r.test.id in (ratio["numerator"], ratio["denominator"])])
    warnings = []
    for combination in combinations:
        if combination["noisy"]:
            values = ", ".join("%s %s" % (run_id, formatting.number(value, 0)) for run_id, value in
                               zip(combination["measured_runs"], combination["peak_draw_calls_per_s"]["values"]))
            warnings.append("Noisy: %s: the peaks of its %d measured runs spread by %s (coefficient of variation; "
                            "%s draw calls per second). Run more repetitions (-repeat N) or on a quieter machine." %
                            (combination["label"], len(combination["measured_runs"]),
                             formatting.percent(combination["cv"]), values))
        for run_id in combination["capped_runs"]:
            warnings.append("Cap: %s still ran at or above the floor at the cap on draw calls per frame: its peak is "
                            "a lower bound." % run_id)
    warnings += summary.shared_machine_warning(runs)
    stopped = settings.get("stopped_by") or 0
    return {"schema_version": SCHEMA_VERSION, "kind": "ramp summary",
            "machine": summary.describe_machine(result_list),
            "devices": devices.check([(r.id, r.json) for r in result_list]),
            "settings": {"window": settings.get("window"), "repetitions": settings["repetitions"],
                         "floor_fps": settings["floor_fps"], "seed": settings.get("seed"),
                         "confidence": intervals.CONFIDENCE,
                         "noisy_cv": intervals.NOISY_CV, "verdict_min_rounds": intervals.VERDICT_MIN_RUNS,
                         "interval_method": INTERVAL_METHOD},
            "completed": not stopped,
            "stopped_by": {2: "SIGINT", 15: "SIGTERM"}.get(stopped, "signal %d" % stopped) if stopped else None,
            "combinations": combinations, "ratios": ratios, "warnings": warnings, "runs": runs}


# ---- text ---------------------------------------------------------------

def markdown(data):
    settings, machine = data["settings"], data["machine"]
    about = ("%d repetitions of each combination, interleaved (the runs below, in order)" % settings["repetitions"]
             if settings["repetitions"] > 1 else "One run of each combination")
    about += "; each ramp doubled the draw calls per frame while the frame rate stayed at or above %s FPS, then " \
             "narrowed the step to 2%%" % formatting.number(settings["floor_fps"], 1)
    about += devices.asked_text(settings.get("window"))
    lines = ["# Draw-call ramp: OpenGL against Vulkan", "", about + summary.machine_words(machine) + ".", ""]
    if data.get("devices"):
        lines += [("**%s**" if data["devices"]["same"] is False else "%s") % data["devices"]["text"], ""]
    if data["stopped_by"]:
        lines += ["The ramps were stopped (%s): runs marked *not run* did not happen, and the figures rest on the "
                  "runs that found a peak." % data["stopped_by"], ""]
    if settings["repetitions"] < intervals.VERDICT_MIN_RUNS:
        lines += ["%s gives no verdict: run `./run.sh ramp -repeat N` with N of %d or more." % (
            "One round" if settings["repetitions"] == 1 else "%d rounds" % settings["repetitions"],
            intervals.VERDICT_MIN_RUNS), ""]

    lines += ["## Ratios to OpenGL", "",
              "Peak draw calls per second over OpenGL's, with their 95% intervals over the rounds.", "",
              "| Ratio | Estimate (95% CI) | In words |", "|---|---|---|"]
    for ratio in data["ratios"]:
        lines.append("| %s | %s | %s%s |" % (ratio["name"], summary.ratio_cell(ratio), ratio["words"],
                                             " (devices differ: not comparable)" if ratio["devices_differ"] else ""))
    lines.append("")

    shown = data["combinations"]
    lines += ["## Peaks", "", "| Mean over the runs (95% CI) | " + " | ".join(c["label"] for c in shown) + " |",
              "|---|" + "---|" * len(shown)]
    for _, name, label, digits in PEAK_FIGURES:
        cells = [summary.figure_cell(c[name], digits) or "n/a" for c in shown]
        lines.append("| %s | %s |" % (label, " | ".join(cells)))
        if name == "peak_draw_calls_per_s":
            lines.append("| Spread across runs (CV) | %s |" % " | ".join(formatting.percent(c["cv"]) for c in shown))
    lines.append("| Runs with a peak | %s |" % " | ".join(summary._runs_text(c) for c in shown))
    lines += ["", "Estimates are geometric means over the runs with their 95% intervals (Student's t on the "
              "logarithms); the spread is the coefficient of variation of the runs' peaks. A run's peak is its "
              "highest step at or above the floor: its draw calls over its measured seconds.", ""]

    notes = list(data["warnings"])
    for run in data["runs"]:
        if run["outcome"] == "failed":
            notes.append("Failed: %s (%s, exit status %s): %s" % (run["id"], run["command_line"], run["exit_status"],
                                                                  run["error"]))
        elif run["outcome"] == "interrupted":
            notes.append("Interrupted: %s (%s, %s); its files cover its steps so far, the intervals do not count it."
                         % (run["id"], run["command_line"], run["ended_by"]))
    if notes:
        lines += ["## Warnings", ""] + ["- " + note for note in notes] + [""]

    lines += ["## Runs, in the order they ran", "",
              "| # | Run | Command | Outcome | Steps | Peak draw calls/s | Per frame | FPS | Others' CPU | "
              "Load average |",
              "|---|---|---|---|---|---|---|---|---|---|"]
    for run in data["runs"]:
        lines.append("| %d | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            run["position"], run["id"], run["command_line"] + " -ramp", run["outcome"], run["steps"] or "-",
            formatting.cell(run["peak_draw_calls_per_s"], 0), formatting.cell(run["peak_draws_per_frame"], 0),
            formatting.cell(run["peak_fps"], 2), *summary.load_cells(run)))
    lines.append("")
    return "\n".join(lines)


# ---- chart --------------------------------------------------------------

def steps_of(document):
    """(draw calls per frame, mean frame time in ms) of the run's complete steps, by draw calls."""
    ramp = document.get("ramp") if isinstance(document, dict) else None
    points = []
    for step in (ramp or {}).get("steps") or []:
        mean = (step.get("measured") or {}).get("mean_ms")
        if step.get("complete") and intervals.finite(mean) and intervals.finite(step.get("draws_per_frame")):
            points.append((step["draws_per_frame"], mean))
    return sorted(points)


def chart(data, documents, path):
    """summary.png: left, every run's steps, frame time against draw calls
    per frame (log axes), the floor as a line; right, each combination's
    runs' peaks (dots), their mean (bar) and 95% interval. documents maps a
    run's id to its JSON."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.lines import Line2D
    from matplotlib.ticker import FuncFormatter, LogLocator, NullFormatter

    colours = {label: colour for _, _, label, colour in summary.VARIANTS}
    figure, (curves, peaks) = plt.subplots(1, 2, figsize=(13, 5.5), gridspec_kw={"width_ratios": [3, 2]})
    repetitions = data["settings"]["repetitions"]
    figure.suptitle("Draw-call ramp, %d round%s\n%s" % (repetitions, "s" if repetitions > 1 else "",
                                                          summary.devices_text(data["machine"])), fontsize=11)
    floor_ms = 1000.0 / data["settings"]["floor_fps"]
    for combination in data["combinations"]:
        colour = colours[combination["label"]]
        for run in data["runs"]:
            if run["combination"] != combination["id"] or run["outcome"] not in ("measured", "failed"):
                continue
            points = steps_of(documents.get(run["id"]))
            if points:
                curves.plot([p[0] for p in points], [p[1] for p in points], marker="o", markersize=3, linewidth=1,
                            color=colour, alpha=0.8)
            if run["peak_draws_per_frame"] is not None:
                peak_ms = next((ms for draws, ms in points if draws == run["peak_draws_per_frame"]), None)
                if peak_ms is not None:
                    curves.plot([run["peak_draws_per_frame"]], [peak_ms], marker="*", markersize=11, color=colour,
                                markeredgecolor="black", linestyle="none", zorder=3)
    curves.set_xscale("log")
    curves.set_yscale("log")
    # Plain numbers on the logarithmic axes: 1,000 rather than 10^3; 1, 2, 5 of each decade for the times.
    curves.xaxis.set_major_formatter(FuncFormatter(lambda value, _: "{:,.0f}".format(value)))
    curves.yaxis.set_major_locator(LogLocator(subs=(1.0, 2.0, 5.0)))
    curves.yaxis.set_major_formatter(FuncFormatter(lambda value, _: "{:g}".format(value)))
    curves.yaxis.set_minor_formatter(NullFormatter())
    curves.axhline(floor_ms, color="black", linestyle="--", linewidth=1)
    # x in the axes' fraction, y in milliseconds.
    curves.text(0.99, floor_ms, "floor: %s FPS " % formatting.number(data["settings"]["floor_fps"], 1), va="bottom",
                ha="right", fontsize=9, transform=curves.get_yaxis_transform())
    curves.set_xlabel("draw calls per frame")
    curves.set_ylabel("mean frame time of the step, ms (lower is faster)")
    curves.set_title("every run's steps; a star marks its peak, the last step at or above the floor", fontsize=10)
    curves.legend(handles=[Line2D([], [], color=colours[c["label"]], marker="o", label=c["label"])
                           for c in data["combinations"]], fontsize=9, loc="upper left")

    drawn = [summary.runs_bar(peaks, x, combination, "peak_draw_calls_per_s", colours[combination["label"]])
             for x, combination in enumerate(data["combinations"])]
    peaks.set_xticks(range(len(data["combinations"])), [c["label"] for c in data["combinations"]])
    peaks.set_xlim(-0.6, len(data["combinations"]) - 0.4)
    peaks.set_ylim(bottom=0)
    summary.cut_intervals(peaks, drawn)
    peaks.yaxis.set_major_formatter(FuncFormatter(lambda value, _: "{:,.0f}".format(value)))
    peaks.set_ylabel("draw calls per second at the peak (higher is better)")
    peaks.set_title("each run's peak (dots), their geometric mean (bar)\nand 95% interval", fontsize=10)
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)


# ---- running ------------------------------------------------------------

# A ramp runs until it finds its peak, however long that takes: the watchdog
# waits longer for a first ramp than the suite does for a first run.
WATCHDOG_MIN_S = 300.0

def ramp_arguments(options, api=None):
    """The program's arguments of every ramp of the API: the same balls in
    each, and the window and device options as the suite gives them."""
    arguments = ["-ramp", "-seed", str(options.seed)]
    if options.ramp_fps is not None:
        arguments += ["-ramp-fps", repr(options.ramp_fps)]
    return arguments + devices.run_arguments(suite.window_settings(options), api)


def build_parser():
    """The command line's options, for parse_options and the usage document's check."""
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build directory holding apiduel and resources/")
    parser.add_argument("-repeat", type=int, default=DEFAULT_REPEAT,
                        help="ramps of every combination, in interleaved rounds (%d)" % DEFAULT_REPEAT)
    parser.add_argument("-ramp-fps", dest="ramp_fps", type=float, default=None,
                        help="the floor, in frames per second (the program's %g)" % DEFAULT_FLOOR_FPS)
    parser.add_argument("-seed", type=int, default=1,
                        help="seed of the balls, the same for both APIs, 0 to %d (1)" % suite.SEED_MAX)
    parser.add_argument("-only", default=None, help="only these of the ramp's combinations, e.g. t1-gl,t1-gl-m")
    parser.add_argument("--results", default=None, help="where results/<date-time>/ goes (the source tree)")
    suite.add_window_options(parser)
    history.add_options(parser)
    parser.add_argument("-watchdog", type=float, default=None, metavar="SECONDS",
                        help="end a ramp as hung after this many seconds (without it: %d times its expected length, "
                        "at least %g s)" % (suite.WATCHDOG_FACTOR, WATCHDOG_MIN_S))
    return parser


def parse_options():
    parser = build_parser()
    options = parser.parse_args()
    suite.check_window_options(parser, options)
    suite.check_seed(parser, options.seed)
    history.check_options(parser, options)
    if options.watchdog is not None and not 0 < options.watchdog < float("inf"):
        parser.error("-watchdog takes a number of seconds above 0")
    if options.repeat < 1:
        parser.error("-repeat takes a whole number of at least 1")
    if options.ramp_fps is not None and not (options.ramp_fps > 0 and math.isfinite(options.ramp_fps)):
        parser.error("-ramp-fps takes a frame rate above 0")
    return options


def main():
    options = parse_options()
    build_dir = os.path.abspath(options.build)
    binary = os.path.join(build_dir, "apiduel")
    listed = listing.read_for(binary, "ramp.py")
    if listed is None:
        return status.USAGE
    tests = suite.only_tests([t for t in listed if t.ramp], options.only, "ramp.py", "ramp combination")
    if tests is None:
        return status.USAGE
    options.vulkan_device_chosen = devices.device_for_sitting(binary, build_dir, options.device,
                                                              {t.api for t in tests}, "ramp.py")
    if options.vulkan_device_chosen is None:
        return status.USAGE
    outdir = suite.results_directory(options.results)

    order = suite.interleaved_order(tests, options.repeat)
    stop = suite.Stop()
    # The suite's progress line, for rounds without a time limit or a budget.
    progress = suite.Progress(tests, types.SimpleNamespace(planned=options.repeat, budget_s=None), None)
    done = []
    print("Results go to %s" % outdir, file=sys.stderr)
    for index, (repetition, test) in enumerate(order):
        if stop.signal:
            break
        later = [t for _, t in order[index + 1:]]
        label = progress.label(index + 1, len(order), repetition, test)
        progress.start(label, later, test, repetition)
        result = suite.run_process(binary, build_dir, test, repetition, ramp_arguments(options, test.api), outdir,
                                   stop, lambda elapsed, label=label, later=later, test=test, repetition=repetition:
                                   progress.show(label, later, test, elapsed, repetition),
                                   suite.watchdog_limit(progress.run_estimate(test), options.watchdog,
                                                        WATCHDOG_MIN_S))
        result.position = index + 1
        entry = run_entry(result)
        progress.end(label, {"measured": "peak %s draw calls/s" % formatting.number(entry["peak_draw_calls_per_s"], 0),
                             "interrupted": "interrupted", "failed": "FAILED: %s" % entry["error"]}[entry["outcome"]])
        progress.finished(result)
        done.append(result)

    planned = suite.with_positions(done + [runfiles.RunResult(t, r) for r, t in order[len(done):]])
    floor = options.ramp_fps
    if floor is None:
        floor = next((r.json["ramp"]["floor_fps"] for r in done if peak_of(r.json) is not None),
                     DEFAULT_FLOOR_FPS)
    data = build(tests, planned, {"repetitions": options.repeat, "floor_fps": floor, "seed": options.seed,
                                  "window": suite.window_settings(options), "stopped_by": stop.signal})
    finished = suite.finish(data, markdown(data), lambda path: chart(data, {r.id: r.json for r in planned}, path),
                            outdir, stop.signal)
    return status.combine(finished, suite.record_finished(outdir, options, stop.signal))

