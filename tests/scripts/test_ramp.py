"""The ramp's summary from runs whose peaks are known: intervals per
combination, ratios to OpenGL in words, warnings, the runs in order, the
chart, and no NaN anywhere."""
import json
import math
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from apiduel import intervals  # noqa: E402
from apiduel import ramp  # noqa: E402
from apiduel import results  # noqa: E402
from apiduel.listing import Combination  # noqa: E402
from apiduel import schemas  # noqa: E402

TESTS = [Combination(1, a, m, "balls", "[%s] B" % a.upper())
         for a, m in (("gl", False), ("gl", True), ("vk", False), ("vk", True))]


def document(peak, ended_by="peak found", api="gl", steps=((100, 5.0), (200, 9.0), (400, 40.0)), workers=None):
    """A ramp run's JSON: its steps (draw calls per frame, mean ms) and, when
    found, its peak in draw calls per second at 30 FPS."""
    doc = {"tool": {"version": "0.3.0", "revision": "abc"}, "test": {"api": api},
           "device": {"renderer": "llvmpipe", "version": "4.5", "name": "llvmpipe", "api_version": "1.3",
                      "driver_version": "0.0.1"},
           "run": {"completed": ended_by != "cut short", "ended_by": "ramp over" if ended_by != "cut short" else "SIGINT"},
           "measured": {"frames": 100, "elapsed_s": 5.0, "mean_ms": 20.0},
           "ramp": {"floor_fps": 30.0, "ended_by": ended_by,
                    "steps": [{"step": i + 1, "draws_per_frame": d, "complete": True,
                               "measured": {"mean_ms": ms}} for i, (d, ms) in enumerate(steps)],
                    "peak": None}}
    if peak is not None:
        doc["ramp"]["peak"] = {"step": 2, "draws_per_frame": peak / 30.0, "average_fps": 30.0,
                               "draw_calls_per_s": peak, "api_per_draw_us": 2.0, "worker_api_per_draw_us": workers}
    return doc


def planned(test_id, repetition, doc, status=0):
    return results.RunResult(next(t for t in TESTS if t.id == test_id), repetition, status, doc)


def build(runs, repetitions=3, tests=TESTS):
    for position, run in enumerate(runs, start=1):
        run.position = position
    data = ramp.build(tests, runs, {"repetitions": repetitions, "floor_fps": 30.0, "seed": 1, "stopped_by": 0})
    # Whatever the runs, the summary keeps to its schema.
    assert schemas.problem(data, schemas.SUMMARY) is None, schemas.problem(data, schemas.SUMMARY)
    return data


def combination(data, test_id):
    return next(c for c in data["combinations"] if c["id"] == test_id)


class Words(unittest.TestCase):
    def test_a_ratio_in_words_only_when_its_interval_says_so(self):
        Estimate = intervals.Estimate
        self.assertEqual(ramp.sustains_words(Estimate(6.07, 5.6, 6.7, 5), "Vulkan"),
                         "Vulkan sustains 6.1x the draw calls of OpenGL (5.6–6.7x)")
        self.assertEqual(ramp.sustains_words(Estimate(0.62, 0.55, 0.70, 5), "Vulkan -m"),
                         "Vulkan -m sustains 0.62x the draw calls of OpenGL (0.55–0.70x)")
        self.assertEqual(ramp.sustains_words(Estimate(1.05, 0.9, 1.22, 5), "OpenGL -m"),
                         "no clear difference: OpenGL -m sustains 1.05x the draw calls of OpenGL (0.90–1.22x)")
        self.assertEqual(ramp.sustains_words(Estimate(12.4, 10.2, 15.0, 3), "Vulkan"),
                         "Vulkan sustains 12x the draw calls of OpenGL (10–15x)")
        self.assertEqual(ramp.sustains_words(Estimate(2.0, None, None, 1, intervals.NO_INTERVAL_ONE), "Vulkan"),
                         "no verdict: 1 round, a verdict needs 3")
        self.assertEqual(ramp.sustains_words(Estimate(6.07, 5.6, 6.7, 2), "Vulkan"),
                         "no verdict: 2 rounds, a verdict needs 3")
        self.assertEqual(ramp.sustains_words(None, "Vulkan"), "no verdict: no pair of runs with a peak")


class Summary(unittest.TestCase):
    def test_peaks_with_intervals_and_ratios_paired_by_round(self):
        runs = []
        # Vulkan sustains three times OpenGL's draw calls in every round, give or take.
        for repetition, (gl, vk) in enumerate(((1000.0, 3000.0), (1100.0, 3400.0), (900.0, 2600.0)), start=1):
            runs += [planned("t1-gl", repetition, document(gl)), planned("t1-vk", repetition, document(vk, api="vk"))]
        data = build(runs, tests=[TESTS[0], TESTS[2]])
        gl, vk = combination(data, "t1-gl"), combination(data, "t1-vk")
        # The geometric mean of the peaks, with the interval on their logarithms.
        self.assertAlmostEqual(gl["peak_draw_calls_per_s"]["estimate"], (1000.0 * 1100.0 * 900.0) ** (1 / 3))
        self.assertEqual(gl["peak_draw_calls_per_s"]["runs"], 3)
        low, high = gl["peak_draw_calls_per_s"]["ci95"]
        self.assertAlmostEqual(low * high, gl["peak_draw_calls_per_s"]["estimate"] ** 2)
        self.assertLess(low, 997.0)
        self.assertAlmostEqual(vk["peak_fps"]["estimate"], 30.0)
        self.assertEqual(vk["peak_fps"]["no_interval"], intervals.NO_INTERVAL_SAME)
        self.assertIsNone(vk["worker_api_per_draw_us"]["estimate"])
        [ratio] = data["ratios"]
        self.assertEqual(ratio["name"], "VK / GL")
        self.assertEqual(ratio["pairs"], 3)
        self.assertAlmostEqual(ratio["ratio"], math.exp(sum(math.log(v / g) for g, v in
                                                            ((1000, 3000), (1100, 3400), (900, 2600))) / 3))
        self.assertTrue(ratio["words"].startswith("Vulkan sustains 3.0x the draw calls of OpenGL ("), ratio["words"])
        text = ramp.markdown(data)
        self.assertIn("| VK / GL | %.2f (%.2f–%.2f) | Vulkan sustains 3.0x" % (ratio["ratio"], *ratio["ci95"]), text)
        self.assertIn("| Peak draw calls/s | 997 (", text)
        self.assertIn("| Frame rate at the peak, FPS | 30.00 (runs identical: no interval) | 30.00 (runs", text)
        json.dumps(data, allow_nan=False)

    def test_a_run_without_a_peak_fails_and_counts_nowhere_and_a_capped_one_is_named(self):
        runs = [planned("t1-gl", 1, document(1000.0)), planned("t1-vk", 1, document(None, "first step below the floor",
                                                                                     api="vk"), status=1),
                planned("t1-gl", 2, document(1200.0)), planned("t1-vk", 2, document(5e8, "cap reached", api="vk")),
                planned("t1-gl", 3, document(None, "cut short"), status=130), planned("t1-vk", 3, None, status=None)]
        runs[1].error = ["The draw-call ramp found no peak: its first step, ..."]
        data = build(runs, tests=[TESTS[0], TESTS[2]])
        outcomes = [run["outcome"] for run in data["runs"]]
        self.assertEqual(outcomes, ["measured", "failed", "measured", "measured", "interrupted", "not run"])
        vk = combination(data, "t1-vk")
        self.assertEqual(vk["peak_draw_calls_per_s"]["values"], [5e8])
        self.assertEqual(vk["capped_runs"], ["t1-vk.r2"])
        self.assertEqual(combination(data, "t1-gl")["peak_draw_calls_per_s"]["runs"], 2)
        self.assertTrue(any(w.startswith("Cap: t1-vk.r2 ") for w in data["warnings"]), data["warnings"])
        text = ramp.markdown(data)
        self.assertIn("- Failed: t1-vk.r1 (-t 1 -api vk, exit status 1): The draw-call ramp found no peak", text)
        self.assertIn("- Interrupted: t1-gl.r3", text)
        self.assertIn("| 6 | t1-vk.r3 | -t 1 -api vk -ramp | not run | - | - | - | - | - | - |", text)
        # One pair of rounds: no interval, no verdict.
        self.assertEqual(data["ratios"][0]["words"], "no verdict: 1 round, a verdict needs 3")
        json.dumps(data, allow_nan=False)

    def test_noisy_peaks_are_named_with_each_runs_figure(self):
        runs = [planned("t1-gl-m", r, document(peak)) for r, peak in ((1, 1000.0), (2, 1500.0), (3, 800.0))]
        data = build(runs, tests=[TESTS[1]])
        [warning] = data["warnings"]
        self.assertTrue(warning.startswith("Noisy: GL -m: the peaks of its 3 measured runs spread by "), warning)
        self.assertIn("t1-gl-m.r1 1,000, t1-gl-m.r2 1,500, t1-gl-m.r3 800 draw calls per second", warning)


class Chart(unittest.TestCase):
    def test_draws_every_runs_steps_and_the_peaks(self):
        runs = []
        for repetition in (1, 2):
            for test in TESTS:
                runs.append(planned(test.id, repetition, document(1000.0 * repetition, api=test.api,
                                                                  workers=1.0 if test.id == "t1-vk-m" else None)))
        data = build(runs, repetitions=2)
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "summary.png")
            ramp.chart(data, {r.id: r.json for r in runs}, path)
            self.assertGreater(os.path.getsize(path), 10000)


if __name__ == "__main__":
    unittest.main()
