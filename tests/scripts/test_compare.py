"""compare.py on small result sets written here: the verdicts and exit
statuses, and a clear error naming the file for what is not results."""
import contextlib
import csv
import io
import json
import math
import os
import random
import shutil
import socket
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import numpy  # noqa: E402

from apiduel import calibration  # noqa: E402
from apiduel import compare  # noqa: E402
from apiduel import history  # noqa: E402
from apiduel import intervals  # noqa: E402
from apiduel import sittings  # noqa: E402
from apiduel import status as exit_status  # noqa: E402
import documents  # noqa: E402
import test_stopping  # noqa: E402


def write_run(directory, name, number, api, multithreaded, frame_times, completed=True, **settings):
    """A run's JSON and CSV; settings changes what it says about how it ran
    (time_limit_s, seed, still, size, device, schema_version)."""
    document = documents.run_document(number, api, multithreaded, frame_times, completed)
    document["run"]["time_limit_s"] = settings.get("time_limit_s", 2.0)
    document["run"]["still"] = settings.get("still", False)
    document["test"]["seed"] = settings.get("seed", 1)
    width, height = settings.get("size", (800, 600))
    document["window"].update(surface_width=width, surface_height=height, end_width=width, end_height=height)
    document["device"].update({key: value for key, value in settings.get("device", {}).items()
                               if key in document["device"]})
    document["schema_version"] = settings.get("schema_version", 2)
    with open(os.path.join(directory, name + ".json"), "w") as file:
        json.dump(document, file)
    with open(os.path.join(directory, name + ".csv"), "w") as file:
        file.write("frame,elapsed_s,frametime_ms,cpu_ms,draws,warmup\n1,0.1,100.0,1.0,5,1\n")
        for i, value in enumerate(frame_times, start=2):
            file.write("%d,%f,%f,1.0,5,0\n" % (i, i * 0.1, value))


def result_set(directory, scale=1.0, gl_only=False, **settings):
    """Three repetitions of t2-gl and t2-vk with a 2-3% spread."""
    os.makedirs(directory, exist_ok=True)
    for repetition, (gl, vk) in enumerate(((100.0, 80.0), (103.0, 82.0), (98.0, 79.0)), start=1):
        write_run(directory, "t2-gl.r%d" % repetition, 2, "gl", False, [gl * scale, gl * scale * 1.02], **settings)
        if not gl_only:
            write_run(directory, "t2-vk.r%d" % repetition, 2, "vk", False, [vk * scale, vk * scale * 0.98],
                      **settings)
    return directory


# Ten combinations, three runs each, as the same build on the same machine
# gives them twice: noise of 1-3% between runs. In t3-vk-m it happens to put
# B about 2.5% above A, which an uncorrected 95% interval (p = 0.04) would call
# slower; with ten tests at once one such false alarm is to be expected.
TEN = [("t1-gl", 1, "gl", False), ("t1-gl-m", 1, "gl", True), ("t1-vk", 1, "vk", False), ("t1-vk-m", 1, "vk", True),
       ("t2-gl", 2, "gl", False), ("t2-vk", 2, "vk", False), ("t2-vk-m", 2, "vk", True), ("t3-gl", 3, "gl", False),
       ("t3-vk", 3, "vk", False), ("t3-vk-m", 3, "vk", True)]
NOISE_A = [(100.0, 102.0, 98.5), (100.0, 97.0, 101.0), (99.0, 101.5, 100.0), (100.0, 101.0, 99.0),
           (98.0, 100.5, 101.5), (100.0, 99.0, 102.0), (101.0, 98.0, 100.0), (99.5, 100.5, 100.0),
           (100.0, 103.0, 98.0), (100.0, 101.0, 99.0)]
NOISE_B = [(101.0, 99.0, 100.5), (98.5, 100.5, 101.0), (100.0, 98.0, 102.0), (99.5, 100.5, 101.5),
           (101.0, 99.0, 98.5), (99.0, 102.0, 100.5), (100.0, 99.5, 98.5), (101.0, 99.0, 100.0),
           (99.0, 100.0, 102.0), (102.5, 103.5, 101.5)]


EXAMPLE_RESULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e", "data", "results-repeat3")


def scaled_copy(source, directory, factor_of):
    """A copy of a results directory with every frame of a run
    factor_of(run id) times as long: each time figure of its JSON (and each
    phase's) and every time column of its CSV; the rates divided by it."""
    os.makedirs(directory)
    for name in sorted(os.listdir(source)):
        path = os.path.join(source, name)
        factor = factor_of(name.rsplit(".", 1)[0])
        if name.endswith(".json"):
            with open(path) as file:
                document = json.load(file)
            measured = document["measured"]
            for key, value in measured.items():
                if isinstance(value, dict):
                    measured[key] = {k: v * factor if k != "frames" and v is not None else v for k, v in value.items()}
                elif value is not None and key.endswith(("_ms", "_s", "_us")):
                    measured[key] = value * factor
                elif value is not None and key.endswith(("_fps", "_per_s")):
                    measured[key] = value / factor
            with open(os.path.join(directory, name), "w") as file:
                json.dump(document, file)
        elif name.endswith(".csv"):
            with open(path, newline="") as file:
                rows = list(csv.DictReader(file))
                columns = list(rows[0])
            with open(os.path.join(directory, name), "w", newline="") as file:
                writer = csv.DictWriter(file, columns)
                writer.writeheader()
                for row in rows:
                    writer.writerow({k: "%f" % (float(v) * factor) if v and k.endswith(("_ms", "_s")) else v
                                     for k, v in row.items()})
    return directory


def ten_combinations(directory, noise):
    os.makedirs(directory, exist_ok=True)
    for (combination, number, api, multithreaded), runs in zip(TEN, noise):
        for repetition, mean in enumerate(runs, start=1):
            write_run(directory, "%s.r%d" % (combination, repetition), number, api, multithreaded, [mean, mean])
    return directory


def tight_set(directory, factor=1.0):
    """Ten combinations of three runs each, as a quiet machine gives them:
    each run its combination's first run's frames scaled in steps of 0.3%;
    every frame `factor` times as long; with a suite's summary.json."""
    os.makedirs(directory, exist_ok=True)
    for index, (combination, number, api, multithreaded) in enumerate(TEN):
        first = [50.0 * (1 + index / 4) * (1 + 0.01 * (frame % 3)) for frame in range(6)]
        for repetition in (1, 2, 3):
            write_run(directory, "%s.r%d" % (combination, repetition), number, api, multithreaded,
                      [ms * factor * (1 + 0.003 * (repetition - 1)) for ms in first])
    write_summary(directory)
    return directory


def empty_store(directory):
    """The URL of a new SQLite history store in the directory, with its tables and no sitting."""
    url = "sqlite:///" + os.path.join(directory, "history.sqlite")
    sittings.db.Store(url, say=lambda text: None).close()
    return url


def run_names(directory):
    return sorted({name.rsplit(".", 1)[0] for name in os.listdir(directory) if name.endswith(".json")})


def write_summary(directory, times_s=None):
    """A suite's summary.json in the directory, with a calibration record of these times when given."""
    record = None if times_s is None else calibration.record(times_s)
    with open(os.path.join(directory, "summary.json"), "w") as file:
        json.dump(documents.suite_summary(record), file)


# Noise that spreads each combination's runs by 15% but cancels across the
# combinations of a round: rows too wide to see 30%, the overall change not.
SPREAD = (0.85, 1.0, 1.15)


def rounds_of(base, change=1.0, shift=0, step=1):
    """{combination: {round: mean_ms}}: ten combinations of base ms times
    change, three rounds, each run off by a factor of SPREAD."""
    return {"c%d" % c: {r: base * (1 + c / 10) * change * SPREAD[(step * c + r + shift) % 3] for r in (1, 2, 3)}
            for c in range(10)}


class Compare(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.directory)
        self.chart = os.path.join(self.directory, "compare.png")

    def run_compare(self, *arguments, chart=True, store=None):
        """compare.main's status, output and errors; with the history store at
        the URL store, else with none."""
        out, err = io.StringIO(), io.StringIO()
        argv = sys.argv
        sys.argv = (["compare.py"] + (["-history", store] if store else ["-no-history"]) + list(arguments)
                    + (["--chart", self.chart] if chart else []))
        try:
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                status = compare.main()
        finally:
            sys.argv = argv
            self._stderr_of_last_exit = err.getvalue()
        return status, out.getvalue(), err.getvalue()

    def test_the_same_results_are_no_clear_difference_and_30_percent_longer_frames_are_slower(self):
        a = result_set(os.path.join(self.directory, "a"))
        same = result_set(os.path.join(self.directory, "same"))
        slower = result_set(os.path.join(self.directory, "slower"), scale=1.3)
        # Three runs a side at 98.3% cannot see below ±8%, nor the default movement between sittings below
        # ±14%: that is no clear difference, not "no change"; and no more than 10% slower cannot be told.
        self.assertEqual(self.run_compare(a, same, "--fail-above", "10")[0], compare.intervals.FAIL_ABOVE_CANNOT_TELL)
        status, out, err = self.run_compare(a, same, "--fail-above", "20")
        self.assertEqual(status, compare.intervals.FAIL_ABOVE_NONE, err)
        self.assertIn("| 2 terrain GL | 101.32 (95.21–107.81), 3 runs | 101.32 (95.21–107.81), 3 runs | "
                      "+0.0% (-13.0% to +14.9%) | ±15% (within sets ±8.4%, between sittings ±14%) | "
                      "no clear difference |", out)
        self.assertIn("| **Overall: all 2 combinations** (geometric mean of the changes) | 3 complete rounds | "
                      "3 complete rounds | +0.0% (-12.8% to +14.7%) | ±15% (within sets ±7.4%, between sittings "
                      "±14%) | no clear difference |", out)
        self.assertNotIn("| no change", out)
        self.assertIn("Change B vs A (98.333% CI)", out)
        self.assertIn("A and B match in time and frame limits,", out)
        self.assertIn("--fail-above 20: **No combination is slower by more than 20%**: every interval excludes it, "
                      "the overall one included.", out)
        self.assertTrue(os.path.getsize(self.chart) > 0)

        status, out, err = self.run_compare(a, slower, "--fail-above", "10")
        self.assertEqual(status, compare.intervals.FAIL_ABOVE_SLOWER)
        self.assertEqual(out.count("| slower |"), 3, out)
        self.assertIn("| +30.0% (", out)
        self.assertIn("--fail-above 10: **Slower by more than 10%**: t2-gl, t2-vk, overall (the whole adjusted "
                      "interval above +10%).", out)
        # Without a threshold the verdict is the same and the status 0; reversed, B is faster.
        self.assertEqual(self.run_compare(a, slower)[0], 0)
        status, out, _ = self.run_compare(slower, a, "--fail-above", "10")
        self.assertEqual((status, out.count("| faster |")), (0, 3))
        # 30% slower, ±15%: whether that is more than 40% the runs cannot tell.
        status, out, _ = self.run_compare(a, slower, "--fail-above", "40")
        self.assertEqual(status, compare.intervals.FAIL_ABOVE_CANNOT_TELL)
        self.assertIn("--fail-above 40: **Cannot tell** whether anything is slower by more than 40%: the intervals "
                      "of t2-gl, t2-vk, overall reach beyond +40% without lying above it.", out)

    def test_every_frame_30_percent_longer_in_a_suite_of_three_rounds_is_seen(self):
        names = run_names(EXAMPLE_RESULTS)
        noise = random.Random(0)
        # (case, each run's factor in A, in B (before the 30%), status, rows called slower)
        runs_a = {name: noise.lognormvariate(0, 0.10) for name in names}
        runs_b = {name: noise.lognormvariate(0, 0.10) for name in names}
        cases = [("as measured (runs 1% apart)", lambda name: 1.0, lambda name: 1.0, intervals.FAIL_ABOVE_SLOWER, 10),
                 ("each run off by about 10%", runs_a.get, runs_b.get, intervals.FAIL_ABOVE_CANNOT_TELL, 0)]
        for index, (case, factor_a, factor_b, status, slower_rows) in enumerate(cases):
            with self.subTest(case):
                a = scaled_copy(EXAMPLE_RESULTS, os.path.join(self.directory, "a%d" % index), factor_a)
                b = scaled_copy(EXAMPLE_RESULTS, os.path.join(self.directory, "b%d" % index),
                                lambda name: 1.3 * factor_b(name))
                got, out, err = self.run_compare(a, b, "--fail-above", "10")
                self.assertEqual(got, status, out + err)
                rows = [line for line in out.splitlines() if line.endswith(" |") and ", 3 runs |" in line]
                self.assertEqual(len(rows), 10)
                self.assertNotIn("| no change", out)
                self.assertEqual(sum(row.endswith("| slower |") for row in rows), slower_rows, out)
                self.assertEqual(sum(row.endswith("| no clear difference |") for row in rows), 10 - slower_rows)
                overall = next(line for line in out.splitlines() if line.startswith("| **Overall"))
                self.assertTrue(overall.startswith("| **Overall: all 10 combinations** (geometric mean of the "
                                                   "changes) | 3 complete rounds | 3 complete rounds | +"), overall)
                self.assertTrue(overall.endswith("| slower |"), overall)
                self.assertIn("Change B vs A (99.545% CI) | Could see | Verdict |", out)
        self.assertIn("| 2 terrain GL | 764.21 (745.46–783.44), 3 runs | 993.48 (969.10–1,018.47), 3 runs | "
                      "+30.0% (+11.3% to +51.8%) | ±17% (within sets ±4.8%, between sittings ±17%) | slower |",
                      self.run_compare(
                          os.path.join(self.directory, "a0"), os.path.join(self.directory, "b0"))[1])

    def test_the_overall_change_sees_what_no_row_can(self):
        # (case, A, B, rows' verdicts, overall verdict)
        cases = [("nothing changed", rounds_of(100.0), rounds_of(100.0, shift=1, step=2),
                  {"no clear difference": 10}, "no clear difference"),
                 ("every combination 30% slower", rounds_of(100.0), rounds_of(100.0, 1.3, shift=1, step=2),
                  {"no clear difference": 10}, "slower"),
                 ("every combination 30% faster", rounds_of(100.0), rounds_of(100.0, 1 / 1.3, shift=2, step=2),
                  {"no clear difference": 10}, "faster")]
        steady = {c: {r: 100.0 * (1 + int(c[1:]) / 10) * (1, 1.01, 0.99)[r - 1] for r in (1, 2, 3)}
                  for c in rounds_of(1.0)}
        mixed = {c: {r: v * (1.3 if int(c[1:]) % 2 else 1 / 1.3) for r, v in runs.items()}
                 for c, runs in steady.items()}
        cases.append(("half 30% slower, half 30% faster", steady, mixed, {"slower": 5, "faster": 5}, "no change"))
        for case, a, b, rows, verdict in cases:
            with self.subTest(case):
                changes, overall, confidence = compare.family_changes(a, b)
                self.assertAlmostEqual(confidence, 1 - 0.05 / 11)
                verdicts = [intervals.change_verdict(change) for change in changes.values()]
                self.assertEqual({v: verdicts.count(v) for v in set(verdicts)}, rows)
                self.assertEqual(intervals.change_verdict(overall), verdict, overall)
                # Always the geometric mean of the rows' changes.
                self.assertAlmostEqual(math.log(overall.value),
                                       sum(math.log(c.value) for c in changes.values()) / 10)
                if verdict == "slower":
                    self.assertGreater(overall.low, 1.1)
                    self.assertEqual(intervals.fail_above_outcome({**changes, "overall": overall}, 10),
                                     (intervals.FAIL_ABOVE_SLOWER, ["overall"]))
        # One combination has no overall change of its own; two have.
        self.assertIsNone(compare.family_changes({"c0": steady["c0"]}, {"c0": mixed["c0"]})[1])
        self.assertAlmostEqual(compare.family_changes({"c0": steady["c0"]}, {"c0": mixed["c0"]})[2], 0.95)
        two = compare.family_changes({c: steady[c] for c in ("c0", "c1")}, {c: mixed[c] for c in ("c0", "c1")})
        self.assertAlmostEqual(two[2], 1 - 0.05 / 3)

    def test_the_machine_drift_between_the_sittings_is_shown_with_its_interval(self):
        a = result_set(os.path.join(self.directory, "a"))
        # (B's calibration times, or what B's summary.json is, what compare says of the drift, whether it warns)
        work = calibration.WORK
        cases = [([0.17, 0.17, 0.18], "Machine drift: the calibration work (%s) took 0.200 s in A's sitting (geometric "
                  "mean of 3 times), 0.173 s in B's (3 times): -13.3%% (-21.7%% to -4.0%%, 95%%).\n\n**Warning: the "
                  "machine was 4.0–22%% faster in B's sitting** (the whole interval lies beyond ±3.0%%): a change of "
                  "about that size in every combination may be the machine, not the build or driver." % work, True),
                 ([0.23, 0.24, 0.22], "0.230 s in B's (3 times): +15.0% (+3.3% to +28.0%, 95%).\n\n**Warning: the "
                  "machine was 3.3–28% slower in B's sitting**", True),
                 # One time gives no interval; times that spread too much cannot inform; a steady B is within.
                 ([0.202], "0.202 s in B's (1 time): +1.1%.\n\nOne time on a side, or times that do not vary, give "
                  "the drift no interval: it is not judged.", False),
                 ([0.1, 0.3, 0.2], "-9.1% (-76.8% to +255.9%, 95%).\n\nThe calibration work cannot inform: its times "
                  "spread so much that the drift's interval reaches ±291%, further than ±10%; it says nothing of the "
                  "machine either way.", False),
                 (None, "Machine drift: not measured (B's summary.json has no calibration (from before the suite "
                  "timed one)).", False),
                 ("no summary", "Machine drift: not measured (B has no summary.json).", False),
                 ("damaged", "Machine drift: not measured (B's summary.json cannot be used: %s: damaged, not a "
                  "suite's summary: " % os.path.join(self.directory, "b6", "summary.json"), False)]
        write_summary(a, [0.2, 0.21, 0.19])
        for index, (times, said, warns) in enumerate(cases):
            with self.subTest(times=times):
                b = result_set(os.path.join(self.directory, "b%d" % index))
                if times == "damaged":
                    with open(os.path.join(b, "summary.json"), "w") as file:
                        file.write('{"kind": "suite summary"}')
                elif times != "no summary":
                    write_summary(b, times)
                out = "\n".join(compare.sittings_lines(compare.read_calibration(a), compare.read_calibration(b)))
                self.assertTrue(out.startswith("## Two sittings\n\nA and B were measured at different times, and "
                                               "the machine itself moves between sittings. To compare two builds or "
                                               "drivers, `./run.sh ab` runs them interleaved in one sitting, where "
                                               "that movement cancels in each pair and needs no history; it is the "
                                               "gate to use.\n\n"), out)
                self.assertIn(said, out + "\n## ")
                self.assertEqual("Warning: the machine" in out, warns)
        # The whole report, which a damaged summary does not stop; and a set without any summary.
        status, out, err = self.run_compare(a, os.path.join(self.directory, "b0"))
        self.assertEqual(status, 0, err)
        self.assertIn("## Comparability\n\nA and B match", out)
        self.assertIn("\n\n" + cases[0][1] + "\n\n## Changes\n", out)
        self.assertEqual(self.run_compare(a, os.path.join(self.directory, "b6"))[0], 0)
        neither = compare.sittings_lines(compare.read_calibration(os.path.join(self.directory, "b5")),
                                         compare.read_calibration(os.path.join(self.directory, "b4")))
        self.assertIn("Machine drift: not measured (A has no summary.json; B's summary.json has no calibration",
                      "\n".join(neither))

    def test_the_memory_drift_is_shown_when_both_sittings_timed_it(self):
        # (A's memory times, B's, what compare says, whether it warns)
        cases = [([0.1, 0.1, 0.11], [0.13, 0.13, 0.14], "took 0.103 s in A's sitting (geometric mean of 3 times), "
                  "0.133 s in B's (3 times): +29.1% (+15.1% to +44.7%, 95%).\n\n**Warning: the machine's memory was "
                  "15–45% slower in B's sitting**", True),
                 # Two times of B spreading by 3% leave an interval of ±13%: too wide to say anything.
                 ([0.1, 0.1, 0.11], [0.102, 0.098], "-3.1% (-14.1% to +9.2%, 95%).\n\nThe memory work cannot "
                  "inform", False),
                 ([0.1, 0.1, 0.101], [0.1, 0.101, 0.1], "+0.0% (-1.3% to +1.3%, 95%).\n\nWithin ±5.0%: the interval "
                  "does not lie beyond it, so no warning.", False),
                 (None, [0.1], None, False)]
        for index, (memory_a, memory_b, said, warns) in enumerate(cases):
            with self.subTest(case=index):
                sets = []
                for name, memory in (("ma%d" % index, memory_a), ("mb%d" % index, memory_b)):
                    directory = result_set(os.path.join(self.directory, name))
                    write_summary(directory, [0.2, 0.2, 0.2])
                    if memory is not None:
                        path = os.path.join(directory, "summary.json")
                        with open(path) as file:
                            document = json.load(file)
                        document["calibration"] = calibration.record([0.2, 0.2, 0.2], memory)
                        with open(path, "w") as file:
                            json.dump(document, file)
                    sets.append(directory)
                out = "\n".join(compare.sittings_lines(
                    *[compare.read_calibration(d) for d in sets], *[compare.read_memory_calibration(d) for d in sets]))
                self.assertEqual("Memory drift: the memory work (%s)" % calibration.MEMORY_WORK in out, said is not None)
                if said:
                    self.assertIn(said, out)
                self.assertEqual("memory was" in out, warns)

    def test_the_chart_and_the_report_go_beside_b_named_after_a(self):
        a = result_set(os.path.join(self.directory, "2026-12-16_13-16-46"))
        b = result_set(os.path.join(self.directory, "b"))
        status, _, err = self.run_compare(a + os.sep, b, chart=False)
        path = os.path.join(b, "compare-2026-12-16_13-16-46.png")
        page = os.path.join(b, "compare-2026-12-16_13-16-46.html")
        self.assertEqual((status, err), (0, "Chart: %s\nReport: %s\n" % (path, page)))
        self.assertGreater(os.path.getsize(path), 0)
        with open(page, encoding="utf-8") as file:
            text = file.read()
        # Both sides' runs of every combination, and the changes.
        for title in ("A: 2 terrain GL", "B: 2 terrain GL", "A: 2 terrain VK", "t2-vk B / A"):
            self.assertIn(title, text)
        self.assertFalse(os.path.exists(os.path.join(b, "report.html")), "B's own report is left alone")

    def test_a_chart_that_cannot_be_written_is_status_5_unless_a_verdict_wins(self):
        a = result_set(os.path.join(self.directory, "a"))
        slower = result_set(os.path.join(self.directory, "slower"), scale=1.3)
        nowhere = os.path.join(self.directory, "missing", "compare.png")
        # (B, --fail-above, status): the table printed is whole, so a slowdown still says 1.
        for b, pct, status in ((a, [], exit_status.OUTPUT_FAILED),
                               (slower, ["--fail-above", "10"], exit_status.SLOWER)):
            with self.subTest(pct=pct):
                got, out, err = self.run_compare(a, b, "--chart", nowhere, *pct, chart=False)
                self.assertEqual(got, status, err)
                self.assertIn("## Changes", out)
                self.assertIn("compare: the chart could not be drawn: ", err)
                self.assertIn("compare: the report could not be written: ", err)

    def test_a_combination_on_one_side_is_shown_and_cannot_be_told(self):
        a = result_set(os.path.join(self.directory, "a"))
        b = result_set(os.path.join(self.directory, "b"), gl_only=True)
        status, out, err = self.run_compare(a, b, "--fail-above", "10")
        self.assertEqual(status, compare.intervals.FAIL_ABOVE_CANNOT_TELL, err)
        self.assertIn("| 2 terrain VK | 79.52 (75.86–83.36), 3 runs | - | - | - | only in A |", out)
        self.assertIn("Change B vs A (95% CI)", out)
        self.assertNotIn("Overall", out)
        self.assertIn("**Cannot tell** whether anything is slower by more than 10%: the interval of t2-gl reaches "
                      "beyond +10% without lying above it; t2-vk has no interval or too few runs for a verdict.", out)

    def test_an_a_a_pair_that_differs_only_by_noise_calls_no_change_anywhere(self):
        a = ten_combinations(os.path.join(self.directory, "a"), NOISE_A)
        b = ten_combinations(os.path.join(self.directory, "b"), NOISE_B)
        status, out, err = self.run_compare(a, b, "--fail-above", "0")
        # No interval lies above 0, and none lies below it either: the runs cannot tell.
        self.assertEqual(status, compare.intervals.FAIL_ABOVE_CANNOT_TELL, err)
        self.assertEqual(out.count("| no clear difference |"), 11, out)
        self.assertNotIn("| slower", out)
        self.assertNotIn("| faster", out)
        # Across all ten at once, the runs could see ±1.4%, but not the machine's movement between the sittings.
        self.assertIn("| 3 complete rounds | 3 complete rounds | +0.3% (-14.0% to +16.9%) | ±17% (within sets ±1.4%, "
                      "between sittings ±17%) | no clear difference |", out)
        self.assertIn("Change B vs A (99.545% CI)", out)
        self.assertIn("Bonferroni's correction for the 10 combinations compared at once and their overall change",
                      out)
        self.assertEqual(self.run_compare(a, b, "--fail-above", "15")[0], compare.intervals.FAIL_ABOVE_CANNOT_TELL)
        self.assertEqual(self.run_compare(a, b, "--fail-above", "30")[0], compare.intervals.FAIL_ABOVE_NONE)
        # On its own at 95%, t3-vk-m would have been a false alarm, and failed --fail-above 0.
        alone = intervals.ratio_of_groups(NOISE_A[-1], NOISE_B[-1])
        self.assertEqual(intervals.change_verdict(alone), "slower")

    def test_every_difference_in_how_the_sets_were_measured_is_shown_and_marks_its_verdicts(self):
        a = result_set(os.path.join(self.directory, "a"))
        # (what B changes, the line at the top, the setting as verdicts name it, the combinations marked)
        cases = [({"time_limit_s": 4.0}, "- Time limit: A 2 s, B 4 s (every combination).", "time limit",
                  ("GL", "VK")),
                 ({"seed": 7}, "- Seed: A 1, B 7 (every combination).", "seed", ("GL", "VK")),
                 ({"still": True}, "- -still: A no, B yes (every combination).", "-still", ("GL", "VK")),
                 ({"size": (640, 480)}, "- Size drawn at: A 800x600, B 640x480 (every combination).", "size drawn at",
                  ("GL", "VK")),
                 ({"device": {"version": "4.5 Mesa 23.1.0"}},
                  "- OpenGL renderer and version: A llvmpipe, 4.5 Mesa 22.3.6, B llvmpipe, 4.5 Mesa 23.1.0 (t2-gl).",
                  "OpenGL renderer and version", ("GL",)),
                 ({"device": {"driver_version": "0.0.2"}},
                  "- Vulkan device, API and driver version: A llvmpipe, 1.3.230, 0.0.1, B llvmpipe, 1.3.230, 0.0.2 "
                  "(t2-vk).", "Vulkan device, API and driver version", ("VK",)),
                 ({"schema_version": 1}, "- Result schema (measurement rules): A 2, B 1 (every combination).",
                  "result schema (measurement rules)", ("GL", "VK"))]
        for index, (settings, line, setting, marked) in enumerate(cases):
            with self.subTest(settings=settings):
                b = result_set(os.path.join(self.directory, "b%d" % index), **settings)
                status, out, err = self.run_compare(a, b)
                self.assertEqual(status, 0, err)
                self.assertIn("\n## Comparability\n\nA and B differ in what was measured or how; a verdict across "
                              "a difference may be that difference, not a change, and is marked:\n\n" + line + "\n",
                              out)
                for label in ("GL", "VK"):
                    row = out.split("| 2 terrain %s |" % label)[1].split("\n")[0]
                    self.assertEqual(row.endswith(" (A and B differ in %s) |" % setting), label in marked, row)
        # Files from before a key existed say so.
        old = result_set(os.path.join(self.directory, "old"), schema_version=1)
        for name in os.listdir(old):
            if name.endswith(".json"):
                path = os.path.join(old, name)
                with open(path) as file:
                    document = json.load(file)
                del document["run"]["min_frames"], document["run"]["still"]
                with open(path, "w") as file:
                    json.dump(document, file)
        out = self.run_compare(a, old)[1]
        self.assertIn("- Minimum frames: A 10, B not recorded (every combination).", out)
        self.assertIn("- -still: A no, B not recorded (every combination).", out)

    def test_a_change_below_the_machines_movement_cannot_be_told_without_history(self):
        quiet = tight_set(os.path.join(self.directory, "quiet"))
        store = empty_store(self.directory)
        # (B's factor, --fail-above, status, rows read "slower", what the overall row says)
        cases = [(1.03, "1", exit_status.CANNOT_TELL, 0, "no clear difference"),
                 (1.30, "1", exit_status.SLOWER, 10, "slower"),
                 (1.30, "10", exit_status.SLOWER, 10, "slower")]
        for index, (factor, pct, status, slower_rows, overall) in enumerate(cases):
            with self.subTest(factor=factor, pct=pct):
                b = tight_set(os.path.join(self.directory, "b%d" % index), factor)
                got, out, err = self.run_compare(quiet, b, "--fail-above", pct, store=store)
                self.assertEqual(got, status, out + err)
                rows = [line for line in out.splitlines() if ", 3 runs |" in line]
                self.assertEqual(sum(row.endswith("| slower |") for row in rows), slower_rows, out)
                self.assertTrue(next(line for line in out.splitlines()
                                     if line.startswith("| **Overall")).endswith("| %s |" % overall))
                # One line says what the runs cannot tell, how large, and where the size comes from.
                self.assertIn("Between sittings: no measured movement (the history (%s) holds 0 earlier sittings of "
                              "these series on %s, and 5 are needed to measure it; the default of "
                              "docs/statistics.md: this machine's calibration moved 3.1%% and 6.9%% between sittings "
                              "of one day, a spread of 5.4%%); every interval below holds a spread of 5.4%% for it, "
                              "so a change below ±17%% cannot be told apart from the machine's own movement."
                              % (history.shown_url(store), socket.gethostname()), out)
                self.assertIn("| 1 terrain GL | 50.65 (50.28–51.03), 3 runs | ", out)
                self.assertIn("| ±17% (within sets ±1.4%, between sittings ±17%) |", out)
        # Within the sets alone, as compare judged before, the 3% would be "slower" everywhere.
        means = {c: {r: 100.0 * (1 + 0.003 * (r - 1)) for r in (1, 2, 3)} for c in ("c0", "c1")}
        later = {c: {r: v * 1.03 for r, v in runs.items()} for c, runs in means.items()}
        alone = compare.family_changes(means, later)[0]
        self.assertEqual({intervals.change_verdict(c) for c in alone.values()}, {"slower"})
        self.assertEqual({intervals.change_verdict(c) for c in compare.family_changes(
            means, later, sittings.default("none"))[0].values()}, {"no clear difference"})

    def test_earlier_sittings_in_the_history_measure_the_machines_movement(self):
        store = empty_store(self.directory)
        levels = (1.0, 1.02, 0.98, 1.01, 0.99)
        earlier = [tight_set(os.path.join(self.directory, "earlier%d" % i), level) for i, level in enumerate(levels)]
        a = tight_set(os.path.join(self.directory, "a"))
        b = tight_set(os.path.join(self.directory, "b"), 1.03)
        for folder in earlier[:4] + [a, b]:
            self.assertEqual(history.main(["-history", store, "-machine", "box", "import", folder], io.StringIO()), 0)
        # Four earlier sittings (A's and B's own do not count): not yet enough, the default stands.
        self.assertIn("holds 4 earlier sittings of these series on box, and 5 are needed",
                      sittings.movement(a, b, store, "box").source)
        self.assertEqual(history.main(["-history", store, "-machine", "box", "import", earlier[4]], io.StringIO()), 0)
        # Another machine's sittings are not this one's.
        self.assertIn("holds 0 earlier sittings of these series on elsewhere",
                      sittings.movement(a, b, store, "elsewhere").source)
        movement = sittings.movement(a, b, store, "box")
        self.assertEqual((movement.sittings, movement.df), (5, 4))
        # Levels 2% apart (SD 1.6%): twice a sitting's variance, less what the runs themselves explain.
        self.assertAlmostEqual(math.sqrt(movement.variance), math.sqrt(2 * numpy.var(numpy.log(levels), ddof=1)),
                               delta=0.002)
        status, out, err = self.run_compare(a, b, "-machine", "box", "--fail-above", "1", store=store)
        self.assertIn("Between sittings: the machine's own movement, a spread of 2.2%% (measured from 5 earlier "
                      "sittings of these series on box in the history (%s)), is in every interval below beside the "
                      "spread within each set." % history.shown_url(store), out)
        self.assertEqual(status, exit_status.CANNOT_TELL, out + err)

    def test_bad_options_are_refused_before_anything_is_compared(self):
        a = result_set(os.path.join(self.directory, "a"))
        unreadable = "sqlite:///" + os.path.join(self.directory, "no-such-folder", "history.sqlite")
        # (options, the store named by -history, the message's last line)
        cases = [(["--fail-above", "-3"], None, "compare.py: error: --fail-above takes a percentage of 0 or more"),
                 (["-machine", ""], None, "compare.py: error: -machine takes a name (without it, the host name)"),
                 ([], "lab-history", "compare.py: error: -history: lab-history: not a store apiduel keeps "
                                     "(sqlite:/// or postgresql://)"),
                 ([], unreadable, "compare: -history %s: unable to open database file"
                                  % history.shown_url(unreadable))]
        for options, store, message in cases:
            with self.subTest(options=options, store=store):
                try:
                    status, out, err = self.run_compare(a, a, *options, store=store)
                except SystemExit as stop:
                    status, out = stop.code, ""
                    err = self._stderr_of_last_exit
                self.assertEqual((status, out), (exit_status.USAGE, ""))
                self.assertEqual(err.splitlines()[-1], message)

    def test_two_folders_of_different_kinds_are_refused(self):
        suite_folder = result_set(os.path.join(self.directory, "suite"))
        ramp = os.path.join(self.directory, "ramp")
        os.makedirs(ramp)
        with open(os.path.join(ramp, "t1-gl.r1.json"), "w") as file:
            json.dump(documents.ramp_document(), file)
        with open(os.path.join(ramp, "t1-gl.r1.csv"), "w") as file:
            file.write("frame,elapsed_s,frametime_ms,cpu_ms,draws,warmup\n1,0.1,10.0,1.0,5,1\n2,0.2,10.0,1.0,5,0\n"
                       "3,0.3,20.0,1.0,5,0\n")
        ab = os.path.join(self.directory, "ab")
        result_set(os.path.join(ab, "A"))
        result_set(os.path.join(ab, "B"))
        for other, words in ((ramp, "a ramp's results (peak draw calls)"),
                             (ab, "an A/B sitting's results (A/ and B/ beside each other)")):
            with self.subTest(other=other):
                status, out, err = self.run_compare(suite_folder, other)
                self.assertEqual((status, out), (exit_status.USAGE, ""))
                self.assertEqual(err, "compare: %s is a suite's results (frame times) and %s is %s: they hold "
                                 "different figures, and compare takes two folders of one kind\n"
                                 % (suite_folder, other, words))
        # An A/B sitting's side is a suite's kind of folder.
        self.assertEqual([compare.kind_of(f) for f in (suite_folder, ramp, ab, os.path.join(ab, "B"))],
                         ["suite", "ramp", "ab", "suite"])

    def test_what_is_not_results_is_an_error_naming_the_file(self):
        a = result_set(os.path.join(self.directory, "a"))
        empty = os.path.join(self.directory, "empty")
        os.makedirs(empty)

        def damaged(edit):
            path = result_set(os.path.join(self.directory, "damaged"))
            edit(path)
            return path

        def truncate(path, keep):
            with open(path) as file:
                text = file.read()
            with open(path, "w") as file:
                file.write(text[:keep])

        def write(path, text, mode="w"):
            with open(path, mode) as file:
                file.write(text)

        def drop_last_line(path):
            with open(path) as file:
                lines = file.readlines()
            write(path, "".join(lines[:-1]))

        missing = os.path.join(self.directory, "nowhere")
        cases = [
            (missing, "compare: %s: no such directory\n" % missing),
            (empty, "compare: %s: not a results directory: no run files (t<T>-<api>[-m].r<N>.json)\n" % empty),
        ]
        for name, edit, message in [
                ("t2-vk.r2.json", lambda p: truncate(p, 40), "damaged, not a run's JSON: "),
                ("t2-vk.r2.json", lambda p: write(p, '{"test": {}}'),
                 "damaged, not a run's JSON: /schema_version: missing"),
                ("t2-gl.r1.json", lambda p: write(p, '{"measured": NaN}'), "damaged, not a run's JSON: "),
                ("t2-gl.r1.csv", drop_last_line, "damaged: 1 measured frames, its JSON says 2"),
                ("t2-gl.r3.csv", lambda p: write(p, "9,1.0,abc,1.0,5,0\n", "a"), "damaged at line 5"),
                ("t2-gl.r3.csv", os.remove, "missing")]:
            directory = damaged(lambda d: edit(os.path.join(d, name)))
            cases.append((directory, "compare: %s: %s" % (os.path.join(directory, name), message)))
            for case_directory, expected in cases[-1:]:
                status, out, err = self.run_compare(a, case_directory)
                self.assertEqual((status, out), (2, ""), err)
                self.assertTrue(err.startswith(expected), "%r does not start with %r" % (err, expected))
            shutil.rmtree(directory)
        for directory, expected in cases[:2]:
            status, out, err = self.run_compare(a, directory)
            self.assertEqual((status, out, err), (2, "", expected))


class Rates(unittest.TestCase):
    """What compare claims of its intervals, by simulation (fixed seed): ten
    combinations of no true change, runs with log-normal noise of their own
    and a share common to the runs of a round (the machine's state then)."""
    TRIALS = 300
    # (coefficient of variation of a run, of a round, runs a side)
    NOISE = [(0.02, 0.0, 3), (0.05, 0.0, 3), (0.10, 0.0, 3), (0.02, 0.0, 6), (0.10, 0.0, 6), (0.05, 0.05, 3),
             (0.10, 0.05, 6)]

    @staticmethod
    def side(rng, bases, run_cv, round_cv, runs):
        noise = rng.normal(0, run_cv, (runs, len(bases))) + rng.normal(0, round_cv, (runs, 1))
        values = numpy.exp(noise) * bases
        return {"c%d" % c: {r + 1: float(values[r, c]) for r in range(runs)} for c in range(len(bases))}

    def test_false_slowdowns_are_rare_and_the_overall_interval_covers_the_truth(self):
        rng = numpy.random.default_rng(20261216)
        bases = numpy.geomspace(20, 4000, 10)
        for run_cv, round_cv, runs in self.NOISE:
            with self.subTest(run_cv=run_cv, round_cv=round_cv, runs=runs):
                false = covered = covered_95 = 0
                for _ in range(self.TRIALS):
                    a = self.side(rng, bases, run_cv, round_cv, runs)
                    b = self.side(rng, bases, run_cv, round_cv, runs)
                    changes, overall, _ = compare.family_changes(a, b)
                    # --fail-above 0: any interval wholly above none, the overall one included.
                    status = intervals.fail_above_outcome({**changes, "overall": overall}, 0)[0]
                    false += status == intervals.FAIL_ABOVE_SLOWER
                    covered += overall.low < 1 < overall.high
                    # And at a plain 95%, on its own (the truth, 1, is no special case on the logarithms).
                    alone = intervals.overall_change([[a[c][r] for c in a] for r in a["c0"]],
                                                     [[b[c][r] for c in b] for r in b["c0"]])
                    covered_95 += alone.low < 1 < alone.high
                self.assertLessEqual(false / self.TRIALS, 0.05)
                self.assertGreaterEqual(covered / self.TRIALS, 0.98)
                self.assertGreaterEqual(covered_95 / self.TRIALS, 0.92)

    # (the machine's movement between the sittings, SD; spread of a run; runs a side)
    SHIFTS = [(0.0, 0.02, 6), (0.02, 0.02, 6), (0.03, 0.02, 6), (0.0, 0.10, 3), (0.02, 0.10, 3), (0.03, 0.10, 3)]

    def test_the_machines_movement_between_sittings_keeps_the_false_alarms_at_five_percent(self):
        """Two sittings of the same build whose machine moved by a shift
        common to all of B's runs: compare's intervals, with the default
        movement in them, call a row slower or faster in at most 5% of the
        pairs; within the sets alone they did in up to half of them. A real
        30% change is still found (--fail-above 1 exits 1)."""
        rng = numpy.random.default_rng(20261218)
        bases = numpy.geomspace(20, 4000, 10)
        movement = sittings.default("simulated")
        trials = 200
        alone_worst = 0.0
        for shift, run_cv, runs in self.SHIFTS:
            with self.subTest(shift=shift, run_cv=run_cv, runs=runs):
                false = alone = found = 0
                for _ in range(trials):
                    a = self.side(rng, bases, run_cv, 0.0, runs)
                    moved = float(numpy.exp(rng.normal(0, shift)))
                    b = {c: {r: v * moved for r, v in values.items()}
                         for c, values in self.side(rng, bases, run_cv, 0.0, runs).items()}
                    changes, overall, _ = compare.family_changes(a, b, movement)
                    false += any(intervals.change_verdict(c) in ("slower", "faster")
                                 for c in list(changes.values()) + [overall])
                    changes, overall, _ = compare.family_changes(a, b)
                    alone += any(intervals.change_verdict(c) in ("slower", "faster")
                                 for c in list(changes.values()) + [overall])
                    slower = {c: {r: v * 1.3 for r, v in values.items()} for c, values in b.items()}
                    changes, overall, _ = compare.family_changes(a, slower, movement)
                    found += intervals.fail_above_outcome({**changes, "overall": overall}, 1)[0] == exit_status.SLOWER
                self.assertLessEqual(false / trials, 0.05)
                self.assertGreaterEqual(found / trials, 0.8)
                alone_worst = max(alone_worst, alone / trials)
        # What the movement is there for: within the sets alone, a shift of 2-3% calls rows falsely.
        self.assertGreater(alone_worst, 0.3)


def adaptive_suite(rng, spread):
    """A suite of the default scenes that adds rounds as suite.decide says,
    every run of every combination spreading by `spread` around the same
    time: its runs' mean frame times, {combination: {round: ms}}."""
    runs = {}
    test_stopping.whole_suite(rng, spread, runs=runs)
    return runs


class AdaptiveLevel(unittest.TestCase):
    """compare of two suites that added rounds under suite.decide's stopping
    rule: at ADAPTIVE_FAMILY_CONFIDENCE the family of ten changes and their
    overall change covers the truth in at least 95% of pairs (within the
    sets alone, no movement between the sittings: the hardest case)."""
    TRIALS = 250

    def test_the_family_keeps_95_percent_under_the_suites_stopping_rule(self):
        # A suite with a budget says so in its summary.json; compare reads it.
        directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, directory)
        write_summary(directory)
        self.assertFalse(compare.adaptive(directory))
        with open(os.path.join(directory, "summary.json")) as file:
            document = json.load(file)
        document["settings"]["adaptive"] = True
        with open(os.path.join(directory, "summary.json"), "w") as file:
            json.dump(document, file)
        self.assertTrue(compare.adaptive(directory))
        self.assertIn("hold together at 98% (not 95%: a set added rounds until its answers were firm",
                      compare.correction_words(10, True, intervals.bonferroni(11, compare.family_level(True))))
        rng = numpy.random.default_rng(20261219)
        level = compare.family_level(True)
        self.assertEqual(level, intervals.SEQUENTIAL_T_LEVEL)
        for spread in (0.05, 0.08):
            with self.subTest(spread=spread):
                covered = 0
                for _ in range(self.TRIALS):
                    changes, overall, confidence = compare.family_changes(
                        adaptive_suite(rng, spread), adaptive_suite(rng, spread), None, level)
                    covered += all(c.low <= 1 <= c.high for c in list(changes.values()) + [overall])
                self.assertAlmostEqual(confidence, 1 - 0.02 / 11)
                # 250 pairs: a standard error of 1.4% at 95%.
                self.assertGreaterEqual(covered / self.TRIALS, 0.95 - 0.014, spread)


if __name__ == "__main__":
    unittest.main()
