"""The result files' schemas: what apiduel and the suites write conforms, and
damaged documents are refused in one line that names the file, the field
and what is wrong (check-results.py, and the scripts that read them)."""
import contextlib
import glob
import io
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from apiduel import check  # noqa: E402
from apiduel import ramp  # noqa: E402
from apiduel import schemas  # noqa: E402
import documents  # noqa: E402
from documents import planned_runs, suite_summary, test_entry  # noqa: E402

# What the suite records of the machine's speed: one time per round.
MEASURED_CALIBRATION = {"work": "SHA-256 of a fixed 1 MiB buffer, 200 passes (200 MiB), one thread",
                        "times_s": [0.21, 0.205, 0.23]}
EXAMPLE_RESULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e", "data", "results-repeat3")


def ramp_summary():
    tests = [test_entry(1, api, m, "balls") for api, m in (("gl", False), ("vk", False))]
    return ramp.build(tests, planned_runs(tests, lambda t, r: documents.ramp_document(
        t.api, t.multithreaded, peak_draws=1000 * r)),
        {"repetitions": 3, "floor_fps": 30.0, "seed": 1, "stopped_by": 0})


def damaged(document, path, value=None, delete=False):
    """A copy with the value at path ("run/ended_by", "runs/0/outcome") replaced or deleted."""
    copy = json.loads(json.dumps(document))
    *parents, key = path.split("/")
    place = copy
    for parent in parents:
        place = place[int(parent)] if isinstance(place, list) else place[parent]
    key = int(key) if isinstance(place, list) else key
    if delete:
        del place[key]
    else:
        place[key] = value
    return copy


class WhatIsWrittenConforms(unittest.TestCase):
    def test_runs_summaries_and_old_runs_conform(self):
        cases = {"OpenGL run": (documents.run_document(api="gl"), schemas.RUN),
                 "Vulkan -m run": (documents.run_document(api="vk", multithreaded=True), schemas.RUN),
                 "ramp run": (documents.ramp_document(api="vk"), schemas.RUN),
                 "run ended by an error": (damaged(documents.run_document(completed=False, ended_by="error"),
                                                   "run/error", "Device lost"), schemas.RUN),
                 "suite summary": (suite_summary(), schemas.SUMMARY),
                 "suite summary with the machine's calibration": (suite_summary(MEASURED_CALIBRATION),
                                                                 schemas.SUMMARY),
                 "suite summary whose calibration is null": (damaged(suite_summary(), "calibration", None),
                                                            schemas.SUMMARY),
                 "ramp summary": (ramp_summary(), schemas.SUMMARY)}
        for path in sorted(glob.glob(os.path.join(EXAMPLE_RESULTS, "*.json"))):
            with open(path) as file:
                cases[os.path.basename(path)] = (json.load(file), schemas.RUN)
        for name, (document, kind) in cases.items():
            with self.subTest(name):
                self.assertIsNone(schemas.problem(document, kind))


class DamageIsRefused(unittest.TestCase):
    def test_a_damaged_document_is_refused_naming_the_field_and_what_is_wrong(self):
        run, vulkan, ramp_run = documents.run_document(), documents.run_document(api="vk"), documents.ramp_document()
        suite, ramps = suite_summary(), ramp_summary()
        calibrated = suite_summary(MEASURED_CALIBRATION)
        cases = [
            # (document, kind, what is said)
            (damaged(run, "run/completed", delete=True), schemas.RUN, "/run/completed: missing"),
            (damaged(run, "measured/frames", "12"), schemas.RUN, '/measured/frames: "12" is not a whole number'),
            (damaged(run, "measured/mean_ms", "fast"), schemas.RUN,
             '/measured/mean_ms: "fast" is not a number or null'),
            (damaged(run, "run/ended_by", "finished"), schemas.RUN,
             '/run/ended_by: "finished" is not one of "time limit", "frame limit", "ramp over", "window closed", '
             '"SIGINT", "SIGTERM", "error"'),
            (damaged(run, "test/api", "dx"), schemas.RUN, '/test/api: "dx" is not one of "gl", "vk"'),
            (damaged(run, "run/colour", "red"), schemas.RUN, "/run/colour: unknown field"),
            (damaged(run, "schema_version", 3), schemas.RUN, "/schema_version: 3 is not one of 1, 2"),
            (damaged(run, "run/error", "it broke"), schemas.RUN, '/run/error: "it broke" is not null'),
            (damaged(run, "machine_load", delete=True), schemas.RUN, "/machine_load: missing"),
            (damaged(run, "device", vulkan["device"]), schemas.RUN, "/device/index: unknown field"),
            (damaged(vulkan, "device/uuid", "not-a-uuid"), schemas.RUN,
             '/device/uuid: "not-a-uuid" is not of the form'),
            (damaged(ramp_run, "ramp/steps/1/phase", "shrinking"), schemas.RUN,
             '/ramp/steps/1/phase: "shrinking" is not one of "growth", "narrowing"'),
            (damaged(ramp_run, "report", run["report"]), schemas.RUN, '/report: {"minimum_frame_time": '),
            ([run], schemas.RUN, "/: [{"),
            (damaged(suite, "kind", "summary"), schemas.SUMMARY, '/kind: "summary" is not one of "suite summary", '
             '"ramp summary"'),
            (damaged(suite, "runs/2/outcome", "ok"), schemas.SUMMARY,
             '/runs/2/outcome: "ok" is not one of "measured", "interrupted", "failed", "not run"'),
            (damaged(suite, "runs/0/frames", 2.5), schemas.SUMMARY,
             "/runs/0/frames: 2.5 is not a whole number or null"),
            (damaged(suite, "combinations/1/mean_ms/ci95", [1.0]), schemas.SUMMARY, "/combinations/1/mean_ms/ci95: "),
            (damaged(suite, "scenes/0/ratios/0/verdict", delete=True), schemas.SUMMARY,
             "/scenes/0/ratios/0/verdict: missing"),
            (damaged(suite, "combinations/0/peak_fps", 1.0), schemas.SUMMARY,
             "/combinations/0/peak_fps: unknown field"),
            (damaged(suite, "settings/window/size", "big"), schemas.SUMMARY,
             '/settings/window/size: "big" is not of the form'),
            (damaged(calibrated, "calibration/times_s/1", 0.0), schemas.SUMMARY,
             "/calibration/times_s/1: 0.0 is not above 0"),
            (damaged(calibrated, "calibration/work", delete=True), schemas.SUMMARY, "/calibration/work: missing"),
            (damaged(calibrated, "calibration/times_s", 0.2), schemas.SUMMARY, "/calibration/times_s: 0.2 is not an "
             "array"),
            (damaged(ramps, "runs/0/steps", delete=True), schemas.SUMMARY, "/runs/0/steps: missing"),
            (damaged(ramps, "runs/1/ramp_ended_by", "done"), schemas.SUMMARY,
             '/runs/1/ramp_ended_by: "done" is not one'),
            (damaged(ramps, "ratios/0/verdict", "x"), schemas.SUMMARY, "/ratios/0/verdict: unknown field"),
        ]
        for document, kind, said in cases:
            with self.subTest(said):
                problem = schemas.problem(document, kind)
                self.assertIsNotNone(problem)
                self.assertTrue(problem.startswith(said), "%r does not start with %r" % (problem, said))
                self.assertNotIn("\n", problem)


class CheckResults(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.directory)

    def write(self, name, document):
        path = os.path.join(self.directory, name)
        with open(path, "w") as file:
            file.write(document if isinstance(document, str) else json.dumps(document))
        return path

    def check(self, *paths):
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            status = check.main(list(paths))
        return status, err.getvalue()

    def test_files_that_conform_pass_and_each_damaged_one_is_named_in_a_line(self):
        run = self.write("run.json", documents.run_document())
        good_summary = os.path.join(self.directory, "good")
        os.makedirs(good_summary)
        suite = self.write("good/summary.json", suite_summary())
        self.assertEqual(self.check(run, suite), (0, ""))

        bad_run = self.write("t1-gl.r1.json", damaged(documents.run_document(), "measured/frames", -1))
        # A run's JSON where a summary belongs is a damaged summary.
        bad_summary = self.write("summary.json", documents.run_document())
        not_json = self.write("t1-vk.r1.json", '{"schema_version": 2, "test": ')
        missing = os.path.join(self.directory, "nowhere.json")
        status, err = self.check(run, bad_run, bad_summary, not_json, missing)
        self.assertEqual(status, 1)
        expected = ["check-results.py: %s: damaged, not a run's JSON: /measured/frames: -1 is below 0" % bad_run,
                    "check-results.py: %s: damaged, not a suite's summary: /kind: missing (and " % bad_summary,
                    "check-results.py: %s: damaged, not a run's JSON: Expecting value: line 1 column 31 (char 30)"
                    % not_json,
                    "check-results.py: %s: missing" % missing]
        lines = err.splitlines()
        self.assertEqual(len(lines), len(expected), err)
        for line, start in zip(lines, expected):
            self.assertTrue(line.startswith(start), "%r does not start with %r" % (line, start))


if __name__ == "__main__":
    unittest.main()
