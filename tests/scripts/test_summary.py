"""The suite's summary from runs whose figures are known: intervals per
combination, verdicts per scene, warnings, marks, and no NaN anywhere."""
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import results  # noqa: E402
import summary  # noqa: E402

TESTS = [{"number": 2, "api": a, "multithreaded": m, "scene": "terrain", "title": "[%s] T" % a.upper(),
          "id": results.combination_id(2, a, m)} for a, m in (("gl", False), ("vk", False), ("vk", True))]


def document(mean, frames=200, elapsed=5.0, completed=True, ended_by="time limit", gpu=None, window=None, **extra):
    measured = {"frames": frames, "elapsed_s": elapsed, "mean_ms": mean, "p99_ms": None if mean is None else mean * 1.5,
                "p99_9_ms": None if mean is None else mean * 2, "low_1pct_fps": None if mean is None else 500 / mean,
                "low_0_1pct_fps": None if mean is None else 400 / mean,
                "draw_calls_per_s": None if mean is None else 1e5 / mean,
                "update_ms": {"mean": 0.1}, "api_ms": {"mean": None if mean is None else mean * 0.8},
                "submit_ms": {"mean": 0.5}, "gpu_ms": {"mean": gpu}}
    measured.update(extra)
    doc = {"tool": {"version": "0.3.0", "revision": "abc"}, "test": {"api": "gl"},
           "run": {"completed": completed, "ended_by": ended_by}, "measured": measured}
    if window is not None:
        doc["window"] = window
    return doc


def window(start=(800, 600), end=None):
    end = end or start
    return {"requested_width": 800, "requested_height": 600, "surface_width": start[0], "surface_height": start[1],
            "end_width": end[0], "end_height": end[1], "resized": end != start}


def suite_run(test_id, repetition, doc, status=0):
    test = next(t for t in TESTS if t["id"] == test_id)
    return {"test": test, "repetition": repetition, "id": results.run_id(test_id, repetition), "status": status,
            "json": doc, "csv": None}


def build(runs, repetitions=2, stopped_by=0):
    for position, run in enumerate(runs, start=1):
        run["position"] = position
    return summary.build(TESTS, runs, {"repetitions": repetitions, "time_limit_s": 5.0, "seed": 1,
                                       "stopped_by": stopped_by})


def combination(data, test_id):
    return next(c for c in data["combinations"] if c["id"] == test_id)


class Summary(unittest.TestCase):
    def test_intervals_per_combination_and_verdicts_per_scene(self):
        data = build([suite_run("t2-gl", 1, document(100.0, api_per_draw_us=1.5)),
                      suite_run("t2-vk", 1, document(80.0, api_per_draw_us=0.25, worker_api_per_draw_us=None)),
                      suite_run("t2-vk-m", 1, document(99.0)),
                      suite_run("t2-vk", 2, document(81.0, api_per_draw_us=0.35)),
                      suite_run("t2-vk-m", 2, document(103.0)),
                      suite_run("t2-gl", 2, document(102.0, api_per_draw_us=1.7))])
        gl = combination(data, "t2-gl")
        self.assertAlmostEqual(gl["mean_ms"]["mean"], 101.0)
        # 101 ± 12.706 * sqrt(2) / sqrt(2)
        self.assertAlmostEqual(gl["mean_ms"]["ci95"][0], 101.0 - 12.7062047, places=5)
        self.assertAlmostEqual(gl["cv"], 1.41421356 / 101.0, places=6)
        self.assertAlmostEqual(gl["api_per_draw_us"]["mean"], 1.6)
        self.assertEqual(gl["api_per_draw_us"]["runs"], 2)
        # A key the runs do not have, or have as null, is null.
        self.assertIsNone(gl["worker_api_per_draw_us"]["mean"])
        self.assertIsNone(combination(data, "t2-vk")["worker_api_per_draw_us"]["ci95"])
        ratios = {r["name"]: r for r in data["scenes"][0]["ratios"]}
        self.assertEqual(set(ratios), {"VK / GL", "VK -m / GL"})
        self.assertEqual(ratios["VK / GL"]["pairs"], 2)
        self.assertTrue(ratios["VK / GL"]["verdict"].startswith("Vulkan faster by 25% ("), ratios["VK / GL"])
        self.assertEqual(ratios["VK / GL"]["faster"], "t2-vk")
        self.assertEqual(ratios["VK -m / GL"]["verdict"], "no clear difference")
        self.assertIsNone(ratios["VK -m / GL"]["faster"])
        text = summary.markdown(data)
        self.assertIn("| 2 terrain | VK / GL 0.80 (", text)
        self.assertIn("| Mean frame time, ms | 101.00 (88.29–113.71) | 80.50 (74.15–86.85) | 101.00 (75.59–126.41) |",
                      text)
        self.assertIn("| API time per draw, µs | 1.600 (0.329–2.871) | 0.300 (0.000–0.935) | n/a |", text)
        self.assertIn("Measured time per run, s | 5.00 | 5.00 | 5.00 |", text)

    def test_a_scene_drawn_at_different_sizes_is_flagged(self):
        same = build([suite_run("t2-gl", 1, document(100.0, window=window())),
                      suite_run("t2-vk", 1, document(80.0, window=window()))])
        self.assertFalse(same["scenes"][0]["sizes_differ"])
        self.assertEqual(same["scenes"][0]["drawn_at"], {"GL": ["800x600"], "VK": ["800x600"], "VK -m": []})
        self.assertNotIn("Different sizes", summary.markdown(same))

        # A tiling window manager gave the Vulkan window another size; the
        # other run was resized while it ran.
        cases = {"other size": [suite_run("t2-gl", 1, document(100.0, window=window())),
                                suite_run("t2-vk", 1, document(80.0, window=window((640, 320))))],
                 "resized": [suite_run("t2-gl", 1, document(100.0, window=window())),
                             suite_run("t2-vk", 1, document(80.0, window=window(end=(840, 720))))]}
        for name, runs in cases.items():
            with self.subTest(name):
                data = build(runs)
                scene = data["scenes"][0]
                self.assertTrue(scene["sizes_differ"])
                text = summary.markdown(data)
                self.assertIn("Different sizes: 2 terrain was drawn at more than one size (GL 800x600; VK ", text)
                self.assertIn("(sizes differ: not comparable) |", text)
                self.assertIn("| Drawn at, px | 800x600 | ", text)
        self.assertIn("Resized while running: t2-vk.r1 from 800x600 to 840x720.",
                      summary.markdown(build(cases["resized"])))
        # Files that do not say are not flagged.
        old = build([suite_run("t2-gl", 1, document(100.0)), suite_run("t2-vk", 1, document(80.0))])
        self.assertFalse(old["scenes"][0]["sizes_differ"])

    def test_noisy_combinations_are_named_with_their_runs(self):
        data = build([suite_run("t2-gl", 1, document(100.0)), suite_run("t2-gl", 2, document(120.0))])
        self.assertTrue(combination(data, "t2-gl")["noisy"])
        self.assertEqual(len(data["warnings"]), 1)
        self.assertIn("t2-gl.r1 100.00 ms, t2-gl.r2 120.00 ms", data["warnings"][0])
        self.assertIn("-repeat N", data["warnings"][0])
        quiet = build([suite_run("t2-gl", 1, document(100.0)), suite_run("t2-gl", 2, document(104.0))])
        self.assertEqual(quiet["warnings"], [])

    def test_figures_on_few_frames_are_marked(self):
        # (frames of the runs, p99 marked, p99.9 marked)
        for frames, p99, p999 in ((50, True, True), (100, False, True), (999, False, True), (1000, False, False)):
            with self.subTest(frames=frames):
                data = build([suite_run("t2-gl", 1, document(10.0, frames=frames)),
                              suite_run("t2-gl", 2, document(10.0, frames=2000))])
                gl = combination(data, "t2-gl")
                self.assertEqual((gl["p99_ms"]["few_frames"], gl["low_1pct_fps"]["few_frames"]), (p99, p99))
                self.assertEqual((gl["p99_9_ms"]["few_frames"], gl["low_0_1pct_fps"]["few_frames"]), (p999, p999))
                self.assertFalse(gl["mean_ms"]["few_frames"])
                self.assertEqual("15.00 (15.00–15.00) †" in summary.markdown(data), p99)

    def test_failed_interrupted_and_unrun_runs_are_told_apart_and_nothing_is_nan(self):
        empty = document(None, frames=0, elapsed=0.0, completed=False, ended_by="SIGINT")
        data = build([suite_run("t2-gl", 1, document(100.0, gpu=float("nan"))),
                      suite_run("t2-vk", 1, document(50.0, frames=3, completed=False, ended_by="error"), status=1),
                      suite_run("t2-vk-m", 1, empty, status=130),
                      suite_run("t2-gl", 2, None, status=None)], stopped_by=2)
        outcomes = [run["outcome"] for run in data["runs"]]
        self.assertEqual(outcomes, ["measured", "failed", "interrupted", "not run"])
        self.assertEqual(data["stopped_by"], "SIGINT")
        self.assertFalse(data["completed"])
        # Without a device time nobody can say what bounds the frames.
        self.assertEqual(combination(data, "t2-gl")["bound_by"], "n/a")
        text = summary.markdown(data)
        for word in ("nan", "inf", "NaN"):
            self.assertNotIn(word, text.replace("Infinity", ""))
        self.assertIn("- Failed: t2-vk.r1 (-t 2 -api vk, exit status 1): exit status 1", text)
        self.assertIn("- Interrupted: t2-vk-m.r1 (-t 2 -api vk -m, SIGINT) after 0 measured frames", text)
        self.assertIn("| Mean frame time, ms | 100.00 | failed | interrupted |", text)
        self.assertIn("| 4 | t2-gl.r2 | -t 2 -api gl | not run | - | - | - |", text)
        with tempfile.TemporaryDirectory() as directory:
            summary.write_json(data, os.path.join(directory, "summary.json"))  # allow_nan=False would raise
            with open(os.path.join(directory, "summary.json"), encoding="utf-8") as file:
                self.assertEqual(json.load(file)["runs"][2]["frames"], 0)

    def test_the_error_of_a_failed_run_comes_from_its_json_or_its_standard_error(self):
        doc = document(50.0, frames=3, completed=False, ended_by="error")
        doc["run"]["error"] = "vk::Queue::submit: ErrorDeviceLost"
        failed = suite_run("t2-vk", 1, doc, status=1)
        crashed = suite_run("t2-gl", 1, None, status=-11)
        crashed["error"] = ["killed by signal 11"]
        data = build([failed, crashed], repetitions=1)
        self.assertEqual([r["error"] for r in data["runs"]], ["vk::Queue::submit: ErrorDeviceLost",
                                                             "killed by signal 11"])


class BoundBy(unittest.TestCase):
    def test_margin_and_missing_device_time(self):
        # (update, api, device) in ms per frame
        cases = [((1.0, 100.0, None), "n/a"),
                 ((None, 100.0, 50.0), "n/a"),
                 ((0.0, 0.0, 0.0), "n/a"),
                 ((1.0, 100.0, 105.0), "balanced"),
                 ((1.0, 100.0, 92.0), "balanced"),
                 ((1.0, 100.0, 200.0), "device"),
                 ((1.0, 100.0, 50.0), "CPU: API"),
                 ((60.0, 40.0, 20.0), "CPU: update")]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(summary.bound_by(*arguments), expected)


if __name__ == "__main__":
    unittest.main()
