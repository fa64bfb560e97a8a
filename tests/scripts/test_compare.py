"""compare.py on small result sets written here: the verdicts and exit
statuses, and a clear error naming the file for what is not results."""
import contextlib
import io
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from apiduel import compare  # noqa: E402
from apiduel import intervals  # noqa: E402
import documents  # noqa: E402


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


def ten_combinations(directory, noise):
    os.makedirs(directory, exist_ok=True)
    for (combination, number, api, multithreaded), runs in zip(TEN, noise):
        for repetition, mean in enumerate(runs, start=1):
            write_run(directory, "%s.r%d" % (combination, repetition), number, api, multithreaded, [mean, mean])
    return directory


class Compare(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.directory)
        self.chart = os.path.join(self.directory, "compare.png")

    def run_compare(self, *arguments):
        out, err = io.StringIO(), io.StringIO()
        argv = sys.argv
        sys.argv = ["compare.py"] + list(arguments) + ["--chart", self.chart]
        try:
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                status = compare.main()
        finally:
            sys.argv = argv
        return status, out.getvalue(), err.getvalue()

    def test_the_same_results_are_no_change_and_30_percent_longer_frames_are_slower(self):
        a = result_set(os.path.join(self.directory, "a"))
        same = result_set(os.path.join(self.directory, "same"))
        slower = result_set(os.path.join(self.directory, "slower"), scale=1.3)
        status, out, err = self.run_compare(a, same, "--fail-above", "10")
        self.assertEqual(status, 0, err)
        self.assertEqual(out.count("| no change |"), 2, out)
        self.assertIn("| 2 terrain GL | 101.32 (95.21–107.81), 3 runs | 101.32 (95.21–107.81), 3 runs | "
                      "+0.0% (-6.9% to +7.4%) | no change |", out)
        self.assertIn("Change B vs A (97.5% CI)", out)
        self.assertIn("A and B match in time and frame limits,", out)
        self.assertTrue(os.path.getsize(self.chart) > 0)

        status, out, err = self.run_compare(a, slower, "--fail-above", "10")
        self.assertEqual(status, 1)
        self.assertEqual(out.count("| slower |"), 2, out)
        self.assertIn("| +30.0% (", out)
        self.assertIn("2 combinations are slower by more than 10% beyond the noise: t2-gl, t2-vk.", out)
        # Without a threshold the verdict is the same and the status 0; reversed, B is faster.
        self.assertEqual(self.run_compare(a, slower)[0], 0)
        status, out, _ = self.run_compare(slower, a, "--fail-above", "10")
        self.assertEqual((status, out.count("| faster |")), (0, 2))
        # Within the noise, no failure: 30% slower is not more than 40% beyond it.
        self.assertEqual(self.run_compare(a, slower, "--fail-above", "40")[0], 0)

    def test_a_combination_on_one_side_is_shown_not_fatal(self):
        a = result_set(os.path.join(self.directory, "a"))
        b = result_set(os.path.join(self.directory, "b"), gl_only=True)
        status, out, err = self.run_compare(a, b, "--fail-above", "10")
        self.assertEqual(status, 0, err)
        self.assertIn("| 2 terrain VK | 79.52 (75.86–83.36), 3 runs | - | - | only in A |", out)

    def test_an_a_a_pair_that_differs_only_by_noise_says_no_change_in_all_ten(self):
        a = ten_combinations(os.path.join(self.directory, "a"), NOISE_A)
        b = ten_combinations(os.path.join(self.directory, "b"), NOISE_B)
        status, out, err = self.run_compare(a, b, "--fail-above", "0")
        self.assertEqual(status, 0, err)
        self.assertEqual(out.count("| no change |"), 10, out)
        self.assertIn("Change B vs A (99.5% CI)", out)
        self.assertIn("Bonferroni's correction for the 10 combinations compared at once", out)
        self.assertIn("No combination is slower by more than 0% beyond the noise.", out)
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
                    self.assertEqual(row.endswith("| no change (A and B differ in %s) |" % setting), label in marked,
                                     row)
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


if __name__ == "__main__":
    unittest.main()
