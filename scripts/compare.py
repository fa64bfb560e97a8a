#!/usr/bin/env python3
"""Compares two results directories of the comparison suite (two machines,
driver versions or builds), combination by combination.

    compare.py DIR_A DIR_B [--fail-above PCT] [--chart FILE]

For each combination: the mean frame time of A's and of B's measured runs,
the change from A to B with its 95% interval (Welch's t over the logarithms
of the runs' mean frame times, so that the repetitions' spread on both sides
counts), and a verdict: slower, faster, or no change when the interval
includes none. A combination on one side only is shown, not compared.

Prints a markdown table and writes a chart (compare.png unless --chart).
Exit status: 0; 1 with --fail-above PCT when a combination is slower by
more than PCT percent beyond the noise (the whole interval above it);
2 when a directory is not results or holds a damaged file (named).
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devices  # noqa: E402
import intervals  # noqa: E402
import results as runfiles  # noqa: E402
import summary  # noqa: E402


def signed_percent(ratio):
    return "%+.1f%%" % ((ratio - 1) * 100)


def side(runs, combination):
    """The measured runs of a combination on one side, and the others' outcomes."""
    own = [r for r in runs if r["combination"] == combination]
    measured = [r for r in own if runfiles.outcome(r["json"]) == "measured"]
    return measured, [r for r in own if r not in measured]


def compare(runs_a, runs_b):
    """One entry per combination found on either side, in the suite's order."""
    def key(combination):
        run = next(r for r in runs_a + runs_b if r["combination"] == combination)
        return (run["number"], [(a, m) for a, m, _, _ in summary.VARIANTS].index((run["api"], run["multithreaded"])))

    entries = []
    for combination in sorted({r["combination"] for r in runs_a + runs_b}, key=key):
        measured_a, other_a = side(runs_a, combination)
        measured_b, other_b = side(runs_b, combination)
        means_a = [runfiles.figure(r["json"], "mean_ms") for r in measured_a]
        means_b = [runfiles.figure(r["json"], "mean_ms") for r in measured_b]
        change = intervals.ratio_of_groups(means_a, means_b)
        run = next(r for r in runs_a + runs_b if r["combination"] == combination)
        entries.append({"combination": combination, "number": run["number"],
                        "scene": run["json"]["test"].get("scene", ""),
                        "label": summary.variant_label(run["api"], run["multithreaded"]),
                        "a": intervals.mean_interval(means_a), "b": intervals.mean_interval(means_b),
                        "runs_a": measured_a, "runs_b": measured_b, "skipped_a": other_a, "skipped_b": other_b,
                        "change": change, "verdict": intervals.change_verdict(change)})
    return entries


def mean_text(estimate):
    if estimate is None:
        return "-"
    text = summary.number(estimate.value, 2)
    if estimate.low is not None:
        text += " (%s–%s)" % (summary.number(estimate.low, 2), summary.number(estimate.high, 2))
    return text + ", %d run%s" % (estimate.n, "" if estimate.n == 1 else "s")


def change_text(change):
    if change is None:
        return "-"
    text = signed_percent(change.value)
    if change.low is not None:
        text += " (%s to %s)" % (signed_percent(change.low), signed_percent(change.high))
    return text


def verdict_text(entry):
    if not entry["runs_a"] and not entry["runs_b"]:
        return "no measured run"
    if not entry["runs_a"]:
        return "only in B"
    if not entry["runs_b"]:
        return "only in A"
    return entry["verdict"] or "no verdict: a side has one run, which gives no interval"


def device_lines(entries):
    """What each set ran on: the sets may come from two machines; within a set, runs on different devices are named."""
    lines = []
    for side in ("a", "b"):
        runs = [r for e in entries for r in e["runs_" + side] + e["skipped_" + side]]
        lines += ["Devices of %s: %s" % (side.upper(), devices.check([(r["id"], r["json"]) for r in runs])["text"]), ""]
    return lines


def markdown(dir_a, dir_b, entries, fail_above):
    lines = ["# Comparison of two result sets", "", "A: %s" % dir_a, "", "B: %s" % dir_b, ""] + device_lines(entries) + [
             "| Combination | A: mean frame time, ms (95% CI) | B: mean frame time, ms (95% CI) | "
             "Change B vs A (95% CI) | Verdict |", "|---|---|---|---|---|"]
    for entry in entries:
        lines.append("| %d %s %s | %s | %s | %s | %s |" % (
            entry["number"], entry["scene"], entry["label"], mean_text(entry["a"]), mean_text(entry["b"]),
            change_text(entry["change"]), verdict_text(entry)))
    lines += ["", "Change: B's mean frame time against A's (positive: B takes longer per frame), the ratio of the "
              "geometric means of the runs' mean frame times with Welch's 95% interval. *no change*: the interval "
              "includes none.", ""]
    notes = []
    for entry in entries:
        for name, skipped in (("A", entry["skipped_a"]), ("B", entry["skipped_b"])):
            for run in skipped:
                notes.append("%s: %s %s, not counted." % (name, run["id"], runfiles.outcome(run["json"])))
        for name, estimate, runs in (("A", entry["a"], entry["runs_a"]), ("B", entry["b"], entry["runs_b"])):
            spread = intervals.coefficient_of_variation([runfiles.figure(r["json"], "mean_ms") for r in runs])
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
    return [e for e in entries if e["change"] is not None and e["change"].low is not None
            and (e["change"].low - 1) * 100 > fail_above]


def chart(entries, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    colours = {label: colour for _, _, label, colour in summary.VARIANTS}
    figure, axes = plt.subplots(1, 2, figsize=(max(8, 1.3 * len(entries) + 3) * 2, 5.5))
    times, changes = axes
    names = ["%d %s\n%s" % (e["number"], e["scene"], e["label"]) for e in entries]
    for x, entry in enumerate(entries):
        for offset, runs, alpha in ((-0.2, entry["runs_a"], 0.45), (0.2, entry["runs_b"], 1.0)):
            values = [runfiles.figure(r["json"], "mean_ms") for r in runs]
            values = [v for v in values if v is not None]
            if values:
                times.bar(x + offset, sum(values) / len(values), width=0.38, color=colours[entry["label"]],
                          alpha=alpha)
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
    times.set_title("mean frame time: A (pale, left) and B, each run a dot", fontsize=10)
    times.set_ylabel("ms per frame (lower is faster)")
    changes.axhline(0, color="black", linewidth=0.8)
    changes.set_xticks(range(len(entries)), names, fontsize=8)
    changes.set_title("change B vs A with 95% interval (red: slower, green: faster, grey: no change)", fontsize=10)
    changes.set_ylabel("% of A's mean frame time")
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dir_a", metavar="DIR_A")
    parser.add_argument("dir_b", metavar="DIR_B")
    parser.add_argument("--fail-above", type=float, default=None, metavar="PCT",
                        help="exit 1 when a combination is slower by more than PCT percent beyond the noise")
    parser.add_argument("--chart", default="compare.png", help="where the chart goes (compare.png)")
    options = parser.parse_args()
    try:
        runs_a = runfiles.read_directory(options.dir_a)
        runs_b = runfiles.read_directory(options.dir_b)
        # The CSVs are the frames behind the figures: a missing or damaged one is a damaged result set.
        for run in runs_a + runs_b:
            frames = runfiles.measured_frame_times(run["csv"])
            if runfiles.outcome(run["json"]) == "measured" and len(frames) != run["json"]["measured"]["frames"]:
                raise runfiles.ResultsError("%s: damaged: %d measured frames, its JSON says %s" % (
                    run["csv"], len(frames), run["json"]["measured"]["frames"]))
    except runfiles.ResultsError as error:
        print("compare: %s" % error, file=sys.stderr)
        return 2
    entries = compare(runs_a, runs_b)
    sys.stdout.write(markdown(options.dir_a, options.dir_b, entries, options.fail_above))
    sys.stdout.flush()
    try:
        chart(entries, options.chart)
        print("Chart: %s" % options.chart, file=sys.stderr)
    except Exception as error:  # the table is still worth having
        print("compare: the chart could not be drawn: %s" % error, file=sys.stderr)
    return 1 if failing(entries, options.fail_above) else 0


if __name__ == "__main__":
    sys.exit(main())
