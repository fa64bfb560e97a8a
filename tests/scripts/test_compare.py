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
import compare  # noqa: E402


def write_run(directory, name, number, api, multithreaded, frame_times, completed=True):
    mean = sum(frame_times) / len(frame_times)
    document = {"schema_version": 1, "test": {"number": number, "api": api, "multithreaded": multithreaded,
                                              "scene": "terrain"},
                "run": {"completed": completed, "ended_by": "time limit" if completed else "SIGINT"},
                "measured": {"frames": len(frame_times), "elapsed_s": sum(frame_times) / 1000, "mean_ms": mean}}
    with open(os.path.join(directory, name + ".json"), "w") as file:
        json.dump(document, file)
    with open(os.path.join(directory, name + ".csv"), "w") as file:
        file.write("frame,elapsed_s,frametime_ms,cpu_ms,draws,warmup\n1,0.1,100.0,1.0,5,1\n")
        for i, value in enumerate(frame_times, start=2):
            file.write("%d,%f,%f,1.0,5,0\n" % (i, i * 0.1, value))


def result_set(directory, scale=1.0, gl_only=False):
    """Three repetitions of t2-gl and t2-vk with a 2-3% spread."""
    os.makedirs(directory, exist_ok=True)
    for repetition, (gl, vk) in enumerate(((100.0, 80.0), (103.0, 82.0), (98.0, 79.0)), start=1):
        write_run(directory, "t2-gl.r%d" % repetition, 2, "gl", False, [gl * scale, gl * scale * 1.02])
        if not gl_only:
            write_run(directory, "t2-vk.r%d" % repetition, 2, "vk", False, [vk * scale, vk * scale * 0.98])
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
        self.assertIn("| 2 terrain GL | 101.34 (95.02–107.65), 3 runs | 101.34 (95.02–107.65), 3 runs | +0.0% (", out)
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
        self.assertIn("| 2 terrain VK | 79.53 (75.77–83.29), 3 runs | - | - | only in A |", out)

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
                 "damaged, not a run's JSON: no test.number, test.api, test.multithreaded"),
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
