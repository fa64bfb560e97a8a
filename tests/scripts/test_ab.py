"""The A/B sitting: its pairs by round and their intervals, the overall
change, its exit statuses with --fail-above, and the order of its runs."""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
sys.path.insert(0, SCRIPTS)
# A suite's results of the program, whose run files the stand-in program below copies.
EXAMPLE = os.path.normpath(os.path.join(SCRIPTS, "..", "tests", "e2e", "data", "results-repeat3"))
from apiduel import ab  # noqa: E402
from apiduel import intervals  # noqa: E402
from apiduel import report  # noqa: E402
from apiduel import results  # noqa: E402
from apiduel import schemas  # noqa: E402
from apiduel import suite  # noqa: E402
from apiduel.listing import Combination  # noqa: E402

TESTS = [Combination(2, "gl", False, "terrain"), Combination(2, "vk", False, "terrain")]


def document(mean, device="llvmpipe"):
    return {"run": {"completed": True, "ended_by": "time limit"}, "test": {"api": "gl"},
            "device": {"renderer": device, "version": "4.5", "uuid": None},
            "measured": {"frames": 50, "elapsed_s": 2.0, "mean_ms": mean}}


def interrupted(mean, by="SIGTERM"):
    """A run cut short: its files cover the frames so far."""
    return dict(document(mean), run={"completed": False, "ended_by": by})


def sitting(series, device_b="llvmpipe", fail_above=None, adaptive=False, lost=None):
    """The summary of rounds whose A and B mean frame times per combination
    are series[combination] = [(a, b)...]; lost: {(variant, combination,
    round): (exit status, document)} for runs that did not measure."""
    runs = []
    rounds = len(next(iter(series.values())))
    for repetition in range(1, rounds + 1):
        for test in TESTS:
            a, b = series[test.id][repetition - 1]
            for variant, run in (("A", (0, document(a))), ("B", (0, document(b, device_b)))):
                run = (lost or {}).get((variant, test.id, repetition), run)
                runs.append(results.RunResult(ab.Unit(variant, test), repetition, *run))
    settings = {"planned_rounds": rounds, "adaptive": adaptive, "budget_s": None, "time_limit_s": 2.0,
                "frame_limit": None, "min_frames": 10, "seed": 1, "window": None, "stopped_by": 0,
                "fail_above": fail_above, "names": {"A": "old", "B": "new"},
                "environments": {"A": {}, "B": {"GALLIUM_DRIVER": "llvmpipe"}}, "builds": {"A": "/b", "B": "/b"}}
    data = ab.build(TESTS, suite.with_positions(runs), settings)
    ready = ab.json_ready(data)
    assert schemas.problem(ready, schemas.SUMMARY) is None, schemas.problem(ready, schemas.SUMMARY)
    return data


NOISE = [1.00, 1.01, 0.99, 1.005, 0.995]


def pairs(a, factor, noise_a=NOISE, noise_b=NOISE[::-1]):
    return [(a * x, a * factor * y) for x, y in zip(noise_a, noise_b)]


class Pairing(unittest.TestCase):
    def test_changes_from_the_rounds_pairs_on_tables_of_runs(self):
        # (B / A per combination, noise, expected verdict of the GL row, of the overall row)
        cases = [("a firm change", {"t2-gl": pairs(100, 0.8), "t2-vk": pairs(50, 0.8)}, "faster", "faster"),
                 ("none", {"t2-gl": pairs(100, 1.0), "t2-vk": pairs(50, 1.0)}, "no change", "no change"),
                 ("a noisy pair", {"t2-gl": pairs(100, 1.1, [1, 1.3, 0.8, 1.2, 0.9], [0.8, 1.0, 1.3, 0.9, 1.1]),
                                   "t2-vk": pairs(50, 1.0)}, "no clear difference", "no clear difference")]
        for name, series, gl_verdict, overall_verdict in cases:
            with self.subTest(name):
                data = sitting(series)
                gl = data["scenes"][0]["ratios"][0]
                self.assertEqual(gl["combination"], "t2-gl")
                self.assertEqual(gl["pairs"], 5)
                self.assertEqual(gl["verdict"], gl_verdict)
                self.assertEqual(data["overall"]["verdict"], overall_verdict)
                self.assertEqual(data["overall"]["rounds"], [1, 2, 3, 4, 5])
        firm = sitting({"t2-gl": pairs(100, 0.8), "t2-vk": pairs(50, 0.8)})
        self.assertAlmostEqual(firm["scenes"][0]["ratios"][0]["ratio"], 0.8, places=3)
        self.assertAlmostEqual(firm["overall"]["ratio"], 0.8, places=3)
        # Bonferroni over two combinations and the overall change.
        self.assertAlmostEqual(firm["settings"]["confidence_each"], 1 - 0.05 / 3)

    def test_a_round_changes_both_alike_and_the_pairs_take_it_out(self):
        # The machine is 30% slower in round 2 for A and B alike: pairs by round see no change at all.
        drift = [1.0, 1.3, 1.0, 1.1, 0.95]
        series = {"t2-gl": [(100 * d, 90 * d * y) for d, y in zip(drift, NOISE)],
                  "t2-vk": [(50 * d, 45 * d * y) for d, y in zip(drift, NOISE)]}
        data = sitting(series)
        for change in data["scenes"][0]["ratios"] + [data["overall"]]:
            self.assertEqual(change["verdict"], "faster")
            self.assertLess(change["within"], 0.05)

    def test_different_devices_give_no_verdict(self):
        data = sitting({"t2-gl": pairs(100, 0.8), "t2-vk": pairs(50, 0.8)}, device_b="another GPU",
                       fail_above=10)
        self.assertIs(data["devices"]["same"], False)
        self.assertEqual(data["scenes"][0]["ratios"][0]["verdict"], "no verdict: A and B ran on different devices")
        self.assertEqual(data["fail_above"]["status"], intervals.FAIL_ABOVE_CANNOT_TELL)
        self.assertIn("OpenGL renderer and version", [d["setting"] for d in data["differences"]])
        self.assertIn("| no verdict: A and B ran on different devices |", ab.markdown(data))


class LostPairs(unittest.TestCase):
    def test_a_pair_that_lost_a_run_is_named_in_the_summary_and_the_report(self):
        series = {"t2-gl": pairs(100, 0.8), "t2-vk": pairs(50, 0.8)}
        # (runs lost, the pairs named, the GL change's pairs)
        cases = [({}, [], 5),
                 ({("B", "t2-gl", 2): (143, interrupted(80))}, ["t2-gl round 2 (A measured, B interrupted)"], 4),
                 ({("A", "t2-gl", 4): (0, interrupted(100, "window closed")),
                   ("A", "t2-vk", 1): (1, {"run": {"completed": False, "ended_by": "error", "error": "lost device"}})},
                  ["t2-gl round 4 (A interrupted, B measured)", "t2-vk round 1 (A failed, B measured)"], 4)]
        for lost, named, gl_pairs in cases:
            with self.subTest(named=named):
                data = sitting(series, lost=lost)
                self.assertEqual([p["text"] for p in data["lost_pairs"]], named)
                self.assertEqual(data["scenes"][0]["ratios"][0]["pairs"], gl_pairs)
                text = ab.markdown(data)
                words = report.lost_words(ab.json_ready(data))
                if named:
                    self.assertIn("**Lost pairs**: %s." % "; ".join(named), text)
                    self.assertIn("Lost pairs (the changes rest on fewer pairs than planned): %s." % "; ".join(
                        named), words)
                else:
                    self.assertNotIn("Lost pairs", text)
                    self.assertEqual(words, [])


# A stand-in for the program: lists one combination and "measures" at once,
# except the run whose files are FAKE_HOLD, which waits until a SIGTERM from
# outside ends it and then writes what an interrupted run writes.
FAKE_PROGRAM = r"""#!/usr/bin/python3
import json, os, shutil, signal, sys, time
arguments = sys.argv[1:]
if arguments == ["-list"]:
    print("-t 2 -api gl      terrain         [GL] TerrainSceneTest")
    sys.exit(0)
base = arguments[arguments.index("-json") + 1][:-len(".json")]
variant = os.path.basename(os.path.dirname(base))
repetition = int(base.rsplit(".r", 1)[1])
mean = (10.0 + 0.3 * repetition) * (1.0 + (0.01 * (repetition % 3) if variant == "B" else 0.0))

def write(completed, ended_by):
    example = os.path.join(os.environ["FAKE_EXAMPLE"], "t2-gl.r1")
    shutil.copy(example + ".csv", base + ".csv")
    with open(example + ".json") as file:
        document = json.load(file)
    document["run"].update(completed=completed, ended_by=ended_by)
    document["measured"]["mean_ms"] = mean
    with open(base + ".json", "w") as out:
        json.dump(document, out)

if base.endswith(os.environ.get("FAKE_HOLD", "-")):
    def stopped(number, frame):
        write(False, "SIGTERM")
        sys.exit(128 + number)
    signal.signal(signal.SIGTERM, stopped)
    with open(os.environ["FAKE_PIDFILE"] + ".partial", "w") as pid:
        pid.write(str(os.getpid()))
    os.replace(os.environ["FAKE_PIDFILE"] + ".partial", os.environ["FAKE_PIDFILE"])
    while True:
        time.sleep(0.05)
write(True, "time limit")
"""


class LostRunEndToEnd(unittest.TestCase):
    def test_a_run_ended_from_outside_is_named_and_the_sitting_exits_with_4(self):
        with tempfile.TemporaryDirectory() as directory:
            build = os.path.join(directory, "build")
            os.makedirs(build)
            program = os.path.join(build, "apiduel")
            with open(program, "w") as file:
                file.write(FAKE_PROGRAM)
            os.chmod(program, 0o755)
            pidfile = os.path.join(directory, "held.pid")
            env = dict(os.environ, FAKE_HOLD="B/t2-gl.r2", FAKE_PIDFILE=pidfile, FAKE_EXAMPLE=EXAMPLE,
                       PYTHONDONTWRITEBYTECODE="1")
            sitting = subprocess.Popen([sys.executable, os.path.join(SCRIPTS, "ab.py"), "--build", build, "-only",
                                        "t2-gl", "-repeat", "3", "-no-history", "--results", directory],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
            # The held run is one the sitting started; a SIGTERM sent to it alone, as a user's kill would.
            deadline = time.monotonic() + 60
            while not os.path.exists(pidfile) and sitting.poll() is None and time.monotonic() < deadline:
                time.sleep(0.05)
            with open(pidfile) as file:
                os.kill(int(file.read()), signal.SIGTERM)
            out, err = sitting.communicate(timeout=120)
            self.assertEqual(sitting.returncode, 4, err)
            folder = next(os.path.join(directory, name) for name in os.listdir(directory) if name.endswith("-ab"))
            with open(os.path.join(folder, "summary.json")) as file:
                data = json.load(file)
            self.assertEqual(data["lost_pairs"], [{"combination": "t2-gl", "round": 2, "a": "measured",
                                                   "b": "interrupted",
                                                   "text": "t2-gl round 2 (A measured, B interrupted)"}])
            self.assertEqual(data["scenes"][0]["ratios"][0]["pairs"], 2)
            self.assertIn("**Lost pairs**: t2-gl round 2 (A measured, B interrupted).", out)
            with open(os.path.join(folder, "report.html"), encoding="utf-8") as file:
                self.assertIn("Lost pairs (the changes rest on fewer pairs than planned): t2-gl round 2 "
                              "(A measured, B interrupted).", file.read())


class FailAbove(unittest.TestCase):
    def test_three_statuses(self):
        cases = [("slower beyond 10%", {"t2-gl": pairs(100, 1.3), "t2-vk": pairs(50, 1.0)}, 1,
                  ["t2-gl", "overall"]),
                 ("every interval excludes it", {"t2-gl": pairs(100, 1.0), "t2-vk": pairs(50, 1.02)}, 0, []),
                 ("cannot tell", {"t2-gl": pairs(100, 1.1, [1, 1.3, 0.8, 1.2, 0.9], [0.8, 1.0, 1.3, 0.9, 1.1]),
                                  "t2-vk": pairs(50, 1.0)}, 3, ["t2-gl", "overall"])]
        for name, series, status, names in cases:
            with self.subTest(name):
                data = sitting(series, fail_above=10)
                self.assertEqual((data["fail_above"]["status"], data["fail_above"]["combinations"]), (status, names))
                self.assertIn("--fail-above 10: **", ab.markdown(data))


class Order(unittest.TestCase):
    def test_each_round_interleaves_a_and_b_in_a_balanced_order(self):
        units = ab.units(TESTS)
        rows = [[u.id for u in suite.scene_round(units, 2, r)] for r in range(1, 5)]
        self.assertEqual(rows[0], ["A/t2-gl", "B/t2-gl", "B/t2-vk", "A/t2-vk"])
        for place in range(4):
            self.assertEqual(len({row[place] for row in rows}), 4, rows)

    def test_options(self):
        options, _ = ab.parse_options(["--build", "/b", "-b-env", "GALLIUM_NOOP=1", "-b-env", "X=a=b",
                                       "-a-build", "/old", "-b-name", "noop", "-only", "t1-gl"])
        self.assertEqual(options.environments, {"A": {}, "B": {"GALLIUM_NOOP": "1", "X": "a=b"}})
        self.assertEqual(options.builds, {"A": "/old", "B": "/b"})
        self.assertEqual(options.names, {"A": "A", "B": "noop"})
        for wrong in (["-a-env", "NOVALUE"], ["-a-env", "=1"], ["-a-name", "B"], ["--fail-above", "-1"],
                      ["-seed", "-1"], ["-time", "0.5"]):
            with self.subTest(wrong=wrong), self.assertRaises(SystemExit) as stop:
                with open(os.devnull, "w") as quiet:
                    old, sys.stderr = sys.stderr, quiet
                    try:
                        ab.parse_options(["--build", "/b"] + wrong)
                    finally:
                        sys.stderr = old
            self.assertEqual(stop.exception.code, 2)


if __name__ == "__main__":
    unittest.main()
