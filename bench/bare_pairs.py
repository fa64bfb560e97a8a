#!/usr/bin/env python3
"""apiduel's Vulkan frames against the bare loop's, in alternating pairs.

    bare_pairs.py [--pairs N] [--seconds S] [--build DIR] [COMBINATION...]

Runs each Vulkan combination (t1-vk, t1-vk-m, ...; all six when none is
named) N times (5) as `apiduel -benchmark` and as the bare loop
(build/bench/bare/apiduel_bare_loop), one after the other, the order turning
with every pair, both on the no-draw layer (tests/nodraw), for S seconds (5)
each, and prints per combination: each side's mean frame time (the median of
its runs), the median of the pairs' ratios apiduel / bare with their range,
apiduel's update phase (the scene's own work, which the bare loop does not
do) and apiduel's own cost per draw: (apiduel's frame - bare frame) / draws,
in ns. Needs a display (run under scripts/setup.sh's apiduel_with_display).
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COMBINATIONS = ["t1-vk", "t1-vk-m", "t2-vk", "t2-vk-m", "t3-vk", "t3-vk-m"]


def arguments_of(combination):
    """['-t', '1', '-api', 'vk', '-m'] of 't1-vk-m'."""
    match = re.fullmatch(r"t(\d+)-vk(-m)?", combination)
    if not match:
        raise ValueError("not a Vulkan combination: %s" % combination)
    return ["-t", match.group(1)] + (["-m"] if match.group(2) else [])


def no_draw_environment(build):
    env = dict(os.environ)
    env.update(VK_ADD_LAYER_PATH=os.path.join(build, "tests", "nodraw-layer"),
               VK_INSTANCE_LAYERS="VK_LAYER_APIDUEL_nodraw")
    return env


def run_apiduel(build, combination, seconds):
    """(mean frame ms, draws per frame, mean update ms, CPU ms per frame) of an apiduel run."""
    number_and_m = arguments_of(combination)
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "run.json")
        command = ["./apiduel", number_and_m[0], number_and_m[1], "-api", "vk"] + number_and_m[2:] + [
            "-benchmark", "-time", str(seconds), "-seed", "1", "-json", path]
        subprocess.run(command, cwd=build, env=no_draw_environment(build), check=True, stdout=subprocess.DEVNULL)
        with open(path) as file:
            document = json.load(file)
    if not any(layer["name"] == "VK_LAYER_APIDUEL_nodraw" for layer in document.get("vulkan_layers") or []):
        raise RuntimeError("apiduel ran without the no-draw layer")
    measured = document["measured"]
    return (measured["mean_ms"], measured["draws_per_frame"], (measured.get("update_ms") or {}).get("mean"),
            measured["cpu_mean_ms"])


def run_bare(build, combination, seconds):
    """(mean frame ms, draws per frame, CPU ms per frame) of a bare loop run."""
    command = [os.path.join(build, "bench", "bare", "apiduel_bare_loop")] + arguments_of(combination) + [
        "-time", str(seconds)]
    out = subprocess.run(command, cwd=build, env=no_draw_environment(build), check=True, capture_output=True,
                         text=True).stdout
    fields = out.split()
    value = lambda name: float(fields[fields.index(name) + 1])  # noqa: E731
    return value("mean_ms"), value("draws_per_frame"), value("cpu_ms")


def sitting(build, combination, pairs, seconds):
    """Per pair (apiduel's run, the bare run), the order turning each pair."""
    results = []
    for pair in range(pairs):
        if pair % 2 == 0:
            ours = run_apiduel(build, combination, seconds)
            bare = run_bare(build, combination, seconds)
        else:
            bare = run_bare(build, combination, seconds)
            ours = run_apiduel(build, combination, seconds)
        results.append((ours, bare))
    return results


def summary_row(combination, results):
    """The printed row of a combination's pairs: per side the medians of
    its runs' frame time and CPU time per frame (the process's, every
    thread's), the pairs' ratios with their range, apiduel's update phase,
    both sides' draws, and apiduel's own cost per draw from the frame time
    and from the CPU time."""
    median = statistics.median

    def ratio(ours_index, bare_index):
        ratios = [ours[ours_index] / bare[bare_index] for ours, bare in results]
        return "%.3f (%.3f-%.3f)" % (median(ratios), min(ratios), max(ratios))

    def own_ns(ours_index, bare_index):
        return "%.1f" % median((ours[ours_index] - bare[bare_index]) / ours[1] * 1e6 for ours, bare in results)

    def ours(index):
        return "%.3f" % median(run[index] for run, _ in results)

    def bare(index):
        return "%.3f" % median(run[index] for _, run in results)

    updates = [run[2] for run, _ in results if run[2] is not None]
    return "\t".join([combination, ours(0), bare(0), ratio(0, 0), ours(3), bare(2), ratio(3, 2),
                      "%.3f" % median(updates) if updates else "-",
                      "%.0f" % median(run[1] for run, _ in results), "%.0f" % median(run[1] for _, run in results),
                      own_ns(0, 0), own_ns(3, 2)])


def build_parser():
    parser = argparse.ArgumentParser(prog="bare_pairs.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("combinations", nargs="*", metavar="COMBINATION", help="t1-vk, t1-vk-m, ... (all six)")
    parser.add_argument("--pairs", type=int, default=5, help="pairs of runs per combination (5)")
    parser.add_argument("--seconds", type=float, default=5.0, help="seconds of each run (5)")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build directory")
    return parser


def main(arguments=None):
    options = build_parser().parse_args(arguments)
    print("\t".join(["Run", "apiduel frame, ms", "bare frame, ms", "ratio (range)", "apiduel CPU/frame, ms",
                     "bare CPU/frame, ms", "CPU ratio (range)", "apiduel update, ms", "apiduel draws",
                     "bare draws", "own per draw, ns (frame)", "own per draw, ns (CPU)"]))
    for combination in options.combinations or COMBINATIONS:
        print(summary_row(combination, sitting(options.build, combination, options.pairs, options.seconds)),
              flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
