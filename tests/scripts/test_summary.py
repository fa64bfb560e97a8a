"""The suite's summary from runs whose figures are known: intervals per
combination, verdicts per scene, rounds and why the suite stopped, outlying
runs, what else the machine was doing, warnings, marks, and no NaN
anywhere."""
import json
import math
import os
import statistics
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from apiduel import calibration  # noqa: E402
from apiduel import intervals  # noqa: E402
from apiduel import results  # noqa: E402
from apiduel.listing import Combination  # noqa: E402
from apiduel import schemas  # noqa: E402
from apiduel import summary  # noqa: E402

TESTS = [Combination(2, a, m, "terrain", "[%s] T" % a.upper()) for a, m in (("gl", False), ("vk", False), ("vk", True))]


def document(mean, frames=200, elapsed=5.0, completed=True, ended_by="time limit", gpu=None, window=None, load=None,
             **extra):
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
    if load is not None:
        others, average = load
        doc["schema_version"] = 2
        doc["machine_load"] = {"logical_cpus": 2, "period_s": elapsed, "busy_cpu_share": others + 0.5,
                               "own_cpu_share": 0.5, "others_cpu_share": others, "steal_cpu_share": 0.0,
                               "load_average_1min": average}
    return doc


def window(start=(800, 600), end=None):
    end = end or start
    return {"requested_width": 800, "requested_height": 600, "surface_width": start[0], "surface_height": start[1],
            "end_width": end[0], "end_height": end[1], "resized": end != start}


def suite_run(test_id, repetition, doc, status=0):
    return results.RunResult(next(t for t in TESTS if t.id == test_id), repetition, status, doc)


def build(runs, repetitions=2, stopped_by=0):
    for position, run in enumerate(runs, start=1):
        run.position = position
    data = summary.build(TESTS, runs, {"planned_rounds": repetitions, "time_limit_s": 5.0, "min_frames": 10,
                                       "seed": 1, "stopped_by": stopped_by})
    # Whatever the runs, the summary keeps to its schema.
    assert schemas.problem(data, schemas.SUMMARY) is None, schemas.problem(data, schemas.SUMMARY)
    return data


def rounds_of(means, **extra):
    """Runs of t2-gl, t2-vk, t2-vk-m round by round from their mean frame times."""
    return [suite_run(test_id, repetition, document(mean, **extra))
            for repetition, row in enumerate(means, start=1) for test_id, mean in zip(("t2-gl", "t2-vk", "t2-vk-m"), row)]


def combination(data, test_id):
    return next(c for c in data["combinations"] if c["id"] == test_id)


class Summary(unittest.TestCase):
    def test_intervals_per_combination_and_verdicts_per_scene(self):
        data = build([suite_run("t2-gl", 1, document(100.0, api_per_draw_us=1.5)),
                      suite_run("t2-vk", 1, document(80.0, api_per_draw_us=0.25, worker_api_per_draw_us=None)),
                      suite_run("t2-vk-m", 1, document(99.0)),
                      suite_run("t2-vk", 2, document(81.0, api_per_draw_us=0.35)),
                      suite_run("t2-vk-m", 2, document(103.0)),
                      suite_run("t2-gl", 2, document(102.0, api_per_draw_us=1.7)),
                      suite_run("t2-vk-m", 3, document(101.0)),
                      suite_run("t2-gl", 3, document(101.0, api_per_draw_us=1.6)),
                      suite_run("t2-vk", 3, document(80.5, api_per_draw_us=0.3))], repetitions=3)
        gl = combination(data, "t2-gl")
        # The geometric mean, and the t-interval of the logarithms turned back.
        self.assertAlmostEqual(gl["mean_ms"]["estimate"], (100.0 * 101.0 * 102.0) ** (1 / 3))
        logs = [math.log(v) for v in (100.0, 101.0, 102.0)]
        half = 4.302653 * statistics.stdev(logs) / math.sqrt(3)
        self.assertAlmostEqual(gl["mean_ms"]["ci95"][0], math.exp(statistics.mean(logs) - half), places=4)
        self.assertAlmostEqual(gl["mean_ms"]["ci95"][1], math.exp(statistics.mean(logs) + half), places=4)
        self.assertAlmostEqual(gl["cv"], 0.01 / 1.01)
        self.assertAlmostEqual(gl["api_per_draw_us"]["estimate"], (1.5 * 1.6 * 1.7) ** (1 / 3))
        self.assertEqual(gl["api_per_draw_us"]["runs"], 3)
        # The API time per draw spreads widely in VK, yet no bound reaches 0.
        self.assertGreater(combination(data, "t2-vk")["api_per_draw_us"]["ci95"][0], 0.1)
        # A key the runs do not have, or have as null, is null.
        self.assertIsNone(gl["worker_api_per_draw_us"]["estimate"])
        self.assertIsNone(combination(data, "t2-vk")["worker_api_per_draw_us"]["ci95"])
        ratios = {r["name"]: r for r in data["scenes"][0]["ratios"]}
        self.assertEqual(set(ratios), {"VK / GL", "VK -m / GL"})
        self.assertEqual(ratios["VK / GL"]["pairs"], 3)
        self.assertTrue(ratios["VK / GL"]["verdict"].startswith("Vulkan faster by 25% ("), ratios["VK / GL"])
        self.assertEqual(ratios["VK / GL"]["faster"], "t2-vk")
        self.assertAlmostEqual(ratios["VK / GL"]["within"], ratios["VK / GL"]["ci95"][1] / ratios["VK / GL"]["ratio"] - 1)
        self.assertEqual(ratios["VK -m / GL"]["verdict"], "no clear difference")
        self.assertIsNone(ratios["VK -m / GL"]["faster"])
        # Both within ±10% after three rounds: nothing is left to settle.
        self.assertEqual(summary.unsettled(data), [])
        text = summary.markdown(data)
        self.assertIn("| 2 terrain | VK / GL 0.80 (0.79–0.80) | ±0.9% | Vulkan faster by 25% (24–27%) |", text)
        self.assertIn("| Mean frame time, ms | 101.00 (98.54–103.51) | 80.50 (79.27–81.75) | 100.99 (96.14–106.08) |",
                      text)
        self.assertIn("| API time per draw, µs | 1.598 (1.368–1.867) | 0.297 (0.196–0.452) | n/a |", text)
        self.assertIn("| Outlying runs | too few runs to judge | too few runs to judge | too few runs to judge |", text)
        self.assertIn("Measured time per run, s | 5.00 | 5.00 | 5.00 |", text)
        self.assertNotIn("Few frames", text)

    def test_two_rounds_give_intervals_but_no_verdict(self):
        data = build(rounds_of([(100.0, 80.0, 99.0), (102.0, 81.0, 103.0)]))
        ratio = data["scenes"][0]["ratios"][0]
        self.assertEqual((ratio["pairs"], ratio["verdict"]), (2, "no verdict: 2 rounds, a verdict needs 3"))
        self.assertIsNotNone(ratio["ci95"])
        self.assertIsNone(ratio["faster"])
        self.assertEqual(summary.unsettled(data)[0], "2 terrain VK / GL has 2 rounds of the 3 a verdict needs")
        self.assertIn("2 rounds give no verdict: a verdict needs 3 rounds", summary.markdown(data))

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

    def test_runs_that_re_made_their_swapchain_are_flagged(self):
        quiet = build([suite_run("t2-gl", 1, document(100.0, window=dict(window(), swapchain_recreations=None))),
                       suite_run("t2-vk", 1, document(80.0, window=dict(window(), swapchain_recreations=0)))])
        self.assertEqual([r["swapchain_recreations"] for r in quiet["runs"]], [None, 0])
        self.assertNotIn("Swapchain re-made", summary.markdown(quiet))
        remade = build([suite_run("t2-gl", 1, document(100.0, window=window())),
                        suite_run("t2-vk", 1, document(80.0, window=dict(window(), swapchain_recreations=3))),
                        suite_run("t2-vk-m", 1, document(80.0, window=dict(window(), swapchain_recreations=1,
                                                                           suboptimal_recreations=1,
                                                                           suboptimal_stayed=True)))])
        self.assertIn("Swapchain re-made: t2-vk.r1 3 times, t2-vk-m.r1 1 time (stayed suboptimal). Each re-making "
                      "waits for the device", summary.markdown(remade))
        self.assertEqual([r["suboptimal_stayed"] for r in remade["runs"]], [None, None, True])

    def test_runs_with_forced_multisampling_are_flagged(self):
        plain = build([suite_run("t2-gl", 1, document(100.0, window=dict(window(), default_framebuffer_samples=0))),
                       suite_run("t2-vk", 1, document(80.0, window=dict(window(), default_framebuffer_samples=None)))])
        self.assertNotIn("Multisampling forced", summary.markdown(plain))
        forced = build([suite_run("t2-gl", 1, document(100.0, window=dict(window(), default_framebuffer_samples=4))),
                        suite_run("t2-vk", 1, document(80.0, window=window()))])
        self.assertEqual([r["default_framebuffer_samples"] for r in forced["runs"]], [4, None])
        self.assertIn("Multisampling forced: t2-gl.r1 drew into 4 samples. apiduel asks for no multisampling",
                      summary.markdown(forced))

    def test_runs_paced_by_the_display_without_asking_are_flagged(self):
        # 60 frames within 0.2 ms of one 60 Hz interval, and 60 that are not.
        at_60_hz = [1000 / 60 + 0.2 * math.sin(i) for i in range(60)]
        free = [7.0 + 3.0 * math.sin(i) ** 2 for i in range(60)]

        def run(test_id, mode, times, hz=60):
            result = suite_run(test_id, 1, document(statistics.mean(times), frames=len(times),
                                                    window=dict(window(), present_mode=mode, refresh_hz=hz)))
            result.csv = os.path.join(directory, test_id + ".csv")
            with open(result.csv, "w", encoding="utf-8") as file:
                file.write("frame,elapsed_s,frametime_ms,warmup\n1,0.5,500.0,1\n")
                file.writelines("%d,%.6f,%.6f,0\n" % (i + 2, 1 + i / 60, t) for i, t in enumerate(times))
            return result

        with tempfile.TemporaryDirectory() as directory:
            data = build([run("t2-gl", "swap interval 0", at_60_hz),   # forced: flagged
                          run("t2-vk", "Fifo", at_60_hz),              # asked for: not flagged
                          run("t2-vk-m", "Immediate", free)])
            xvfb = build([run("t2-gl", "swap interval 0", at_60_hz, hz=None)])
        pacing = {r["id"]: r["display_pacing"] for r in data["runs"]}
        self.assertEqual([(p["bunched"], p["vsync_asked"]) for p in pacing.values()],
                         [(True, False), (True, True), (False, False)])
        self.assertEqual(pacing["t2-gl.r1"]["share_at_multiples"], 1.0)
        self.assertEqual((xvfb["runs"][0]["display_pacing"]["bunched"], xvfb["runs"][0]["display_pacing"]["note"]),
                         (None, "no refresh rate"))
        text = summary.markdown(data)
        self.assertIn("- Vertical sync forced: t2-gl.r1 (swap interval 0) 100.0% of its frames at multiples of "
                      "16.67 ms (60 Hz). apiduel asked for no vertical sync", text)
        self.assertIn("vblank_mode=0", text)
        self.assertNotIn("t2-vk.r1 (Fifo)", text)
        self.assertNotIn("Vertical sync forced", summary.markdown(xvfb))
    def test_active_vulkan_layers_are_named_once_with_the_runs_they_were_active_in(self):
        selector = {"name": "VK_LAYER_MESA_device_select", "implicit": True, "library": "/usr/lib/libsel.so"}
        overlay = {"name": "VK_LAYER_MESA_overlay", "implicit": True, "library": "/usr/lib/libov.so"}
        validation = {"name": "VK_LAYER_KHRONOS_validation", "implicit": False, "library": "/usr/lib/libval.so"}

        def layered(*layers):
            return dict(document(80.0), vulkan_layers=list(layers))
        # OpenGL runs and older Vulkan files record no layers; an empty list is no layer.
        quiet = build([suite_run("t2-gl", 1, document(100.0)), suite_run("t2-vk", 1, document(80.0)),
                       suite_run("t2-vk-m", 1, layered())])
        self.assertNotIn("Vulkan layers", summary.markdown(quiet))
        data = build([suite_run("t2-gl", 1, document(100.0)), suite_run("t2-vk", 1, layered(selector, validation)),
                      suite_run("t2-vk-m", 1, layered(selector, overlay)), suite_run("t2-vk", 2, layered(selector)),
                      suite_run("t2-vk-m", 2, document(80.0))])
        [warning] = [w for w in data["warnings"] if w.startswith("Vulkan layers")]
        self.assertTrue(warning.startswith(
            "Vulkan layers: VK_LAYER_MESA_device_select (implicit) in every Vulkan run (3); VK_LAYER_MESA_overlay "
            "(implicit) in t2-vk-m.r1; VK_LAYER_KHRONOS_validation (explicit) in t2-vk.r1. apiduel enables no layer"),
            warning)
        self.assertIn("\n- " + warning + "\n", summary.markdown(data))

    def test_a_scene_whose_apis_took_different_depth_formats_is_flagged(self):
        cases = {
            "one format in both namings": (("DEPTH24_STENCIL8", "D24UnormS8Uint", "D24UnormS8Uint"), None),
            # A device without D24S8: Vulkan took the next candidate.
            "hidden D24S8": (("DEPTH24_STENCIL8", "D32Sfloat", "D32Sfloat"),
                             "Different depth formats: 2 terrain drew its shadow map into Vulkan's D32Sfloat "
                             "(t2-vk.r1, t2-vk-m.r1) and OpenGL's DEPTH24_STENCIL8 = D24UnormS8Uint (t2-gl.r1). "),
            # An OpenGL file from before both took one format.
            "older OpenGL file": (("DEPTH_COMPONENT32", "D24UnormS8Uint", "D24UnormS8Uint"),
                                  "Different depth formats: 2 terrain drew its shadow map into Vulkan's "
                                  "D24UnormS8Uint (t2-vk.r1, t2-vk-m.r1) and OpenGL's DEPTH_COMPONENT32 (t2-gl.r1). "),
            # Vulkan's runs took two formats (another device for one of them).
            "two in Vulkan": (("DEPTH24_STENCIL8", "D24UnormS8Uint", "D16Unorm"),
                              "Different depth formats: 2 terrain drew its shadow map into Vulkan's D16Unorm "
                              "(t2-vk-m.r1), Vulkan's D24UnormS8Uint (t2-vk.r1) and OpenGL's DEPTH24_STENCIL8 = "
                              "D24UnormS8Uint (t2-gl.r1). "),
            # Without an OpenGL run of the scene there is nothing to compare.
            "Vulkan alone": ((None, "D32Sfloat", "D32Sfloat"), None),
        }
        for case, (formats, expected) in cases.items():
            with self.subTest(case):
                runs = [suite_run(test_id, 1, document(mean) if fmt is None else
                                  dict(document(mean), shadow_map={"depth_format": fmt}))
                        for (test_id, mean), fmt in zip((("t2-gl", 100.0), ("t2-vk", 80.0), ("t2-vk-m", 80.0)),
                                                        formats)]
                data = build(runs)
                flagged = [w for w in data["warnings"] if w.startswith("Different depth formats")]
                if expected is None:
                    self.assertEqual(flagged, [])
                    continue
                [warning] = flagged
                self.assertTrue(warning.startswith(expected), warning)
                self.assertIn("\n- " + warning + "\n", summary.markdown(data))

    def test_verdicts_between_runs_that_presented_differently_are_marked(self):
        def presented(mode):
            return dict(window(), present_mode=mode)

        # (OpenGL's mode, Vulkan's mode, marked)
        cases = [("swap interval 0", "Immediate", False),
                 ("swap interval 1", "Fifo", False),
                 ("driver default (no swap control)", "Immediate", True),   # OpenGL without swap control
                 ("swap interval 0", "Mailbox", True),                      # -present mailbox: Vulkan alone
                 ("swap interval 1", "Immediate", True),                    # vertical sync forced on OpenGL
                 (None, "Immediate", False),                                # files that do not say
                 ("driver default (no swap control)", "driver default (no swap control)", False)]  # one driver
        for gl, vk, marked in cases:
            with self.subTest(gl=gl, vk=vk):
                data = build([suite_run("t2-gl", 1, document(100.0, window=presented(gl) if gl else None)),
                              suite_run("t2-vk", 1, document(80.0, window=presented(vk)))])
                ratio = data["scenes"][0]["ratios"][0]
                self.assertEqual(ratio["present_differs"], marked)
                text = summary.markdown(data)
                self.assertEqual("(presented differently) |" in text, marked)
                self.assertEqual("Presented differently: 2 terrain VK / GL (VK %s, GL %s)" % (vk, gl) in text, marked)

    def test_the_run_list_says_where_each_run_s_threads_ran(self):
        placed = document(100.0, placement={"cpus_online": 2, "cpus_allowed": 2, "threads": 6, "migrations": 41,
                                            "main_thread_migrations": 7, "context_switches": {"voluntary": 30,
                                                                                              "involuntary": 12},
                                            "cpu_governor": None, "lp_num_threads": None})
        placed["placement"] = placed["measured"].pop("placement")
        data = build([suite_run("t2-gl", 1, placed), suite_run("t2-vk", 1, document(80.0))])
        self.assertEqual(data["runs"][0]["placement"], {"threads": 6, "migrations": 41, "main_thread_migrations": 7,
                                                        "involuntary_switches": 12})
        self.assertIsNone(data["runs"][1]["placement"])
        text = summary.markdown(data)
        self.assertIn("| Others' CPU | Load average | Threads | CPU moves (main thread) |\n", text)
        self.assertIn("| 100.00 | - | - | 6 | 41 (7) |\n", text)
        self.assertIn("| 80.00 | - | - | - | - |\n", text)

    def test_stutter_and_named_lows_per_run_and_combination(self):
        lows = {"low_1pct_percentile_fps": 9.0, "low_1pct_time_share_fps": 4.0}
        runs = [suite_run("t2-gl", 1, document(100.0, stutter_frames=0, stutter_time_share=0.0, **lows)),
                suite_run("t2-gl", 2, document(100.0, stutter_frames=3, stutter_time_share=0.05, **lows)),
                # A file of an older apiduel says nothing of either.
                suite_run("t2-vk", 1, document(80.0))]
        data = build(runs)
        gl, vk = combination(data, "t2-gl"), combination(data, "t2-vk")
        self.assertEqual(gl["stutter_frames"], {"mean": 1.5, "values": [0, 3]})
        self.assertAlmostEqual(gl["stutter_time_share"]["mean"], 0.025)
        self.assertEqual(vk["stutter_frames"], {"mean": None, "values": [None]})
        self.assertEqual([r["stutter_frames"] for r in data["runs"]], [0, 3, None])
        self.assertAlmostEqual(gl["low_1pct_time_share_fps"]["estimate"], 4.0)
        self.assertIsNone(vk["low_1pct_percentile_fps"]["estimate"])
        text = summary.markdown(data)
        self.assertIn("| Stutter frames per run (share of the time) | 1.5 (2.5%) | - |", text)
        self.assertIn("| 1% low (1000 / p99), FPS | 9.00", text)
        # The mean lows under their named keys are in summary.json only: the same as the 1% low's row.
        self.assertEqual(gl["low_1pct_mean_fps"]["values"], [None, None])
        self.assertNotIn("low_1pct_mean_fps", text)

    def test_noisy_combinations_are_named_with_their_runs(self):
        data = build([suite_run("t2-gl", 1, document(100.0)), suite_run("t2-gl", 2, document(120.0))])
        self.assertTrue(combination(data, "t2-gl")["noisy"])
        self.assertEqual(len(data["warnings"]), 1)
        self.assertIn("t2-gl.r1 100.00 ms, t2-gl.r2 120.00 ms", data["warnings"][0])
        self.assertIn("-budget MINUTES", data["warnings"][0])
        quiet = build([suite_run("t2-gl", 1, document(100.0)), suite_run("t2-gl", 2, document(104.0))])
        self.assertEqual(quiet["warnings"], [])

    def test_outlying_runs_are_named_with_what_the_machine_was_doing_and_still_counted(self):
        means = [(100.0, 80.0, 99.0), (101.0, 80.5, 100.0), (99.0, 79.5, 101.0), (100.5, 80.2, 99.5),
                 (130.0, 79.8, 100.5)]
        runs = rounds_of(means, load=(0.05, 1.5))
        runs[12] = suite_run("t2-gl", 5, document(130.0, load=(0.45, 6.25)))
        data = build(runs, repetitions=5)
        self.assertEqual([(o["run"], o["runs"], o["median_ms"], round(o["z"], 2)) for o in data["outliers"]],
                         [("t2-gl.r5", 5, 100.5, 34.81)])
        self.assertEqual(combination(data, "t2-gl")["outliers"], ["t2-gl.r5"])
        # Never dropped: the estimate rests on all five runs.
        self.assertEqual(combination(data, "t2-gl")["mean_ms"]["runs"], 5)
        self.assertEqual(data["runs"][12]["outlier"], data["outliers"][0]["z"])
        # Named, but no reason by itself to add rounds.
        self.assertFalse([item for item in summary.unsettled(data) if "outlying" in item])
        text = summary.markdown(data)
        self.assertIn("- Outlying run: t2-gl.r5 130.00 ms against the median 100.50 ms of t2-gl's 5 measured runs "
                      "(modified z-score 34.8); other processes used 45.0% of the machine's CPU, load average 6.25. "
                      "It counts like every other run.", text)
        self.assertIn("| Outlying runs | t2-gl.r5 | none | none |", text)
        self.assertIn("| 13 | t2-gl.r5 | -t 2 -api gl | measured, outlier (z 34.8) | 200 | 5.00 | 130.00 | "
                      "45.0% (shared) | 6.25 |", text)

    def test_runs_that_shared_the_machine_are_flagged_and_old_files_say_nothing(self):
        data = build([suite_run("t2-gl", 1, document(100.0, load=(0.02, 0.5))),
                      suite_run("t2-vk", 1, document(80.0, load=(0.10, 1.0))),
                      suite_run("t2-vk-m", 1, document(99.0, load=(0.34, 4.5))),
                      suite_run("t2-gl", 2, document(101.0))])
        self.assertEqual([r["shared_machine"] for r in data["runs"]], [False, False, True, None])
        self.assertEqual(data["runs"][2]["machine_load"]["others_cpu_share"], 0.34)
        self.assertEqual(data["runs"][3]["machine_load"], dict.fromkeys(results.MACHINE_LOAD_KEYS))
        text = summary.markdown(data)
        self.assertIn("- Shared machine: in 1 of 4 runs other processes used more than 10.0% of the machine's CPU "
                      "capacity (t2-vk-m.r1 34.0%; the run list has each one's load average).", text)
        self.assertIn("| 3 | t2-vk-m.r1 | -t 2 -api vk -m | measured | 200 | 5.00 | 99.00 | 34.0% (shared) | 4.50 |", text)
        self.assertIn("| 2 | t2-vk.r1 | -t 2 -api vk | measured | 200 | 5.00 | 80.00 | 10.0% | 1.00 |", text)
        self.assertIn("| 4 | t2-gl.r2 | -t 2 -api gl | measured | 200 | 5.00 | 101.00 | - | - |", text)

    def test_runs_below_ten_frames_and_what_rests_on_them_are_marked(self):
        data = build(rounds_of([(100.0, 80.0, 99.0), (102.0, 81.0, 103.0), (101.0, 80.5, 101.0)]) +
                     [suite_run("t2-vk", 4, document(80.0, frames=3)), suite_run("t2-gl", 4, document(100.0))],
                     repetitions=4)
        self.assertEqual([r["id"] for r in data["runs"] if r["below_min_frames"]], ["t2-vk.r4"])
        self.assertTrue(combination(data, "t2-vk")["mean_ms"]["below_min_frames"])
        self.assertFalse(combination(data, "t2-gl")["mean_ms"]["below_min_frames"])
        ratios = {r["name"]: r for r in data["scenes"][0]["ratios"]}
        self.assertEqual((ratios["VK / GL"]["below_min_frames"], ratios["VK -m / GL"]["below_min_frames"]),
                         (True, False))
        text = summary.markdown(data)
        self.assertIn("- Few frames: 1 measured run measured fewer than 10 frames (t2-vk.r4 3): its mean frame time "
                      "rests on a handful of frames, and every figure resting on it is marked ‡.", text)
        self.assertRegex(text, r"\| 2 terrain \| VK / GL 0\.\d\d \(0\.\d\d–0\.\d\d\) ‡ \|")
        self.assertRegex(text, r"\| Mean frame time, ms \| 100\.75 \(\S+–\S+\) \| 80\.37 \(\S+–\S+\) ‡ \| ")
        self.assertIn("| 10 | t2-vk.r4 | -t 2 -api vk | measured | 3 ‡ | ", text)

    def test_figures_on_few_frames_are_marked(self):
        # (frames of the runs, p99 marked, p99.9 marked)
        for frames, p99, p999 in ((50, True, True), (100, False, True), (999, False, True), (1000, False, False)):
            with self.subTest(frames=frames):
                data = build([suite_run("t2-gl", 1, document(10.0, frames=frames)),
                              suite_run("t2-gl", 2, document(10.4, frames=2000))])
                gl = combination(data, "t2-gl")
                self.assertEqual((gl["p99_ms"]["few_frames"], gl["low_1pct_fps"]["few_frames"]), (p99, p99))
                self.assertEqual((gl["p99_9_ms"]["few_frames"], gl["low_0_1pct_fps"]["few_frames"]), (p999, p999))
                self.assertFalse(gl["mean_ms"]["few_frames"])
                self.assertEqual("| p99, ms | 15.30 (11.92–19.63) † |" in summary.markdown(data), p99)

    def test_identical_runs_and_zero_values_have_no_interval_and_say_so(self):
        data = build([suite_run("t2-gl", 1, document(10.0, api_per_draw_us=0.0)),
                      suite_run("t2-gl", 2, document(10.0, api_per_draw_us=0.5))])
        gl = combination(data, "t2-gl")
        self.assertEqual((gl["mean_ms"]["ci95"], gl["mean_ms"]["no_interval"]), (None, intervals.NO_INTERVAL_SAME))
        self.assertEqual((gl["api_per_draw_us"]["estimate"], gl["api_per_draw_us"]["ci95"]), (0.25, None))
        text = summary.markdown(data)
        self.assertIn("| Mean frame time, ms | 10.00 (runs identical: no interval) |", text)
        self.assertIn("| API time per draw, µs | 0.250 (a run's value is 0: no interval) |", text)

    def test_rounds_and_why_the_suite_stopped(self):
        data = build(rounds_of([(100.0, 80.0, 99.0)] * 4))
        data["rounds"] = {"run": 4, "planned": 3, "added": [{"round": 4, "because": ["2 terrain VK / GL still ±25%"]}],
                          "stop_reason": "budget spent; 2 terrain VK / GL still ±18%", "unsettled": [],
                          "round_s": [100.0, 130.0, 110.0, 100.0], "elapsed_s": 445.0}
        data["settings"].update(adaptive=True, budget_s=600.0)
        text = summary.markdown(data)
        self.assertIn("## Rounds\n\n4 rounds ran (3 planned, 1 added) in 7:25; a whole round took 1:40–2:10; "
                      "budget 10:00.\n\n- Round 4 added: 2 terrain VK / GL still ±25%.\n"
                      "- Stopped: budget spent; 2 terrain VK / GL still ±18%.\n", text)
        # Which scene was widest when each round was added, and whether its round still fitted.
        data["rounds"]["added"] = [
            dict(data["rounds"]["added"][0], widest={"scene": 2, "name": "terrain", "within": 0.25, "fits": True}),
            {"round": 5, "because": ["2 terrain VK / GL still ±21%"],
             "widest": {"scene": 1, "name": "balls", "within": 0.28, "fits": False}}]
        self.assertIsNone(schemas.problem(json.loads(json.dumps(data)), schemas.SUMMARY))
        text = summary.markdown(data)
        self.assertIn("- Round 4 added: 2 terrain VK / GL still ±25%; widest: 2 terrain ±25%.\n"
                      "- Round 5 added: 2 terrain VK / GL still ±21%; widest: 1 balls ±28%, whose round no longer "
                      "fits the budget.\n", text)
        # The machine's CPU and memory work, timed once a round; files from before have neither line.
        self.assertNotIn("The machine's own speed", text)
        data["calibration"] = calibration.record([0.2, 0.21, 0.19, 0.2], [0.1, 0.14, 0.1, 0.11])
        text = summary.markdown(data)
        self.assertIn("median 0.200 s over 4 rounds, from 0.190 to 0.210 s.", text)
        self.assertIn("Its memory (%s, at the same moments): median 0.105 s, from 0.100 to 0.140 s." %
                      calibration.MEMORY_WORK, text)
        data["calibration"] = calibration.record([0.2])
        self.assertNotIn("Its memory", summary.markdown(data))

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
        # The device's time is not needed: the main thread's own figures say what bounds the frames.
        self.assertEqual(combination(data, "t2-gl")["bound_by"], "CPU: API")
        text = summary.markdown(data)
        for word in ("nan", "inf", "NaN"):
            self.assertNotIn(word, text.replace("Infinity", ""))
        self.assertIn("- Failed: t2-vk.r1 (-t 2 -api vk, exit status 1): exit status 1", text)
        self.assertIn("- Interrupted: t2-vk-m.r1 (-t 2 -api vk -m, SIGINT) after 0 measured frames", text)
        self.assertIn("| Mean frame time, ms | 100.00 | failed | interrupted |", text)
        self.assertIn("| 4 | t2-gl.r2 | -t 2 -api gl | not run | - | - | - | - | - |", text)
        with tempfile.TemporaryDirectory() as directory:
            summary.write_json(data, os.path.join(directory, "summary.json"))  # allow_nan=False would raise
            with open(os.path.join(directory, "summary.json"), encoding="utf-8") as file:
                self.assertEqual(json.load(file)["runs"][2]["frames"], 0)

    def test_the_error_of_a_failed_run_comes_from_its_json_or_its_standard_error(self):
        doc = document(50.0, frames=3, completed=False, ended_by="error")
        doc["run"]["error"] = "vk::Queue::submit: ErrorDeviceLost"
        failed = suite_run("t2-vk", 1, doc, status=1)
        crashed = suite_run("t2-gl", 1, None, status=-11)
        crashed.error = ["killed by signal 11"]
        data = build([failed, crashed], repetitions=1)
        self.assertEqual([r["error"] for r in data["runs"]], ["vk::Queue::submit: ErrorDeviceLost",
                                                             "killed by signal 11"])


class BoundBy(unittest.TestCase):
    def test_margins_and_missing_figures(self):
        # (update, api, wait for the device) in ms per frame; the device's own time plays no part
        cases = [((1.0, 100.0, None), "n/a"),
                 ((None, 100.0, 50.0), "n/a"),
                 ((0.0, 0.0, 0.0), "n/a"),
                 ((1.0, 100.0, 2.0), "CPU: API"),
                 ((60.0, 40.0, 1.0), "CPU: update"),
                 ((1.0, 100.0, 5.2), "CPU: API"),
                 ((1.0, 100.0, 5.4), "balanced"),
                 ((1.0, 100.0, 11.1), "balanced"),
                 ((1.0, 100.0, 11.3), "device"),
                 ((1.0, 117.5, 1052.8), "device")]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(summary.bound_by(*arguments), expected)


if __name__ == "__main__":
    unittest.main()


class ChartAxis(unittest.TestCase):
    def test_an_interval_far_beyond_the_runs_is_cut_at_the_axis_and_the_bars_stay_visible(self):
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        # (runs, interval) of each bar; the axis's top expected.
        cases = [
            ([[1000, 1100], [900, 950]], [(500, 2000), (800, 1200)], None),
            ([[1000, 1100], [900, 950]], [(1, 4_000_000), (800, 1200)], summary.INTERVAL_REACH * 1100),
            ([[1000, 1100], [900, 950]], [None, (800, 1200)], None),
        ]
        for runs, cis, top in cases:
            with self.subTest(cis=cis):
                figure, axes = plt.subplots()
                drawn = []
                for x, (values, ci) in enumerate(zip(runs, cis)):
                    estimate = sum(values) / len(values)
                    combination = {"figure": {"estimate": estimate, "ci95": ci, "values": values}}
                    drawn.append(summary.runs_bar(axes, x, combination, "figure", "blue"))
                axes.set_ylim(bottom=0)
                summary.cut_intervals(axes, drawn)
                if top is None:
                    self.assertGreaterEqual(axes.get_ylim()[1], max(ci[1] for ci in cis if ci))
                else:
                    self.assertAlmostEqual(axes.get_ylim()[1], top)
                    self.assertEqual(len(axes.texts), 1)
                plt.close(figure)
