"""Before and after in one sitting: two variants of the same combinations
(two drivers, two builds of apiduel, or both), their runs interleaved round
by round, and for each combination the change from A to B with its interval
from the rounds' pairs.

    ab.py --build DIR [-a-env NAME=VALUE]... [-b-env NAME=VALUE]... [-a-build DIR] [-b-build DIR]
          [-a-name NAME] [-b-name NAME] [--fail-above PCT] [the suite's options]

A variant is an environment (-a-env and -b-env, each as often as needed:
VK_ICD_FILENAMES, LD_LIBRARY_PATH, GALLIUM_DRIVER, ...), a build of apiduel
(-a-build and -b-build, else --build), or both; -a-name and -b-name name
them in the tables (A and B). Each round runs every combination of both
variants once, scene by scene, and within a scene A's and B's runs in a
balanced order (the suite's Williams design over both variants'
combinations), so that a machine that drifts treats both alike. A round's
A and B runs of a combination make one pair; a combination's change B / A is
the geometric mean of its pairs' ratios with Student's t interval on their
logarithms, and the overall change is the geometric mean of all
combinations' changes, from the rounds in which every combination has a
pair. Every interval is corrected for the number of them judged at once
(Bonferroni over the combinations and the overall change, 95% together);
in a sitting that adds rounds until its answers are firm, with the
stricter level that keeps that coverage under the stopping rule. After the
planned rounds (3, or -repeat N) a scene gets more rounds while one of its
changes reaches further than ±5%, within the budget, as in the suite.

Each variant's runs go to results/<date-time>-ab/A/ and .../B/ (each a
results set that compare reads), then summary.json, summary.md (also
printed) and summary.png. The summary says what differed between A and B
as the runs recorded it (device, driver, apiduel version, ...); when the
two ran on different devices it gives no verdict.

A pair that lost a run (interrupted: a closed window, a signal sent to
the run alone; or failed) is named in the summary and report.html.

Exit status (the suite's table; when several apply, the first of 128+N,
2, 4, 1, 3, 5, 0 wins):
  0      clear: every pair whole, every output written, and with
         --fail-above every interval's upper end below +PCT
  1      with --fail-above PCT: a combination or the overall change is
         slower by more than PCT with 95% confidence (corrected)
  2      a wrong option, or builds that list different tests
  3      with --fail-above: the runs cannot tell (an interval reaches
         beyond +PCT without lying above it, or the devices differ)
  4      a run failed or a pair lost its run: the changes rest on fewer
         pairs than planned
  5      summary.png, report.html or the history's record could not be
         written (the summary printed is whole)
  128+N  stopped by signal N (130 for Ctrl-C, 143 for SIGTERM)
"""
import argparse
import copy
import dataclasses
import math
import os
import sys

import numpy

from apiduel import compare
from apiduel import devices
from apiduel import formatting
from apiduel import intervals
from apiduel import listing
from apiduel import results as runfiles
from apiduel import status
from apiduel import suite
from apiduel import summary

SCHEMA_VERSION = 1
# The sitting adds rounds while a change reaches further than this.
FIRM_WITHIN = 0.05
# A sitting that adds rounds until its changes are firm makes its m
# intervals at 1 - 3.5%/m: the largest level of 1 - a/m (a in steps of
# 0.5%) under which every family of one, three or ten combinations and the
# overall change held together in at least 95% of simulated sittings, at
# pair spreads of 1-12% (tests/scripts/test_stopping.py, docs/statistics.md).
# The plain 1 - 5%/m falls to 94% there: the rounds stop when they agree.
SEQUENTIAL_FAMILY_LEVEL = 0.965
VARIANTS = ("A", "B")


@dataclasses.dataclass(frozen=True)
class Unit:
    """One variant's runs of one combination: what the sitting's rounds
    order (its scene number is the combination's, so that a scene's round
    interleaves both variants)."""
    variant: str
    combination: listing.Combination

    @property
    def number(self):
        return self.combination.number

    @property
    def scene(self):
        return self.combination.scene

    @property
    def id(self):
        # The run's files, relative to the sitting's folder: A/t1-gl.r1.json.
        return "%s/%s" % (self.variant, self.combination.id)

    @property
    def command_line(self):
        return "%s: %s" % (self.variant, self.combination.command_line)

    @property
    def title(self):
        return self.combination.title


def units(tests):
    """Both variants' units of every combination, A's and B's side by side."""
    return [Unit(variant, test) for test in tests for variant in VARIANTS]


def parse_environment(parser, assignments):
    """NAME=VALUE texts as a dict; a wrong one is refused."""
    found = {}
    for assignment in assignments or []:
        name, equals, value = assignment.partition("=")
        if not equals or not name or not name.replace("_", "a").isalnum() or name[0].isdigit():
            parser.error("-a-env and -b-env take NAME=VALUE, e.g. GALLIUM_DRIVER=llvmpipe (not %r)" % assignment)
        found[name] = value
    return found


def build_parser():
    """The command line's options, for parse_options and the usage document's check."""
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build directory holding apiduel and resources/")
    for variant in VARIANTS:
        low = variant.lower()
        parser.add_argument("-%s-env" % low, action="append", default=[], metavar="NAME=VALUE",
                            help="a variable of %s's runs (as often as needed)" % variant)
        parser.add_argument("-%s-build" % low, default=None, metavar="DIR",
                            help="the build of apiduel that %s runs (--build)" % variant)
        parser.add_argument("-%s-name" % low, default=variant, metavar="NAME",
                            help="%s's name in the tables (%s)" % (variant, variant))
    parser.add_argument("--fail-above", type=float, default=None, metavar="PCT",
                        help="exit 1 when a combination or the overall change is slower by more than PCT percent "
                        "with 95%% confidence; 3 when the runs cannot tell; 0 when every interval excludes it "
                        "(4, a lost run, comes first)")
    suite.add_sitting_options(parser, "a change is unsettled")
    return parser


def parse_options(argv=None):
    parser = build_parser()
    options, seconds = suite.checked_options(parser, argv)
    options.environments = {v: parse_environment(parser, getattr(options, "%s_env" % v.lower())) for v in VARIANTS}
    options.builds = {v: os.path.abspath(getattr(options, "%s_build" % v.lower()) or options.build) for v in VARIANTS}
    options.names = {v: getattr(options, "%s_name" % v.lower()) for v in VARIANTS}
    if options.fail_above is not None and not 0 <= options.fail_above < float("inf"):
        parser.error("--fail-above takes a percentage of 0 or more")
    if len(set(options.names.values())) < 2:
        parser.error("-a-name and -b-name must differ")
    return options, seconds


def confidence_of(members, adaptive):
    """Each interval's level: 95% together over the members (Bonferroni),
    and in a sitting that adds rounds until its answers are firm the
    stricter level that keeps 95% together under that stopping rule."""
    return intervals.bonferroni(members, SEQUENTIAL_FAMILY_LEVEL if adaptive else intervals.CONFIDENCE)


def _measured_by_round(runs, unit_id):
    return {r["repetition"]: r for r in runs if r["combination"] == unit_id and r["outcome"] == "measured"}


# The outcomes that lose a pair its run: the answer then rests on fewer pairs than planned.
LOST = ("interrupted", "failed")


def lost_pairs(tests, runs):
    """The rounds' pairs that lost a run (interrupted: a closed window, a
    signal from outside; or failed), combination by combination, each with
    its words."""
    outcomes = {(r["combination"], r["repetition"]): r["outcome"] for r in runs}
    lost = []
    for test in tests:
        rounds = sorted({k for (c, k) in outcomes if c in ("A/" + test.id, "B/" + test.id)})
        for k in rounds:
            a, b = (outcomes.get(("%s/%s" % (v, test.id), k), "not run") for v in VARIANTS)
            if a in LOST or b in LOST:
                lost.append({"combination": test.id, "round": k, "a": a, "b": b,
                             "text": "%s round %d (A %s, B %s)" % (test.id, k, a, b)})
    return lost


def change_entry(test, runs, confidence, devices_differ):
    """A combination's change B / A from its rounds' pairs."""
    a, b = (_measured_by_round(runs, "%s/%s" % (v, test.id)) for v in VARIANTS)
    rounds = [k for k in sorted(a) if k in b]
    estimate = intervals.paired_ratio([(a[k]["mean_ms"], b[k]["mean_ms"]) for k in rounds], confidence)
    entry = {"combination": test.id, "test": test.number, "scene": "%d %s" % (test.number, test.scene),
             "name": summary.variant_label(test.api, test.multithreaded) + " B/A",
             "label": summary.variant_label(test.api, test.multithreaded),
             "a_mean_ms": intervals.geometric_interval([a[k]["mean_ms"] for k in sorted(a)]),
             "b_mean_ms": intervals.geometric_interval([b[k]["mean_ms"] for k in sorted(b)]),
             **summary.ratio_fields(estimate, confidence)}
    entry["verdict"] = verdict(estimate, devices_differ)
    entry["estimate"] = estimate
    return entry


def verdict(estimate, devices_differ):
    if devices_differ:
        return "no verdict: A and B ran on different devices"
    return intervals.change_verdict(estimate) or intervals.change_missing_verdict(estimate) or "no verdict"


def overall_entry(changes, runs, confidence, devices_differ):
    """The geometric mean of every combination's change, from the rounds in
    which each of them has a pair: per such round the mean of the pairs'
    log ratios, and Student's t over those rounds."""
    per_round = {}
    for change in changes:
        a, b = (_measured_by_round(runs, "%s/%s" % (v, change["combination"])) for v in VARIANTS)
        for k in a:
            if k in b and a[k]["mean_ms"] and b[k]["mean_ms"]:
                per_round.setdefault(k, []).append(math.log(b[k]["mean_ms"] / a[k]["mean_ms"]))
    complete = sorted(k for k, logs in per_round.items() if len(logs) == len(changes))
    estimate = intervals.paired_ratio([(1.0, math.exp(float(numpy.mean(per_round[k])))) for k in complete],
                                      confidence) if changes else None
    entry = {"name": "overall", "rounds": complete, **summary.ratio_fields(estimate, confidence)}
    entry["verdict"] = verdict(estimate, devices_differ)
    entry["estimate"] = estimate
    return entry


def _stored(results, variant):
    return [runfiles.StoredRun(r.test.combination, r.repetition, r.json, r.csv) for r in results
            if r.test.variant == variant and isinstance(r.json, dict) and r.status is not None]


def _tool(document):
    tool = document.get("tool") if isinstance(document, dict) else None
    if not isinstance(tool, dict):
        return compare.NOT_RECORDED
    return "%s (%s)" % (tool.get("version"), tool.get("revision"))


# What the runs record and an A/B sitting reports as differing or not:
# compare's comparability and what tells two builds or drivers apart.
RECORDED = compare.SETTINGS + [
    ("apiduel version and build", None, _tool),
    ("Vulkan driver name and info", "vk", compare._device(("driver_name", "driver_info")))]


def build(tests, result_list, settings):
    """The sitting's summary as data; result_list holds every intended run
    (units' RunResults, status None for one that did not run)."""
    runs = [summary.run_entry(r) for r in result_list]
    for run, result in zip(runs, result_list):
        run["variant"] = result.test.variant
    device_check = devices.check([(r.id, r.json) for r in result_list])
    differ = device_check["same"] is False
    confidence = confidence_of(len(tests) + 1, settings["adaptive"])
    changes = [change_entry(t, runs, confidence, differ) for t in tests]
    overall = overall_entry(changes, runs, confidence, differ)
    stored = {v: _stored(result_list, v) for v in VARIANTS}
    found = compare.differences(stored["A"], stored["B"], RECORDED)
    differing = {d["setting"] for d in found}
    fail = None
    if settings.get("fail_above") is not None:
        estimates = {c["combination"]: None if differ else c["estimate"] for c in changes}
        estimates["overall"] = None if differ else overall["estimate"]
        outcome, names = intervals.fail_above_outcome(estimates, settings["fail_above"])
        fail = {"pct": settings["fail_above"], "status": outcome, "combinations": names}
    scenes = []
    for number, scene in summary.scenes(tests):
        scenes.append({"test": number, "scene": scene,
                       "ratios": [c for c in changes if c["test"] == number]})
    stopped = settings.get("stopped_by") or 0
    data = {"schema_version": SCHEMA_VERSION, "kind": "ab summary",
            "variants": {v: {"name": settings["names"][v], "environment": settings["environments"][v],
                             "build": settings["builds"][v]} for v in VARIANTS},
            "machine": summary.describe_machine(result_list),
            "devices": device_check,
            "settings": {"window": settings["window"], "planned_rounds": settings["planned_rounds"],
                         "adaptive": settings["adaptive"], "budget_s": settings["budget_s"],
                         "time_limit_s": settings["time_limit_s"], "frame_limit": settings["frame_limit"],
                         "min_frames": settings["min_frames"], "seed": settings["seed"], "warm_up_s": 1.0,
                         "confidence_each": confidence, "family_confidence": intervals.CONFIDENCE,
                         "firm_within": FIRM_WITHIN, "fail_above_pct": settings.get("fail_above"),
                         "order": "round by round, scene by scene; within a scene A's and B's runs of its "
                                  "combinations in the rows of a Williams design over both"},
            "differences": [{"setting": d["setting"],
                             "combinations": {c: {"a": a, "b": b} for c, (a, b) in d["combinations"].items()}}
                            for d in found],
            "same": [name for name, _, _ in RECORDED if name not in differing],
            "rounds": None, "completed": not stopped,
            "stopped_by": {2: "SIGINT", 15: "SIGTERM"}.get(stopped, "signal %d" % stopped) if stopped else None,
            "scenes": scenes, "overall": overall, "fail_above": fail, "lost_pairs": lost_pairs(tests, runs),
            "runs": runs}
    return data


def json_ready(data):
    """The data without the Estimate objects kept for the decisions."""
    def clean(entry):
        return {k: v for k, v in entry.items() if k not in ("estimate", "a_mean_ms", "b_mean_ms")} | {
            "a_mean_ms": _estimate_json(entry.get("a_mean_ms")), "b_mean_ms": _estimate_json(entry.get("b_mean_ms"))}
    out = dict(data)
    out["scenes"] = [dict(s, ratios=[clean(r) for r in s["ratios"]]) for s in data["scenes"]]
    out["overall"] = {k: v for k, v in data["overall"].items() if k != "estimate"}
    return out


def _estimate_json(estimate):
    if estimate is None:
        return None
    return {"estimate": estimate.value, "ci95": [estimate.low, estimate.high] if estimate.low is not None else None,
            "runs": estimate.n}


def _change_text(entry):
    if entry["ratio"] is None:
        return "-"
    text = formatting.change_percent(entry["ratio"])
    if entry["ci95"]:
        text += " (%s to %s)" % (formatting.change_percent(entry["ci95"][0]), formatting.change_percent(entry["ci95"][1]))
    return text


def _could_see(entry):
    """How far the interval reaches from the change: a smaller change than that could hide in it."""
    if entry["within"] is None:
        return "-"
    return "±%s%%" % formatting.size_percent(entry["within"])


def _mean_text(estimate):
    if estimate is None:
        return "-"
    return formatting.estimate(estimate.value, estimate.low, estimate.high, 2) + ", %d run%s" % (
        estimate.n, "" if estimate.n == 1 else "s")


def markdown(data):
    names = {v: data["variants"][v]["name"] for v in VARIANTS}
    lines = ["# %s against %s, in one sitting" % (names["B"], names["A"]), ""]
    for v in VARIANTS:
        variant = data["variants"][v]
        env = " ".join("%s=%s" % item for item in sorted(variant["environment"].items())) or "no variables of its own"
        lines.append("- %s: %s; build %s" % (v if names[v] == v else "%s (%s)" % (v, names[v]), env,
                                             variant["build"]))
    lines += ["", "Every combination of A and B once per round, interleaved in a balanced order (the runs below, in "
              "order)%s." % summary.machine_words(data["machine"]), ""]
    lines += [("**%s**" if data["devices"]["same"] is False else "%s") % data["devices"]["text"], ""]
    lines += ["## What differed", ""]
    if data["differences"]:
        for difference in data["differences"]:
            shown = {(tuple(c["a"]), tuple(c["b"])) for c in difference["combinations"].values()}
            lines.append("- %s: %s." % (difference["setting"], "; ".join(
                "A %s, B %s" % (" / ".join(a), " / ".join(b)) for a, b in sorted(shown))))
    else:
        lines.append("- Nothing that the runs record: A and B differ only in what the runs do not say.")
    lines += ["", "The same in A and B: %s." % ", ".join(data["same"]), ""]
    lines += summary.rounds_lines(data)
    conf = ("%.3f" % (data["settings"]["confidence_each"] * 100)).rstrip("0").rstrip(".") + "%"
    lines += ["## B against A", "",
              "| Combination | A: mean frame time, ms (95%% CI) | B: mean frame time, ms (95%% CI) | "
              "Change B vs A (%s CI) | Could see | Verdict |" % conf, "|---|---|---|---|---|---|"]
    for scene in data["scenes"]:
        for entry in scene["ratios"]:
            lines.append("| %s %s | %s | %s | %s | %s | %s |" % (
                scene["test"], entry["name"].replace(" B/A", "").join([scene["scene"] + " ", ""]),
                _mean_text(entry["a_mean_ms"]), _mean_text(entry["b_mean_ms"]), _change_text(entry),
                _could_see(entry), entry["verdict"]))
    overall = data["overall"]
    lines.append("| **Overall** (geometric mean of the changes, %d complete round%s) | | | %s | %s | %s |" % (
        len(overall["rounds"]), "" if len(overall["rounds"]) == 1 else "s", _change_text(overall),
        _could_see(overall), overall["verdict"]))
    lines += ["", "Change: B's mean frame time against A's (positive: B takes longer per frame), the geometric mean "
              "of the rounds' B/A ratios with Student's t interval on their logarithms at %s each: Bonferroni's "
              "correction for the %d combinations and the overall change, so that all hold together at 95%%%s. "
              "Could see: the smallest change these rounds could tell from noise. *no change*: the interval "
              "includes none and lies within ±%s%%; *no clear difference*: it includes none but reaches further." % (
                  conf, sum(len(s["ratios"]) for s in data["scenes"]),
                  " under the rule that stops adding rounds once the changes are firm"
                  if data["settings"]["adaptive"] else "", formatting.size_percent(intervals.NO_CHANGE_WITHIN)), ""]
    fail = data["fail_above"]
    if fail:
        words = {intervals.FAIL_ABOVE_SLOWER: "**Slower by more than %g%%**: %s." % (
                     fail["pct"], ", ".join(fail["combinations"])),
                 intervals.FAIL_ABOVE_NONE: "**Nothing is slower by more than %g%%**: every interval excludes it, "
                                            "the overall one included." % fail["pct"],
                 intervals.FAIL_ABOVE_CANNOT_TELL: "**Cannot tell** whether anything is slower by more than %g%%: "
                                                   "%s reach%s beyond it without lying above it, or give%s no "
                                                   "interval." % (fail["pct"], ", ".join(fail["combinations"]),
                                                                  "es" if len(fail["combinations"]) == 1 else "",
                                                                  "s" if len(fail["combinations"]) == 1 else "")}
        lines += ["--fail-above %g: %s" % (fail["pct"], words[fail["status"]]), ""]
    notes = ["Failed: %s (%s, exit status %s): %s" % (r["id"], r["command_line"], r["exit_status"], r["error"])
             for r in data["runs"] if r["outcome"] == "failed"]
    if data["lost_pairs"]:
        notes.append("**Lost pairs**: %s. Each of these rounds lost a run, so its pair does not count: the changes "
                     "rest on fewer pairs than planned (exit status 4)." % "; ".join(
                         p["text"] for p in data["lost_pairs"]))
    if notes:
        lines += ["## Warnings", ""] + ["- " + n for n in notes] + [""]
    lines += ["## Runs, in the order they ran", "", "| # | Run | Outcome | Mean frame time, ms |", "|---|---|---|---|"]
    for run in data["runs"]:
        lines.append("| %s | %s | %s | %s |" % (run["position"], run["id"], run["outcome"],
                                               formatting.number(run["mean_ms"], 2) if run["mean_ms"] else "-"))
    return "\n".join(lines) + "\n"


def chart(data, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    entries = [e for s in data["scenes"] for e in s["ratios"]] + [data["overall"]]
    names = ["%s\n%s" % (e.get("scene", ""), e["name"]) for e in entries]
    figure, axes = plt.subplots(figsize=(max(8, 1.1 * len(entries) + 2), 5))
    for x, entry in enumerate(entries):
        if entry["ratio"] is None:
            continue
        value = (entry["ratio"] - 1) * 100
        colour = {"slower": "#c0392b", "faster": "#2e8b57"}.get(entry["verdict"], "#8c8c8c")
        axes.bar(x, value, color=colour, width=0.6)
        if entry["ci95"]:
            axes.errorbar(x, value, yerr=[[value - (entry["ci95"][0] - 1) * 100], [(entry["ci95"][1] - 1) * 100 - value]],
                          color="black", capsize=5)
    axes.axhline(0, color="black", linewidth=0.8)
    axes.set_xticks(range(len(entries)), names, fontsize=8)
    axes.set_ylabel("% change of mean frame time, B vs A")
    axes.set_title("%s against %s: change with its corrected interval (red: slower, green: faster)" % (
        data["variants"]["B"]["name"], data["variants"]["A"]["name"]), fontsize=10)
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)


def main(argv=None):
    options, seconds = parse_options(argv)
    listed = {}
    for variant in VARIANTS:
        listed[variant] = listing.read_for(os.path.join(options.builds[variant], "apiduel"), "ab.py")
        if listed[variant] is None:
            return status.USAGE
    if [t.id for t in listed["A"]] != [t.id for t in listed["B"]]:
        print("ab.py: A's and B's builds list different tests", file=sys.stderr)
        return status.USAGE
    tests = suite.only_tests(listed["A"], options.only, "ab.py", "combination")
    if tests is None:
        return status.USAGE
    environments = {v: dict(os.environ, **options.environments[v]) for v in VARIANTS}
    # Each variant's Vulkan runs on the device its OpenGL runs on (a variant's environment may choose the GPU).
    variant_options = {}
    for variant in VARIANTS:
        variant_options[variant] = copy.copy(options)
        variant_options[variant].vulkan_device_chosen = devices.device_for_sitting(
            os.path.join(options.builds[variant], "apiduel"), options.builds[variant], options.device,
            {t.api for t in tests}, "ab.py (%s)" % variant, environments[variant])
        if variant_options[variant].vulkan_device_chosen is None:
            return status.USAGE
    outdir = suite.results_directory(options.results, "-ab")
    for variant in VARIANTS:
        os.makedirs(os.path.join(outdir, variant))
    settings = {"planned_rounds": options.planned, "adaptive": options.budget_s is not None,
                "budget_s": options.budget_s, "time_limit_s": seconds, "frame_limit": options.frames,
                "min_frames": options.min_frames if seconds is not None else None, "seed": options.seed,
                "window": suite.window_settings(variant_options["A"]), "stopped_by": 0, "fail_above": options.fail_above,
                "names": options.names, "environments": options.environments, "builds": options.builds}
    print("Results go to %s" % outdir, file=sys.stderr)
    stop = suite.Stop()
    sitting_units = units(tests)
    progress = suite.Progress(sitting_units, options, seconds)

    def run_test(unit, repetition, show):
        variant = unit.variant
        result = suite.run_process(os.path.join(options.builds[variant], "apiduel"), options.builds[variant],
                                   unit.combination, repetition,
                                   suite.benchmark_arguments(variant_options[variant], unit.combination.api),
                                   os.path.join(outdir, variant), stop,
                                   show, suite.watchdog_limit(progress.run_estimate(unit), options.watchdog),
                                   environments[variant])
        result.test = unit
        return result

    data = suite.sitting(sitting_units, options, settings, stop, progress, run_test,
                         lambda planned: build(tests, suite.with_positions(planned), settings), FIRM_WITHIN)
    finished = suite.finish(json_ready(data), markdown(data), lambda path: chart(data, path), outdir, stop.signal)
    return status.combine(finished, suite.record_finished(outdir, options, stop.signal),
                          data["fail_above"]["status"] if data["fail_above"] else status.CLEAR)
