"""The suite's order of runs, its rule for when to stop adding rounds, what
ends each run, and its one rule for how a run ended."""
import contextlib
import datetime
import io
import itertools
import os
import sys
import tempfile
import unittest
from unittest import mock
from collections import Counter
from types import SimpleNamespace

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from apiduel import results  # noqa: E402
from apiduel.listing import Combination  # noqa: E402
from apiduel import ramp  # noqa: E402
from apiduel import suite  # noqa: E402
from apiduel import summary  # noqa: E402

# The program's table: four balls combinations, three of the terrain, three of the shadows.
TABLE = [(1, "gl", False), (1, "gl", True), (1, "vk", False), (1, "vk", True), (2, "gl", False), (2, "vk", False),
         (2, "vk", True), (3, "gl", False), (3, "vk", False), (3, "vk", True)]
TESTS = [Combination(n, a, m, {1: "balls", 2: "terrain", 3: "shadow mapping"}[n]) for n, a, m in TABLE]


class BalancedOrder(unittest.TestCase):
    def test_over_its_rows_every_combination_takes_every_place_and_follows_every_other_equally_often(self):
        for count in range(1, 7):
            with self.subTest(count=count):
                rows = suite.williams_rows(count)
                self.assertEqual(len(rows), count if count % 2 == 0 or count == 1 else 2 * count)
                for row in rows:
                    self.assertEqual(sorted(row), list(range(count)))
                places = Counter((place, item) for row in rows for place, item in enumerate(row))
                self.assertEqual(set(places.values()), {len(rows) // count})
                self.assertEqual(len(places), count * count)
                follows = Counter(pair for row in rows for pair in zip(row, row[1:]))
                self.assertEqual(len(follows), count * (count - 1))
                self.assertLessEqual(len(set(follows.values())), 1, follows)

    def test_rounds_go_scene_by_scene_and_continue_the_rows_in_added_rounds(self):
        def ids(repetition):
            return [t.id for t in suite.round_order(TESTS, repetition)]

        self.assertEqual(ids(1), ["t1-gl", "t1-gl-m", "t1-vk-m", "t1-vk", "t2-gl", "t2-vk", "t2-vk-m",
                                  "t3-gl", "t3-vk", "t3-vk-m"])
        self.assertEqual(ids(2), ["t1-gl-m", "t1-vk", "t1-gl", "t1-vk-m", "t2-vk", "t2-vk-m", "t2-gl",
                                  "t3-vk", "t3-vk-m", "t3-gl"])
        # The balls' design has 4 rows, the terrain's 6: round 5 starts the balls' rows again, round 7 the
        # terrain's, round 13 both.
        self.assertEqual(ids(5)[:4], ids(1)[:4])
        self.assertNotEqual(ids(5)[4:7], ids(1)[4:7])
        self.assertEqual(ids(7)[4:], ids(1)[4:])
        self.assertEqual(ids(13), ids(1))
        # Five rounds (3 planned, 2 added) no longer put one balls combination first twice out of four.
        firsts = Counter(ids(r)[0] for r in range(1, 5))
        self.assertEqual(set(firsts.values()), {1})
        order = suite.interleaved_order(TESTS, 3)
        self.assertEqual([(r, t.id) for r, t in order][:10], [(1, name) for name in ids(1)])
        self.assertEqual(len(order), 30)


def document(mean, frames=20):
    return {"run": {"completed": True, "ended_by": "time limit"},
            "measured": {"frames": frames, "elapsed_s": 4.0, "mean_ms": mean}}


TERRAIN = [t for t in TESTS if t.number == 2]


def simulate(series, planned=3, budget_s=600.0, round_s=100.0, failed_round=None):
    """Runs the stopping rule on scripted mean frame times per terrain
    combination and round, each round lasting round_s: the rounds the suite
    would run and its last decision."""
    runs, lengths = [], []
    for repetition in itertools.count(1):
        for test in TERRAIN:
            values = series[test.id]
            failed = failed_round == repetition and test.api == "vk"
            runs.append(results.RunResult(test, repetition, 1 if failed else 0,
                                          None if failed else document(values[repetition - 1])))
        lengths.append(round_s)
        if repetition < planned:
            continue
        data = summary.build(TERRAIN, suite.with_positions(list(runs)),
                             {"planned_rounds": planned, "time_limit_s": 4.0, "adaptive": budget_s is not None})
        decision = suite.decide(data, planned, budget_s, {2: (round_s, round_s)}, sum(lengths))
        if not decision["more"]:
            return repetition, decision


def ratios(gl, *factors):
    """VK and VK -m series whose per-round ratio to GL's is the given factor."""
    return {"t2-gl": gl, "t2-vk": [g * f for g, f in zip(gl, factors[0])],
            "t2-vk-m": [g * f for g, f in zip(gl, factors[1])]}


GL = [100.0, 103.0, 97.0, 101.0, 99.0, 102.0, 98.0, 100.5, 99.5, 101.5]


class StoppingRule(unittest.TestCase):
    def test_firm_after_the_planned_rounds_stops_there(self):
        rounds, decision = simulate(ratios(GL, [0.80, 0.81, 0.79] * 4, [1.00, 1.01, 0.99] * 4))
        self.assertEqual((rounds, decision["reason"]), (3, "every ratio within ±10%"))

    def test_noisy_rounds_are_added_until_every_ratio_is_firm(self):
        # VK's frames take 80% of OpenGL's, give or take up to 10% a round: the interval narrows round by round.
        noise = [-1, 1, 0.2, -0.6, 0.6, 1, -1, 0.3, -0.3, 0, 0.5, -0.5]
        series = ratios(GL + GL[:2], [0.8 * (1 + 0.1 * x) for x in noise], [1 + 0.01 * x for x in noise])
        rounds, decision = simulate(series, budget_s=1200.0)
        self.assertEqual((rounds, decision["reason"]), (8, "every ratio within ±10%"))
        # One round fewer was not yet firm: the rule added as many as were needed.
        self.assertEqual(simulate(series, budget_s=700.0)[1]["unsettled"], ["2 terrain VK / GL still ±11%"])

    def test_never_firm_stops_between_rounds_when_the_next_would_overrun_the_budget(self):
        never = [0.6, 1.2] * 5
        # 100 s rounds: after 6 rounds (600 s) a seventh would end at 700 s, beyond the budget of 650 s.
        rounds, decision = simulate(ratios(GL, never, never), budget_s=650.0)
        self.assertEqual(rounds, 6)
        self.assertRegex(decision["reason"], r"^budget spent; 2 terrain VK / GL still ±\d+%, "
                                             r"2 terrain VK -m / GL still ±\d+%$")
        self.assertEqual(len(decision["unsettled"]), 2)
        # The planned rounds run whatever the budget.
        self.assertEqual(simulate(ratios(GL, never, never), planned=3, budget_s=1.0)[0], 3)

    def test_an_outlying_run_is_no_reason_to_go_on(self):
        gl = [100.0, 101.0, 99.0, 100.5, 130.0, 100.0, 99.5, 100.2, 100.1, 99.9]
        rounds, decision = simulate(ratios(gl, [0.8] * 10, [1.0, 1.01, 0.99] * 4), planned=5, budget_s=700.0)
        self.assertEqual((rounds, decision["reason"]), (5, "every ratio within ±10%"))

    def test_fewer_than_three_rounds_are_never_firm(self):
        rounds, decision = simulate(ratios(GL, [0.8] * 10, [1.0] * 10), planned=2, budget_s=150.0)
        self.assertEqual(rounds, 2)
        self.assertEqual(decision["reason"], "budget spent; 2 terrain VK / GL has 2 rounds of the 3 a verdict needs, "
                                             "2 terrain VK -m / GL has 2 rounds of the 3 a verdict needs")

    def test_a_fixed_count_and_a_failed_run_add_no_round(self):
        never = [0.6, 1.2] * 5
        self.assertEqual(simulate(ratios(GL, never, never), planned=4, budget_s=None),
                         (4, {"more": False, "scene": None, "reason": "the 4 rounds asked for (-repeat 4)",
                              "unsettled": ["2 terrain VK / GL still ±89%", "2 terrain VK -m / GL still ±89%"],
                              "widest": None}))
        rounds, decision = simulate(ratios(GL, never, never), failed_round=2)
        self.assertEqual((rounds, decision["reason"]), (3, "a run failed, so no round was added"))


class Outcome(unittest.TestCase):
    def test_one_rule(self):
        def document(completed, ended_by, frames=5):
            return {"run": {"completed": completed, "ended_by": ended_by}, "measured": {"frames": frames}}

        # (document, exit status or None when only the files are known, outcome)
        cases = [(document(True, "time limit"), 0, "measured"),
                 (document(True, "time limit"), None, "measured"),
                 (document(True, "time limit"), 1, "failed"),          # e.g. failed in tear-down
                 (document(True, "time limit", 0), 0, "failed"),       # completed without a measured frame
                 (document(True, "time limit", None), None, "failed"),
                 (document(False, "SIGINT"), 130, "interrupted"),
                 (document(False, "SIGTERM"), 143, "interrupted"),
                 (document(False, "window closed"), 0, "interrupted"),
                 (document(False, "window closed", 0), 0, "interrupted"),  # closed right after the warm-up
                 (document(False, "SIGINT"), None, "interrupted"),
                 (document(False, "error"), 1, "failed"),
                 (document(False, "error"), None, "failed"),
                 (document(False, "SIGINT"), -2, "failed"),             # died by a second signal
                 (None, 0, "failed"),
                 (None, 130, "failed"),
                 ("not a document", None, "failed")]
        for doc, status, expected in cases:
            with self.subTest(document=doc, status=status):
                self.assertEqual(results.outcome(doc, status), expected)


class ExitStatus(unittest.TestCase):
    """The suite's, the ramp's and ab's status after the runs (suite.finish
    and the history's record), one table: a lost run and an output not
    written each have their own, and a signal wins over both."""

    def finished(self, outcomes, chart_fails=False, report_fails=False, stopped_by=0, recorded=True):
        data = {"kind": "suite summary", "runs": [{"id": "t2-gl.r%d" % k, "outcome": outcome}
                                                   for k, outcome in enumerate(outcomes, start=1)]}

        def chart(path):
            if chart_fails:
                raise RuntimeError("no chart")

        def report(*_):
            if report_fails:
                raise OSError("no room")

        options = SimpleNamespace(results=None)
        with tempfile.TemporaryDirectory() as outdir, mock.patch.object(suite.report, "write_for_summary", report), \
                mock.patch.object(suite.history, "after_sitting", return_value=recorded) as after, \
                contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
            finished = suite.finish(data, "text\n", chart, outdir, stopped_by)
            recorded_status = suite.record_finished(outdir, options, stopped_by)
            self.assertTrue(os.path.exists(os.path.join(outdir, "summary.md")))
        self.assertEqual(after.called, not stopped_by)
        return suite.status.combine(finished, recorded_status)

    def test_one_table(self):
        # (outcomes of the runs, chart fails, report fails, stopped by, history recorded, status)
        cases = [(["measured", "measured"], False, False, 0, True, 0),
                 (["measured", "measured"], False, False, 0, None, 0),      # -no-history
                 (["measured", "failed"], False, False, 0, True, 4),
                 (["interrupted", "measured"], False, False, 0, True, 4),   # a window closed: a run lost
                 (["measured", "measured"], True, False, 0, True, 5),
                 (["measured", "measured"], False, True, 0, True, 5),
                 (["measured", "measured"], False, False, 0, False, 5),     # the history not updated
                 (["failed", "measured"], True, True, 0, False, 4),
                 (["interrupted", "not run"], False, False, 15, True, 143),
                 (["interrupted", "not run"], True, False, 2, True, 130)]
        for outcomes, chart_fails, report_fails, stopped_by, recorded, expected in cases:
            with self.subTest(outcomes=outcomes, chart=chart_fails, report=report_fails, signal=stopped_by,
                              recorded=recorded):
                self.assertEqual(self.finished(outcomes, chart_fails, report_fails, stopped_by, recorded), expected)


class ResultsRoot(unittest.TestCase):
    def test_results_go_to_the_top_of_the_source_tree(self):
        top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        self.assertEqual(suite.RESULTS_ROOT, os.path.join(top, "results"))


class ProgressLine(unittest.TestCase):
    def test_redrawn_only_when_its_text_changes(self):
        # A terminal's line: every redraw during a measured run wakes the
        # terminal, so the 5 looks a second draw only once a second.
        progress = suite.Progress(TESTS, SimpleNamespace(planned=3, budget_s=None), 2.0)
        progress.interactive = True
        with contextlib.redirect_stderr(io.StringIO()) as err:
            for elapsed in (0.0, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.4, 1.6, 1.8, 2.0):
                progress.show("[1/10] round 1/3: t1-gl", [], TESTS[0], elapsed, 1)
            progress.end("[1/10] round 1/3: t1-gl", "ok")
            progress.show("[2/10] round 1/3: t1-gl-m", [], TESTS[1], 0.0, 1)
        drawn = [part for part in err.getvalue().split("\r\033[K") if part]
        # The run's guess (2 s measured, the warm-up and a start-up guess), counted down in whole seconds.
        self.assertEqual([part.split("(")[1] for part in drawn[:3]],
                         ["about 0:06 left)", "about 0:05 left)", "about 0:04 left)"])
        self.assertEqual(drawn[3:], ["[1/10] round 1/3: t1-gl  ok\n", "[2/10] round 1/3: t1-gl-m  (about 0:06 left)"])


class Limits(unittest.TestCase):
    """What ends each run of the suite: the default time, -time, -frames, or both."""

    def test_time_frames_or_both(self):
        cases = [((None, None), ["-time", "2", "-min-frames", "10"]),
                 (("10", None), ["-time", "10", "-min-frames", "10"]),
                 ((None, 50), ["-frames", "50"]),
                 (("10", 50), ["-time", "10", "-min-frames", "10", "-frames", "50"])]
        for (time, frames), expected in cases:
            with self.subTest(time=time, frames=frames):
                self.assertEqual(suite.limit_arguments(SimpleNamespace(time=time, frames=frames, min_frames=10)),
                                 expected)


class Options(unittest.TestCase):
    """What the suite and the ramp refuse before the first run, with status 2
    and one line naming the option; and what they pass on."""

    def parse(self, module, arguments):
        error = io.StringIO()
        with mock.patch.object(sys, "argv", [module.__name__, "--build", "b"] + arguments), \
                contextlib.redirect_stderr(error):
            try:
                module.parse_options()
            except SystemExit as stop:
                return stop.code, error.getvalue().splitlines()[-1]
        return 0, None

    def test_refused_before_any_run(self):
        # (script, arguments, the message's end)
        cases = [(suite, ["-seed", "-1"], "-seed takes a whole number from 0 to 4294967295"),
                 (suite, ["-seed", "4294967296"], "-seed takes a whole number from 0 to 4294967295"),
                 (suite, ["-time", "0.5"], "-time takes at least 1 second in the suite: below that a run has no "
                                           "warm-up, and its first frames would be measured"),
                 (suite, ["-time", "2x"], "-time takes a number of seconds"),
                 (suite, ["-budget", "0"], "-budget takes a number of minutes above 0"),
                 (suite, ["-budget", "nan"], "-budget takes a number of minutes above 0"),
                 (suite, ["-budget", "inf"], "-budget takes a number of minutes above 0"),
                 (suite, ["-watchdog", "0"], "-watchdog takes a number of seconds above 0"),
                 (suite, ["-only", ""], "-only names no combination: give them, e.g. -only t2-gl,t2-vk, or leave "
                                        "-only out for all"),
                 (suite, ["-size", "800"], "-size takes WIDTHxHEIGHT in pixels, e.g. 1280x960"),
                 (suite, ["-size", "800x600", "-fullscreen"], "-size and -fullscreen exclude each other"),
                 (ramp, ["-seed", "4294967296"], "-seed takes a whole number from 0 to 4294967295"),
                 (ramp, ["-size", "big"], "-size takes WIDTHxHEIGHT in pixels, e.g. 1280x960"),
                 (ramp, ["-size", "800x600", "-fullscreen"], "-size and -fullscreen exclude each other"),
                 (ramp, ["-watchdog", "-1"], "-watchdog takes a number of seconds above 0"),
                 (suite, ["-machine", ""], "-machine takes a name (without it, the host name)"),
                 (suite, ["-history", "history.sqlite"],
                  "-history: history.sqlite: not a store apiduel keeps (sqlite:/// or postgresql://)"),
                 (ramp, ["-machine", " "], "-machine takes a name (without it, the host name)"),
                 (ramp, ["-history", "mysql://lab/h"],
                  "-history: mysql://lab/h: not a store apiduel keeps (sqlite:/// or postgresql://)")]
        for module, arguments, message in cases:
            with self.subTest(script=module.__name__, arguments=arguments):
                status, said = self.parse(module, arguments)
                self.assertEqual(status, 2)
                self.assertTrue(said.endswith("error: " + message), said)
        for module, arguments in ((suite, ["-seed", "4294967295", "-time", "1", "-present", "mailbox"]),
                                  (ramp, ["-seed", "0", "-size", "640x480", "-present", "fifo", "-device", "1"])):
            with self.subTest(script=module.__name__, arguments=arguments):
                self.assertEqual(self.parse(module, arguments), (0, None))

    def test_the_ramp_passes_the_window_options_and_mailbox_goes_to_vulkan_alone(self):
        options = SimpleNamespace(seed=3, ramp_fps=None, size="640x480", fullscreen=False, present="mailbox",
                                  device="1")
        self.assertEqual(ramp.ramp_arguments(options, "gl"), ["-ramp", "-seed", "3", "-size", "640x480"])
        self.assertEqual(ramp.ramp_arguments(options, "vk"), ["-ramp", "-seed", "3", "-size", "640x480",
                                                              "-present", "mailbox", "-device", "1"])

    def test_two_suites_started_in_the_same_second_get_two_folders(self):
        moment = datetime.datetime(2026, 12, 17, 22, 0, 0)
        with tempfile.TemporaryDirectory() as root:
            with mock.patch.object(suite.datetime, "datetime") as clock:
                clock.now.return_value = moment
                made = [suite.results_directory(root) for _ in range(3)]
            self.assertEqual([os.path.basename(d) for d in made],
                             ["2026-12-17_22-00-00", "2026-12-17_22-00-00-2", "2026-12-17_22-00-00-3"])


if __name__ == "__main__":
    unittest.main()
