"""Compares two results directories of the comparison suite (two machines,
driver versions or builds), combination by combination.

    compare.py DIR_A DIR_B [--fail-above PCT] [--chart FILE]

First it checks that the two sets are comparable: the runs' time and frame
limits, minimum frames, seed, -still, the sizes they drew at, the OpenGL
renderer and version, the Vulkan device, API and driver version, and the
result files' schema (the measurement rules). Every difference is shown at
the top, and every verdict on a combination that a difference touches is
marked.

For each combination: the geometric mean frame time of A's and of B's
measured runs with their 95% intervals, the change from A to B (Welch's t
over the logarithms of the runs' mean frame times, so that the repetitions'
spread on both sides counts), the smallest change these runs could have
seen (the interval's half-width), and a verdict: slower or faster when the
whole interval says so, "no change" when it includes none and lies within
±5%, else "no clear difference"; a verdict needs 3 runs on each side. Then
the overall change of all the combinations measured on both sides (the
ratio of the rounds' geometric means over them, Welch's t over the rounds),
which sees a change of every frame that no single combination's runs can.
As it judges all of these at once, their intervals are Bonferroni-adjusted
(95% for all of them together: 99.545% each for ten combinations and the
overall change; 98% together, 99.818% each, when a set is a suite that added
rounds until its answers were firm, whose stopping narrows its runs' spread),
so that two sets that differ only by noise call no difference at least 95%
of the time. A combination on one side only is shown, not compared.

The two sets always come from different sittings, and the machine itself
moves between them. Every interval holds that movement too, as a variance
beside the spread within the sets: measured from the history's earlier
suites of the same combinations on the same machine (sittings.py; -history,
-machine), or, with fewer than five of them, a stated default (5.4%), and
then compare says in one line that a change below a stated size cannot be
told from the machine's own movement. The Could see column shows both
parts. It also shows the drift of the machine's calibration work
(calibration.py) with its interval when both summaries recorded it.
./run.sh ab measures two variants in one sitting, where the movement
cancels: it is the gate to use for two builds or drivers.

Prints a markdown table and writes a chart (compare-<A's name>.png in B's
directory unless --chart) and beside it a page of both sets' frames to open
in a browser (the chart's name with .html).

Exit status (the table the suite, ab, the ramp and history check share):
  0  compared; with --fail-above PCT: every interval, the overall one
     included, lies below +PCT: nothing is slower by more than PCT
  1  with --fail-above PCT: a combination or the overall change is slower
     by more than PCT (its whole adjusted interval above +PCT)
  2  usage error; a directory is not results or holds a damaged run file
     (named); or the two folders are of different kinds (a suite's, a
     ramp's, an A/B sitting's)
  3  with --fail-above PCT: cannot tell: an interval reaches beyond +PCT
     without lying above it (the machine's own movement between sittings
     among what it holds), or a combination has no interval (too few runs,
     or measured on one side only)
  5  the chart or the page could not be written; the table printed is whole
When several apply, 2 wins, then 1, 3 and 5.
"""
import argparse
import math
import os
import sys

from apiduel import calibration
from apiduel import devices
from apiduel import formatting
from apiduel import history
from apiduel import intervals
from apiduel import report
from apiduel import results as runfiles
from apiduel import sittings
from apiduel import store as db
from apiduel import status as exit_status
from apiduel import summary


FAMILY_CONFIDENCE = intervals.CONFIDENCE
# A suite that adds rounds stops when its runs happen to agree, which
# narrows its combinations' spread too: at the plain 1 - 5%/m a change's
# interval between two such suites missed more often than 5%/m allows.
# At 1 - 2%/m (the suite's own 98%, carried over to the family) every
# member keeps its share (simulated under suite.decide in
# tests/scripts/test_compare.py, AdaptiveLevel).
ADAPTIVE_FAMILY_CONFIDENCE = intervals.SEQUENTIAL_T_LEVEL
NOT_RECORDED = "not recorded"
OVERALL = "overall"


def _recorded(section, key, text):
    """A reader of one key of a run's JSON, as text; files that lack the key say "not recorded"."""
    def read(document):
        part = document.get(section)
        if not isinstance(part, dict) or key not in part:
            return NOT_RECORDED
        return text(part[key])
    return read


def _limit(unit):
    return lambda value: "none" if value is None else "%g%s" % (value, unit)


def _device(keys):
    def read(document):
        device = document.get("device")
        if not isinstance(device, dict):
            return NOT_RECORDED
        return ", ".join(str(device.get(key)) for key in keys)
    return read


# What makes two sets comparable: (name, the API it concerns or None for
# every combination, reader of a run's JSON).
SETTINGS = [("time limit", None, _recorded("run", "time_limit_s", _limit(" s"))),
            ("frame limit", None, _recorded("run", "frame_limit", _limit(""))),
            ("minimum frames", None, _recorded("run", "min_frames", _limit(""))),
            ("seed", None, _recorded("test", "seed", _limit(""))),
            ("-still", None, _recorded("run", "still", lambda value: "yes" if value else "no")),
            ("size drawn at", None, lambda d: " to ".join(summary.drawn_sizes(d)) or NOT_RECORDED),
            ("OpenGL renderer and version", "gl", _device(("renderer", "version"))),
            ("Vulkan device, API and driver version", "vk", _device(("name", "api_version", "driver_version"))),
            ("device UUID", None, _device(("uuid",))),
            ("present mode", None, _recorded("window", "present_mode", str)),
            ("result schema (measurement rules)", None, lambda d: str(d.get("schema_version", NOT_RECORDED)))]


def differences(runs_a, runs_b, settings=None):
    """Every setting in which the runs of a combination differ between A
    and B: [{"setting", "combinations": {combination: (A's values, B's
    values)}}], the values as sorted texts."""
    found = []
    both = sorted({r.combination for r in runs_a} & {r.combination for r in runs_b})
    for name, api, read in settings or SETTINGS:
        differing = {}
        for combination in both:
            a = sorted({read(r.json) for r in runs_a if r.combination == combination})
            b = sorted({read(r.json) for r in runs_b if r.combination == combination})
            if (api is None or combination.split("-")[1] == api) and a != b:
                differing[combination] = (a, b)
        if differing:
            found.append({"setting": name, "combinations": differing})
    return found


def side(runs, combination):
    """The measured runs of a combination on one side, and the others' outcomes."""
    own = [r for r in runs if r.combination == combination]
    measured = [r for r in own if runfiles.outcome(r.json) == "measured"]
    return measured, [r for r in own if r not in measured]


def family_changes(means_a, means_b, movement=None, family=FAMILY_CONFIDENCE):
    """The changes B / A judged together, from each side's measured runs'
    mean frame times ({combination: {round: mean_ms}}, combinations in the
    order to show): ({combination: change} for those measured on both sides,
    the overall change or None, the confidence of each interval). The
    overall change is there from two such combinations on, and counts as one
    more member of the Bonferroni family, whose members hold together at
    `family`. movement (sittings.Movement): the machine's movement between
    the two sittings, in every interval (the overall one too: it moves every
    combination of a sitting alike); None leaves it out."""
    tested = [c for c in means_a if means_a[c] and means_b.get(c)]
    confidence = intervals.bonferroni(len(tested) + (1 if len(tested) >= 2 else 0), family)
    between = (movement.variance, movement.df) if movement is not None else (0.0, math.inf)
    changes = {c: intervals.ratio_of_groups(list(means_a[c].values()), list(means_b[c].values()), confidence,
                                            *between)
               for c in tested}
    overall = None
    if len(tested) >= 2:
        def rounds(means):
            numbers = sorted({r for c in tested for r in means[c]})
            return [[means[c].get(r) for c in tested] for r in numbers]
        overall = intervals.overall_change(rounds(means_a), rounds(means_b), confidence, *between)
    return changes, overall, confidence


def complete_rounds(means, tested):
    """How many rounds of a side have a measured mean frame time of every combination tested."""
    numbers = {r for c in tested for r in means[c]}
    return sum(1 for r in numbers if all(intervals.finite(means[c].get(r)) for c in tested))


def family_level(adaptive):
    """The level the family of changes holds together at: 95%, or for sets
    of which one added rounds until its answers were firm (a suite with a
    budget), the 98% that keeps 95% under that stopping rule (see
    ADAPTIVE_FAMILY_CONFIDENCE)."""
    return ADAPTIVE_FAMILY_CONFIDENCE if adaptive else FAMILY_CONFIDENCE


def compare(runs_a, runs_b, movement=None, adaptive=False):
    """One entry per combination found on either side, in the suite's order;
    the overall entry (None with fewer than two combinations measured on
    both sides); and the confidence of each change's interval (Bonferroni
    over those combinations and the overall change, at family_level)."""
    def key(combination):
        test = next(r.test for r in runs_a + runs_b if r.combination == combination)
        return (test.number, [(a, m) for a, m, _, _ in summary.VARIANTS].index((test.api, test.multithreaded)))

    combinations = sorted({r.combination for r in runs_a + runs_b}, key=key)

    def means(runs):
        return {c: {r.repetition: runfiles.figure(r.json, "mean_ms") for r in side(runs, c)[0]}
                for c in combinations}
    means_a, means_b = means(runs_a), means(runs_b)
    changes, overall_change, confidence = family_changes(means_a, means_b, movement, family_level(adaptive))
    overall = None
    if len(changes) >= 2:
        overall = {"combination": OVERALL, "tested": list(changes), "change": overall_change,
                   "verdict": intervals.change_verdict(overall_change),
                   "rounds_a": complete_rounds(means_a, list(changes)),
                   "rounds_b": complete_rounds(means_b, list(changes))}
    crossed = {}
    for difference in differences(runs_a, runs_b):
        for combination in difference["combinations"]:
            crossed.setdefault(combination, []).append(difference["setting"])
    entries = []
    for combination in combinations:
        measured_a, other_a = side(runs_a, combination)
        measured_b, other_b = side(runs_b, combination)
        change = changes.get(combination)
        test = next(r.test for r in runs_a + runs_b if r.combination == combination)
        entries.append({"combination": combination, "number": test.number, "scene": test.scene,
                        "label": summary.variant_label(test.api, test.multithreaded),
                        "a": intervals.geometric_interval(list(means_a[combination].values())),
                        "b": intervals.geometric_interval(list(means_b[combination].values())),
                        "runs_a": measured_a, "runs_b": measured_b, "skipped_a": other_a, "skipped_b": other_b,
                        "change": change, "verdict": intervals.change_verdict(change),
                        "differs": crossed.get(combination, [])})
    return entries, overall, confidence


def judged(entries, overall):
    """What --fail-above judges: the change of every combination found on
    either side (None where there is none: it cannot be told) and the
    overall change, by name."""
    estimates = {e["combination"]: e["change"] for e in entries}
    if overall is not None:
        estimates[OVERALL] = overall["change"]
    return estimates


def mean_text(estimate):
    if estimate is None:
        return "-"
    text = formatting.estimate(estimate.value, estimate.low, estimate.high, 2)
    return text + ", %d run%s" % (estimate.n, "" if estimate.n == 1 else "s")


def change_text(change):
    if change is None:
        return "-"
    text = formatting.change_percent(change.value)
    if change.low is not None:
        text += " (%s to %s)" % (formatting.change_percent(change.low), formatting.change_percent(change.high))
    return text


def could_see_text(change):
    """The smallest change the runs could have seen: the interval's
    half-width, and of it the part of the runs within the sets and the part
    of the machine's movement between the sittings."""
    width = intervals.relative_half_width(change)
    if width is None:
        return "-"
    text = "±%s%%" % formatting.size_percent(width)
    if change.within is not None:
        text += " (within sets ±%s%%, between sittings ±%s%%)" % (formatting.size_percent(change.within),
                                                                  formatting.size_percent(change.between))
    return text


def change_verdict_text(change, verdict):
    if verdict == "no change":
        return "no change (within ±%s%%)" % formatting.size_percent(intervals.reach_from_none(change))
    return verdict or intervals.change_missing_verdict(change)


def verdict_text(entry):
    if not entry["runs_a"] and not entry["runs_b"]:
        return "no measured run"
    if not entry["runs_a"]:
        return "only in B"
    if not entry["runs_b"]:
        return "only in A"
    text = change_verdict_text(entry["change"], entry["verdict"])
    if entry["differs"]:
        text += " (A and B differ in %s)" % ", ".join(entry["differs"])
    return text


def device_lines(runs_a, runs_b):
    """What each set ran on: the sets may come from two machines; within a set, runs on different devices are named."""
    lines = []
    for name, runs in (("A", runs_a), ("B", runs_b)):
        lines += ["Devices of %s: %s" % (name, devices.check([(r.id, r.json) for r in runs])["text"]), ""]
    return lines


def confidence_text(confidence):
    return ("%.3f" % (confidence * 100)).rstrip("0").rstrip(".") + "%"


def correction_words(tested, overall, confidence):
    """Why each interval is at the confidence it is: Bonferroni's correction
    for the tested combinations (and their overall change), at the level
    the family holds together at (95%, or 98% for suites that added
    rounds, whose stopping the extra margin pays for)."""
    if tested < 2:
        return ""
    family = 1 - (1 - confidence) * (tested + (1 if overall else 0))
    stopping = "" if family < ADAPTIVE_FAMILY_CONFIDENCE - 1e-9 else (
        " (not %s: a set added rounds until its answers were firm, and that stopping narrows its runs' spread)"
        % confidence_text(FAMILY_CONFIDENCE))
    return (": Bonferroni's correction for the %d combinations compared at once%s, so that all their intervals "
            "hold together at %s%s and two sets that differ only by noise call a change in none of them at least "
            "%s of the time" % (tested, " and their overall change" if overall else "", confidence_text(family),
                                stopping, confidence_text(FAMILY_CONFIDENCE)))


def overall_row(overall):
    if overall is None:
        return []
    change = overall["change"]
    verdict = change_verdict_text(change, overall["verdict"]) if change is not None else (
        "no verdict: no round with a measured run of every combination on both sides")
    rounds = ["%d complete round%s" % (n, "" if n == 1 else "s") for n in (overall["rounds_a"], overall["rounds_b"])]
    return ["| **Overall: all %d combinations** (geometric mean of the changes) | %s | %s | %s | %s | %s |" % (
        len(overall["tested"]), rounds[0], rounds[1], change_text(change), could_see_text(change), verdict)]


def drift_lines(name, work, times_a, times_b, band, what):
    """The drift B / A of one calibration work, with its interval, and what
    it says: a warning only when the whole interval lies beyond the band."""
    drift = calibration.drift(times_a, times_b)
    counts = ["%d time%s" % (len(t), "" if len(t) == 1 else "s") for t in (times_a, times_b)]
    interval = "" if drift.low is None else " (%s to %s, 95%%)" % (
        formatting.change_percent(drift.low), formatting.change_percent(drift.high))
    lines = ["%s: the %s (%s) took %s s in A's sitting (geometric mean of %s), %s s in B's (%s): %s%s." % (
        name, what, work, formatting.number(intervals.geometric_interval(times_a).value, 3), counts[0],
        formatting.number(intervals.geometric_interval(times_b).value, 3), counts[1],
        formatting.change_percent(drift.value), interval)]
    verdict = calibration.judge_drift(drift, band)
    if verdict in ("slower", "faster"):
        low, high = sorted(abs(v - 1) for v in (drift.low, drift.high))
        lines += ["", "**Warning: the machine%s was %s–%s%% %s in B's sitting** (the whole interval lies beyond "
                  "±%s%%): a change of about that size in every combination may be the machine, not the build or "
                  "driver." % ("'s memory" if what == "memory work" else "", formatting.size_percent(low),
                               formatting.size_percent(high), verdict, formatting.size_percent(band))]
    elif verdict == "cannot inform":
        lines += ["", "The %s cannot inform: its times spread so much that the drift's interval reaches ±%s%%, "
                  "further than ±%s%%; it says nothing of the machine either way." % (
                      what, formatting.size_percent(intervals.relative_half_width(drift)),
                      formatting.size_percent(calibration.INFORMS_WITHIN))]
    elif verdict == "no interval":
        lines += ["", "One time on a side, or times that do not vary, give the drift no interval: it is not "
                  "judged."]
    else:
        lines += ["", "Within ±%s%%: the interval does not lie beyond it, so no warning." %
                  formatting.size_percent(band)]
    return lines


def movement_lines(movement, confidence):
    """How the machine's movement between the sittings enters the intervals,
    and, when it is not measured, the size of change it hides."""
    spread = formatting.size_percent(math.sqrt(movement.variance))
    if movement.measured:
        return ["Between sittings: the machine's own movement, a spread of %s%% (%s), is in every interval below "
                "beside the spread within each set." % (spread, movement.source), ""]
    return ["Between sittings: no measured movement (%s); every interval below holds a spread of %s%% for it, so a "
            "change below ±%s%% cannot be told apart from the machine's own movement. Five earlier suites of these "
            "combinations on this machine in the history measure it instead." % (
                movement.source, spread, formatting.size_percent(movement.reach(confidence))), ""]


def sittings_lines(calibration_a, calibration_b, memory_a=None, memory_b=None, movement=None, confidence=None):
    """That the sets come from two sittings, how the machine's movement
    between them enters the intervals (movement: sittings.Movement), and
    the machine's drift between them when both measured it: its CPU work's,
    and its memory work's when both timed that (memory_a, memory_b:
    calibration.memory_times_of)."""
    lines = ["## Two sittings", "",
             "A and B were measured at different times, and the machine itself moves between sittings. To compare "
             "two builds or drivers, `./run.sh ab` runs them interleaved in one sitting, where that movement "
             "cancels in each pair and needs no history; it is the gate to use.", ""]
    if movement is not None:
        lines += movement_lines(movement, confidence)
    missing = [why.format(name) for name, (_, why) in (("A", calibration_a), ("B", calibration_b)) if why]
    if missing:
        return lines + ["Machine drift: not measured (%s)." % "; ".join(missing), ""]
    (work_a, times_a), (work_b, times_b) = calibration_a[0], calibration_b[0]
    if work_a != work_b:
        return lines + ["Machine drift: not measured: the sets timed different calibration work (A: %s; B: %s)."
                        % (work_a, work_b), ""]
    lines += drift_lines("Machine drift", work_a, times_a, times_b, calibration.DRIFT_WARN, "calibration work")
    if memory_a and memory_b and memory_a[0] == memory_b[0]:
        lines += [""] + drift_lines("Memory drift", memory_a[0], memory_a[1], memory_b[1],
                                    calibration.MEMORY_DRIFT_WARN, "memory work")
    return lines + [""]


def read_memory_calibration(directory):
    """(memory work, times) of a results directory's summary.json, or None
    when it has none or cannot be read (read_calibration says why)."""
    try:
        document = runfiles.read_summary(directory)
    except runfiles.ResultsError:
        return None
    return None if document is None else calibration.memory_times_of(document)


def read_calibration(directory):
    """((work, times) or None, why there is none or None) of a results
    directory's summary.json; why has a {} for the set's name. A summary
    that cannot be read costs only the drift: the figures come from the runs."""
    try:
        document = runfiles.read_summary(directory)
    except runfiles.ResultsError as error:
        return None, "{}'s summary.json cannot be used: %s" % str(error).replace("{", "{{").replace("}", "}}")
    if document is None:
        return None, "{} has no summary.json"
    found = calibration.times_of(document)
    if found is None:
        return None, "{}'s summary.json has no calibration (from before the suite timed one)"
    return found, None


def outcome_line(status, names, pct, estimates):
    """The --fail-above verdict in words, one of the three."""
    if status == intervals.FAIL_ABOVE_SLOWER:
        return "**Slower by more than %g%%**: %s (the whole adjusted interval above +%g%%)." % (
            pct, ", ".join(names), pct)
    if status == intervals.FAIL_ABOVE_CANNOT_TELL:
        bare = [n for n in names if intervals.change_missing_verdict(estimates[n])]
        wide = [n for n in names if n not in bare]
        reasons = []
        if wide:
            reasons.append("the interval%s of %s reach%s beyond +%g%% without lying above it" % (
                "s" if len(wide) > 1 else "", ", ".join(wide), "" if len(wide) > 1 else "es", pct))
        if bare:
            reasons.append("%s ha%s no interval or too few runs for a verdict" % (
                ", ".join(bare), "ve" if len(bare) > 1 else "s"))
        return ("**Cannot tell** whether anything is slower by more than %g%%: %s. More runs on each side narrow "
                "the intervals." % (pct, "; ".join(reasons)))
    return "**No combination is slower by more than %g%%**: every interval excludes it, the overall one included." % pct


def comparability_lines(runs_a, runs_b):
    found = differences(runs_a, runs_b)
    lines = ["## Comparability", ""]
    if not found:
        return lines + ["A and B match in time and frame limits, minimum frames, seed, -still, the sizes drawn at, "
                        "the OpenGL renderer and version, the Vulkan device, API and driver version, the device UUID, "
                        "the present mode and the result schema.", ""]
    lines += ["A and B differ in what was measured or how; a verdict across a difference may be that difference, "
              "not a change, and is marked:", ""]
    every = {r.combination for r in runs_a} & {r.combination for r in runs_b}
    for difference in found:
        pairs = difference["combinations"]
        shown = {(tuple(a), tuple(b)) for a, b in pairs.values()}
        if len(shown) == 1:
            a, b = next(iter(shown))
            which = ("every combination" if set(pairs) == every else ", ".join(sorted(pairs)))
            lines.append("- %s%s: A %s, B %s (%s)." % (difference["setting"][0].upper(), difference["setting"][1:],
                                                      " / ".join(a), " / ".join(b), which))
        else:
            lines.append("- %s%s: %s." % (difference["setting"][0].upper(), difference["setting"][1:], "; ".join(
                "%s A %s, B %s" % (c, " / ".join(a), " / ".join(b)) for c, (a, b) in sorted(pairs.items()))))
    return lines + [""]


def markdown(dir_a, dir_b, runs_a, runs_b, entries, overall, confidence, fail_above_pct, calibrations,
             movement=None):
    tested = sum(1 for e in entries if e["runs_a"] and e["runs_b"])
    lines = ["# Comparison of two result sets", "", "A: %s" % dir_a, "", "B: %s" % dir_b, ""]
    lines += device_lines(runs_a, runs_b)
    lines += comparability_lines(runs_a, runs_b)
    lines += sittings_lines(*calibrations, movement=movement, confidence=confidence)
    lines += ["## Changes", "",
              "| Combination | A: mean frame time, ms (95%% CI) | B: mean frame time, ms (95%% CI) | "
              "Change B vs A (%s CI) | Could see | Verdict |" % confidence_text(confidence),
              "|---|---|---|---|---|---|"]
    for entry in entries:
        lines.append("| %d %s %s | %s | %s | %s | %s | %s |" % (
            entry["number"], entry["scene"], entry["label"], mean_text(entry["a"]), mean_text(entry["b"]),
            change_text(entry["change"]), could_see_text(entry["change"]), verdict_text(entry)))
    lines += overall_row(overall)
    lines += ["", "Mean frame time: the geometric mean of the runs' mean frame times, with the 95%% t interval of their "
              "logarithms. Change: B's against A's (positive: B takes longer per frame), with Welch's interval on the "
              "logarithms at %s%s. Could see: the interval's half-width, the smallest change these runs could have "
              "told from noise%s. *no change*: the interval includes none and lies within ±%s%%; *no clear "
              "difference*: it includes none but reaches further, so a change that size may be hidden. A verdict "
              "needs %d runs on each side.%s --fail-above uses the same intervals." % (
                  confidence_text(confidence), correction_words(tested, overall is not None, confidence),
                  "" if movement is None else " and from the machine's movement between the sittings: the interval "
                  "of the runs within the sets alone, and of the movement alone, beside it (together they add as "
                  "variances, so the whole is wider than either and narrower than their sum)",
                  formatting.size_percent(intervals.NO_CHANGE_WITHIN), intervals.VERDICT_MIN_RUNS,
                  " Overall: the geometric mean of the combinations' changes, from the rounds in which every one "
                  "of them measured (the geometric mean over the combinations per round, Welch's interval over the "
                  "rounds), so that what the runs of a round share counts in its spread." if overall else ""), ""]
    notes = []
    for entry in entries:
        for name, skipped in (("A", entry["skipped_a"]), ("B", entry["skipped_b"])):
            for run in skipped:
                notes.append("%s: %s %s, not counted." % (name, run.id, runfiles.outcome(run.json)))
        for name, runs in (("A", entry["runs_a"]), ("B", entry["runs_b"])):
            spread = intervals.coefficient_of_variation([runfiles.figure(r.json, "mean_ms") for r in runs])
            if spread is not None and spread > intervals.NOISY_CV:
                notes.append("Noisy: %s %s spreads by %.1f%% across its runs: more repetitions or a quieter "
                             "machine would narrow the interval." % (name, entry["combination"], spread * 100))
    if notes:
        lines += ["- " + note for note in notes] + [""]
    if fail_above_pct is not None:
        estimates = judged(entries, overall)
        status, names = intervals.fail_above_outcome(estimates, fail_above_pct)
        lines += ["--fail-above %g: %s" % (fail_above_pct, outcome_line(status, names, fail_above_pct, estimates)),
                  ""]
    return "\n".join(lines)


def chart(entries, overall, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    colours = {label: colour for _, _, label, colour in summary.VARIANTS}
    figure, axes = plt.subplots(1, 2, figsize=(max(8, 1.3 * len(entries) + 3) * 2, 5.5))
    times, changes = axes
    names = ["%d %s\n%s" % (e["number"], e["scene"], e["label"]) for e in entries]
    shown = entries + ([overall] if overall is not None else [])
    for x, entry in enumerate(entries):
        for offset, runs, estimate, alpha in ((-0.2, entry["runs_a"], entry["a"], 0.45),
                                              (0.2, entry["runs_b"], entry["b"], 1.0)):
            values = [runfiles.figure(r.json, "mean_ms") for r in runs]
            values = [v for v in values if v is not None]
            if values:
                times.bar(x + offset, estimate.value, width=0.38, color=colours[entry["label"]], alpha=alpha)
                times.scatter([x + offset] * len(values), values, s=12, color="black", zorder=3)
    for x, entry in enumerate(shown):
        change = entry["change"]
        if change is not None:
            value = (change.value - 1) * 100
            colour = {"slower": "#c0392b", "faster": "#2e8b57"}.get(entry["verdict"], "#8c8c8c")
            changes.bar(x, value, color=colour, width=0.6)
            if change.low is not None:
                changes.errorbar(x, value, yerr=[[value - (change.low - 1) * 100], [(change.high - 1) * 100 - value]],
                                 color="black", capsize=5)
    times.set_xticks(range(len(entries)), names, fontsize=8)
    times.set_title("mean frame time: geometric mean of A's runs (pale, left) and B's, each run a dot", fontsize=10)
    times.set_ylabel("ms per frame (lower is faster)")
    changes.axhline(0, color="black", linewidth=0.8)
    changes.set_xticks(range(len(shown)), names + (["overall\n(geometric mean)"] if overall is not None else []),
                       fontsize=8)
    changes.set_title("change B vs A with its adjusted interval (red: slower, green: faster, grey: neither)",
                      fontsize=10)
    changes.set_ylabel("% of A's mean frame time")
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)


def build_parser():
    """The command line's options, for main and the usage document's check."""
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dir_a", metavar="DIR_A")
    parser.add_argument("dir_b", metavar="DIR_B")
    parser.add_argument("--fail-above", type=float, default=None, metavar="PCT",
                        help="exit 1 when a combination or the overall change is slower by more than PCT percent "
                        "(its whole adjusted interval), 0 when every interval lies below +PCT, 3 when the runs "
                        "cannot tell")
    parser.add_argument("--chart", default=None, metavar="FILE",
                        help="where the chart goes (compare-<A's directory name>.png in DIR_B)")
    parser.add_argument("-history", default=None, metavar="URL",
                        help="the store whose earlier sittings measure the machine's movement between sittings "
                        "(without it $%s, else the history.sqlite beside the folders or in results/)"
                        % history.ENVIRONMENT)
    parser.add_argument("-no-history", action="store_true", dest="no_history",
                        help="read no history: the machine's movement is the stated default")
    parser.add_argument("-machine", default=None, metavar="NAME",
                        help="the machine's name in the history (the host name)")
    return parser


def kind_of(directory):
    """What a results folder holds: "suite", "ramp" or "ab" (by its
    summary.json, else by its run files); None when it cannot be told."""
    try:
        found = runfiles.read_summary(directory) if os.path.isdir(directory) else None
    except runfiles.ResultsError:
        found = None
    kind = {"suite summary": "suite", "ramp summary": "ramp", "ab summary": "ab"}.get((found or {}).get("kind"))
    if kind is None and all(os.path.isdir(os.path.join(directory, side)) for side in ("A", "B")):
        kind = "ab"
    if kind is None and os.path.isdir(directory):
        try:
            kind = "ramp" if any(isinstance(r.json.get("ramp"), dict) for r in runfiles.read_directory(directory)) \
                else "suite"
        except runfiles.ResultsError:
            kind = None
    return kind


KIND_WORDS = {"suite": "a suite's results (frame times)", "ramp": "a ramp's results (peak draw calls)",
              "ab": "an A/B sitting's results (A/ and B/ beside each other)"}


def adaptive(directory):
    """Whether the folder's suite added rounds until its answers were firm (summary.json says)."""
    try:
        found = runfiles.read_summary(directory)
    except runfiles.ResultsError:
        return False
    return bool(((found or {}).get("settings") or {}).get("adaptive"))


def main():
    parser = build_parser()
    options = parser.parse_args()
    if options.fail_above is not None and not 0 <= options.fail_above < float("inf"):
        parser.error("--fail-above takes a percentage of 0 or more")
    history.check_options(parser, options)
    kinds = [kind_of(d) for d in (options.dir_a, options.dir_b)]
    if None not in kinds and kinds[0] != kinds[1]:
        print("compare: %s is %s and %s is %s: they hold different figures, and compare takes two folders of one "
              "kind" % (options.dir_a, KIND_WORDS[kinds[0]], options.dir_b, KIND_WORDS[kinds[1]]), file=sys.stderr)
        return exit_status.USAGE
    try:
        runs_a = runfiles.read_directory(options.dir_a)
        runs_b = runfiles.read_directory(options.dir_b)
        # The CSVs are the frames behind the figures: a missing or damaged one is a damaged result set.
        for run in runs_a + runs_b:
            frames = runfiles.measured_frame_times(run.csv)
            if runfiles.outcome(run.json) == "measured" and len(frames) != run.json["measured"]["frames"]:
                raise runfiles.ResultsError("%s: damaged: %d measured frames, its JSON says %s" % (
                    run.csv, len(frames), run.json["measured"]["frames"]))
    except runfiles.ResultsError as error:
        print("compare: %s" % error, file=sys.stderr)
        return exit_status.USAGE
    try:
        movement = sittings.movement(options.dir_a, options.dir_b, options.history, options.machine,
                                     not options.no_history)
    except db.StoreError as error:
        print("compare: -history %s: %s" % (history.shown_url(options.history), db.one_line(error)),
              file=sys.stderr)
        return exit_status.USAGE
    entries, overall, confidence = compare(runs_a, runs_b, movement,
                                           adaptive(options.dir_a) or adaptive(options.dir_b))
    calibrations = (read_calibration(options.dir_a), read_calibration(options.dir_b),
                    read_memory_calibration(options.dir_a), read_memory_calibration(options.dir_b))
    sys.stdout.write(markdown(options.dir_a, options.dir_b, runs_a, runs_b, entries, overall, confidence,
                              options.fail_above, calibrations, movement))
    sys.stdout.flush()
    written = exit_status.CLEAR
    path = options.chart or default_chart(options.dir_a, options.dir_b)
    try:
        chart(entries, overall, path)
        print("Chart: %s" % path, file=sys.stderr)
    except Exception as error:  # the table is still worth having
        print("compare: the chart could not be drawn: %s" % error, file=sys.stderr)
        written = exit_status.OUTPUT_FAILED
    page = os.path.splitext(path)[0] + ".html"
    try:
        write_report(page, options.dir_a, options.dir_b, runs_a, runs_b, entries, overall)
        print("Report: %s" % page, file=sys.stderr)
    except Exception as error:  # the table is still worth having
        print("compare: the report could not be written: %s" % error, file=sys.stderr)
        written = exit_status.OUTPUT_FAILED
    if options.fail_above is None:
        return written
    return exit_status.combine(intervals.fail_above_outcome(judged(entries, overall), options.fail_above)[0],
                               written)


def write_report(path, dir_a, dir_b, runs_a, runs_b, entries, overall):
    """The comparison as a page (report.write): each change B / A with its
    interval, and A's and B's runs of each combination side by side."""
    ratios = []
    for entry in entries + ([overall] if overall else []):
        change = entry["change"]
        ratios.append({"name": "%s B / A" % entry["combination"], "verdict": entry["verdict"],
                       "ratio": change.value if change else None,
                       "ci95": [change.low, change.high] if change and change.low is not None else None})
    groups = []
    for entry in entries:
        for name, runs in (("A", runs_a), ("B", runs_b)):
            own = sorted((r for r in runs if r.combination == entry["combination"]), key=lambda r: r.repetition)
            if own:
                groups.append(report.Group("%s: %d %s %s" % (name, entry["number"], entry["scene"], entry["label"]),
                                           [report.Run(r.id, r.repetition, r.csv) for r in own]))
    load = [{"id": "%s/%s" % (name, r.id), "machine_load": runfiles.machine_load(r.json)}
            for name, runs in (("A", runs_a), ("B", runs_b)) for r in runs]
    report.write(path, "Compared: B against A", ["A: %s" % os.path.abspath(dir_a), "B: %s" % os.path.abspath(dir_b)],
                 ratios, groups, load)


def default_chart(dir_a, dir_b):
    """Beside B's results, named after A's directory, so that several comparisons with B keep their charts."""
    return os.path.join(dir_b, "compare-%s.png" % os.path.basename(os.path.normpath(os.path.abspath(dir_a))))

