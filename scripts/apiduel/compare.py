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
spread on both sides counts), and a verdict: slower, faster, or no change
when the interval includes none; a verdict needs 3 runs on each side. As it
tests every combination at once, the intervals of the changes are
Bonferroni-adjusted (95% for all of them together: 99.5% each for ten), so
that two sets of the same build on the same machine say "no change" in
every combination 95% of the time or more. A combination on one side only is
shown, not compared.

Prints a markdown table and writes a chart (compare.png unless --chart).
Exit status: 0; 1 with --fail-above PCT when a combination is slower by
more than PCT percent beyond the noise (the whole adjusted interval above
it); 2 when a directory is not results or holds a damaged file (named).
"""
import argparse
import sys

from apiduel import devices
from apiduel import formatting
from apiduel import intervals
from apiduel import results as runfiles
from apiduel import summary


FAMILY_CONFIDENCE = intervals.CONFIDENCE
NOT_RECORDED = "not recorded"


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


def differences(runs_a, runs_b):
    """Every setting in which the runs of a combination differ between A
    and B: [{"setting", "combinations": {combination: (A's values, B's
    values)}}], the values as sorted texts."""
    found = []
    both = sorted({r.combination for r in runs_a} & {r.combination for r in runs_b})
    for name, api, read in SETTINGS:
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


def compare(runs_a, runs_b):
    """One entry per combination found on either side, in the suite's order,
    and the confidence of each change's interval (Bonferroni over the
    combinations measured on both sides)."""
    def key(combination):
        test = next(r.test for r in runs_a + runs_b if r.combination == combination)
        return (test.number, [(a, m) for a, m, _, _ in summary.VARIANTS].index((test.api, test.multithreaded)))

    combinations = sorted({r.combination for r in runs_a + runs_b}, key=key)
    tested = [c for c in combinations if side(runs_a, c)[0] and side(runs_b, c)[0]]
    confidence = 1 - (1 - FAMILY_CONFIDENCE) / max(len(tested), 1)
    crossed = {}
    for difference in differences(runs_a, runs_b):
        for combination in difference["combinations"]:
            crossed.setdefault(combination, []).append(difference["setting"])
    entries = []
    for combination in combinations:
        measured_a, other_a = side(runs_a, combination)
        measured_b, other_b = side(runs_b, combination)
        means_a = [runfiles.figure(r.json, "mean_ms") for r in measured_a]
        means_b = [runfiles.figure(r.json, "mean_ms") for r in measured_b]
        change = intervals.ratio_of_groups(means_a, means_b, confidence)
        test = next(r.test for r in runs_a + runs_b if r.combination == combination)
        entries.append({"combination": combination, "number": test.number, "scene": test.scene,
                        "label": summary.variant_label(test.api, test.multithreaded),
                        "a": intervals.geometric_interval(means_a), "b": intervals.geometric_interval(means_b),
                        "runs_a": measured_a, "runs_b": measured_b, "skipped_a": other_a, "skipped_b": other_b,
                        "change": change, "verdict": intervals.change_verdict(change),
                        "differs": crossed.get(combination, [])})
    return entries, confidence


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


def verdict_text(entry):
    if not entry["runs_a"] and not entry["runs_b"]:
        return "no measured run"
    if not entry["runs_a"]:
        return "only in B"
    if not entry["runs_b"]:
        return "only in A"
    text = entry["verdict"] or intervals.change_missing_verdict(entry["change"])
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


def correction_words(tested):
    if tested < 2:
        return ""
    return (": Bonferroni's correction for the %d combinations compared at once, so that all their intervals hold "
            "together at %s and two sets that differ only by noise say *no change* in every combination at least "
            "%s of the time" % (tested, confidence_text(FAMILY_CONFIDENCE), confidence_text(FAMILY_CONFIDENCE)))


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


def markdown(dir_a, dir_b, runs_a, runs_b, entries, confidence, fail_above):
    tested = sum(1 for e in entries if e["runs_a"] and e["runs_b"])
    lines = ["# Comparison of two result sets", "", "A: %s" % dir_a, "", "B: %s" % dir_b, ""]
    lines += device_lines(runs_a, runs_b)
    lines += comparability_lines(runs_a, runs_b)
    lines += ["## Changes", "",
              "| Combination | A: mean frame time, ms (95%% CI) | B: mean frame time, ms (95%% CI) | "
              "Change B vs A (%s CI) | Verdict |" % confidence_text(confidence), "|---|---|---|---|---|"]
    for entry in entries:
        lines.append("| %d %s %s | %s | %s | %s | %s |" % (
            entry["number"], entry["scene"], entry["label"], mean_text(entry["a"]), mean_text(entry["b"]),
            change_text(entry["change"]), verdict_text(entry)))
    lines += ["", "Mean frame time: the geometric mean of the runs' mean frame times, with the 95%% t interval of their "
              "logarithms. Change: B's against A's (positive: B takes longer per frame), with Welch's interval on the "
              "logarithms at %s%s. *no change*: the interval includes none; a verdict needs %d runs on each side. "
              "--fail-above uses the same intervals." % (confidence_text(confidence), correction_words(tested),
                                                        intervals.VERDICT_MIN_RUNS), ""]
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
    over = failing(entries, fail_above)
    if fail_above is not None:
        notes.append("%s slower by more than %g%% beyond the noise%s" % (
            "%d combination%s" % (len(over), " is" if len(over) == 1 else "s are") if over else "No combination is",
            fail_above, ": " + ", ".join(e["combination"] for e in over) + "." if over else "."))
    if notes:
        lines += ["- " + note for note in notes] + [""]
    return "\n".join(lines)


def failing(entries, fail_above):
    if fail_above is None:
        return []
    return [e for e in entries if e["verdict"] == "slower" and (e["change"].low - 1) * 100 > fail_above]


def chart(entries, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    colours = {label: colour for _, _, label, colour in summary.VARIANTS}
    figure, axes = plt.subplots(1, 2, figsize=(max(8, 1.3 * len(entries) + 3) * 2, 5.5))
    times, changes = axes
    names = ["%d %s\n%s" % (e["number"], e["scene"], e["label"]) for e in entries]
    for x, entry in enumerate(entries):
        for offset, runs, estimate, alpha in ((-0.2, entry["runs_a"], entry["a"], 0.45),
                                              (0.2, entry["runs_b"], entry["b"], 1.0)):
            values = [runfiles.figure(r.json, "mean_ms") for r in runs]
            values = [v for v in values if v is not None]
            if values:
                times.bar(x + offset, estimate.value, width=0.38, color=colours[entry["label"]], alpha=alpha)
                times.scatter([x + offset] * len(values), values, s=12, color="black", zorder=3)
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
    changes.set_xticks(range(len(entries)), names, fontsize=8)
    changes.set_title("change B vs A with its adjusted interval (red: slower, green: faster, grey: no change)",
                      fontsize=10)
    changes.set_ylabel("% of A's mean frame time")
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dir_a", metavar="DIR_A")
    parser.add_argument("dir_b", metavar="DIR_B")
    parser.add_argument("--fail-above", type=float, default=None, metavar="PCT",
                        help="exit 1 when a combination is slower by more than PCT percent beyond the noise "
                        "(its whole adjusted interval)")
    parser.add_argument("--chart", default="compare.png", help="where the chart goes (compare.png)")
    options = parser.parse_args()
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
        return 2
    entries, confidence = compare(runs_a, runs_b)
    sys.stdout.write(markdown(options.dir_a, options.dir_b, runs_a, runs_b, entries, confidence, options.fail_above))
    sys.stdout.flush()
    try:
        chart(entries, options.chart)
        print("Chart: %s" % options.chart, file=sys.stderr)
    except Exception as error:  # the table is still worth having
        print("compare: the chart could not be drawn: %s" % error, file=sys.stderr)
    return 1 if failing(entries, options.fail_above) else 0

