"""The suite's choice of the scene that gets the next round, and whether the
intervals it reports keep their 95% once it stops on a firm answer:
simulated over a table of spreads with a fixed seed, one ratio alone (what
-only t2-gl,t2-vk gives) and the whole suite of three scenes; the widest
interval left by the widest-first choice against the per-second one on
this machine's scenes; and the A/B sitting's family of intervals under its
own stopping rule."""
import math
import os
import sys
import unittest
import unittest.mock

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from scipy import special  # noqa: E402

from apiduel import ab  # noqa: E402
from apiduel import intervals  # noqa: E402
from apiduel import suite  # noqa: E402
from apiduel import summary  # noqa: E402


def ratio(within, pairs=5, next_round=None):
    """A ratio as the summary gives it, reaching `within` now and `next_round` after one more round."""
    return {"scene": "s", "name": "VK / GL", "pairs": pairs, "within": within, "no_interval": None,
            "within_next_round": within * 0.9 if next_round is None and within is not None else next_round}


def data(*scenes):
    return {"scenes": [{"test": number, "scene": "s%d" % number, "ratios": ratios}
                       for number, ratios in scenes], "runs": []}


class SceneChoice(unittest.TestCase):
    def test_the_widest_scene_whose_round_fits_goes_next(self):
        balls_firm = (1, [ratio(0.06)])
        # (scenes, {scene: (mean, longest) seconds of its rounds}, seconds spent, budget, scene chosen or None,
        #  the widest scene then and whether its round fits)
        cases = [
            # Terrain is wider than the balls.
            ((1, [ratio(0.14, next_round=0.13)]), (2, [ratio(0.20, next_round=0.17)]), (3, [ratio(0.05)]),
             {1: (100, 100), 2: (15, 15), 3: (15, 15)}, 400, 600, 2, (2, True)),
            # The balls are widest: their round goes next though terrain's 15 s round would narrow more per
            # second (15% -> 12% against 28% -> 24% in 100 s), which once gave terrain every added round.
            ((1, [ratio(0.28, next_round=0.24)]), (2, [ratio(0.15, next_round=0.12)]), (3, [ratio(0.11)]),
             {1: (100, 100), 2: (15, 15), 3: (15, 15)}, 400, 600, 1, (1, True)),
            # The widest ratio of a scene counts.
            ((1, [ratio(0.05), ratio(0.30, next_round=0.20)]), (2, [ratio(0.12, next_round=0.119)]), (3, []),
             {1: (100, 100), 2: (15, 15), 3: (15, 15)}, 400, 600, 1, (1, True)),
            # A round that would overrun the budget is not started; a cheaper unsettled scene is.
            ((1, [ratio(0.40, next_round=0.20)]), (2, [ratio(0.12, next_round=0.119)]), balls_firm,
             {1: (100, 120), 2: (15, 15)}, 500, 600, 2, (1, False)),
            # A ratio without an interval or without three rounds comes first.
            ((1, [ratio(0.40, next_round=0.20)]), (2, [ratio(None, pairs=2, next_round=None)]),
             {1: (100, 100), 2: (15, 15)}, 400, 600, 2, (2, True)),
            # Equally wide: the first scene.
            ((1, [ratio(0.2, next_round=0.1)]), (2, [ratio(0.2, next_round=0.1)]),
             {1: (10, 10), 2: (10, 10)}, 0, 600, 1, (1, True)),
            # Firm everywhere, or nothing fits: no round.
            (balls_firm, (2, [ratio(0.09)]), {1: (100, 100), 2: (15, 15)}, 0, 600, None, None),
            ((1, [ratio(0.2)]), (2, [ratio(0.2)]), {1: (100, 100), 2: (15, 15)}, 590, 600, None, (1, False)),
        ]
        for *scenes, costs, spent, budget, chosen, widest in cases:
            with self.subTest(scenes=scenes):
                decision = suite.decide(data(*scenes), 3, budget, costs, spent)
                self.assertEqual(decision["scene"], chosen, decision)
                self.assertEqual(decision["more"], chosen is not None)
                self.assertEqual(widest, decision["widest"] and (decision["widest"]["scene"],
                                                                 decision["widest"]["fits"]))

    def test_the_rounds_of_one_scene_go_on_in_its_balanced_order(self):
        tests = [suite.listing.Combination(2, api, mt, "terrain") for api, mt in (("gl", False), ("vk", False),
                                                                                 ("vk", True))]
        rows = [[t.id for t in suite.scene_round(tests, 2, r)] for r in range(1, 7)]
        self.assertEqual(sorted(map(tuple, rows)), sorted(map(tuple, [[tests[i].id for i in row]
                                                                      for row in suite.williams_rows(3)])))


TARGET = math.log(1 + summary.FIRM_WITHIN)
SPREADS = [0.005, 0.02, 0.04, 0.06, 0.08, 0.12, 0.2]


def cover(estimate):
    return estimate.low <= 1 <= estimate.high


def single_ratio(rng, spread, t_level, max_rounds=30, planned=3):
    """One ratio whose rounds' logarithms spread by `spread`, rounds added
    while it is not firm: whether its final interval covers the true ratio 1,
    and how many rounds it took."""
    logs = rng.normal(0.0, spread, max_rounds)
    for rounds in range(planned, max_rounds + 1):
        estimate = intervals.paired_ratio([(1.0, math.exp(v)) for v in logs[:rounds]], t_level)
        fields = summary.ratio_fields(estimate, t_level)
        if not summary.scene_unsettled({"ratios": [dict(fields, scene="2 terrain", name="VK / GL")]}):
            break
    return cover(estimate), rounds


# The default suite's scenes: their combinations and the seconds a round of each takes here.
SCENES = {1: (("gl", "gl-m", "vk", "vk-m"), 100.0), 2: (("gl", "vk", "vk-m"), 15.0), 3: (("gl", "vk", "vk-m"), 15.0)}


def whole_suite(rng, spread, budget_s=600.0, planned=3, runs=None):
    """The three scenes, every combination's runs spreading by `spread`
    around the same true time, rounds added by decide() within the budget:
    whether each ratio's final interval covers 1. runs, a dict, receives the
    runs' values: {"<scene>-<combination>": {round: value}}."""
    logs = {n: {c: [] for c in combos} for n, (combos, _) in SCENES.items()}

    def one_round(number):
        for combination in logs[number]:
            logs[number][combination].append(rng.normal(0.0, spread))

    def scene_data():
        scenes = []
        for number, (combos, _) in SCENES.items():
            ratios = []
            for other in combos[1:]:
                pairs = [(math.exp(g), math.exp(o)) for g, o in zip(logs[number]["gl"], logs[number][other])]
                estimate = intervals.paired_ratio(pairs, intervals.SEQUENTIAL_T_LEVEL)
                ratios.append(dict(summary.ratio_fields(estimate, intervals.SEQUENTIAL_T_LEVEL),
                                   scene="%d" % number, name=other, estimate=estimate))
            scenes.append({"test": number, "scene": str(number), "ratios": ratios})
        return {"scenes": scenes, "runs": []}

    for _ in range(planned):
        for number in SCENES:
            one_round(number)
    spent = planned * sum(seconds for _, seconds in SCENES.values())
    costs = {n: (seconds, seconds) for n, (_, seconds) in SCENES.items()}
    while True:
        current = scene_data()
        decision = suite.decide(current, planned, budget_s, costs, spent)
        if not decision["more"]:
            if runs is not None:
                runs.update({"%d-%s" % (number, c): {r + 1: math.exp(v) for r, v in enumerate(logged)}
                             for number, values in logs.items() for c, logged in values.items()})
            return [cover(r["estimate"]) for s in current["scenes"] for r in s["ratios"]]
        one_round(decision["scene"])
        spent += SCENES[decision["scene"]][1]


class Coverage(unittest.TestCase):
    """A plain 95% t interval, taken when it first reaches within ±10%,
    covers the true ratio only about 90% of the time at the spreads that need
    a few added rounds: the rounds stop when they happen to agree. The suite's
    ratios, made and judged with the t quantile of SEQUENTIAL_T_LEVEL, keep
    95%."""
    TRIALS = 1500
    # The simulation's own error: 1,500 trials give a standard error of 0.6% at 95%.
    SLACK = 0.012

    def test_a_single_ratio_keeps_95_percent_at_every_spread(self):
        rng = numpy.random.default_rng(20261217)
        plain_worst = 1.0
        for spread in SPREADS:
            with self.subTest(spread=spread):
                kept = [single_ratio(rng, spread, intervals.SEQUENTIAL_T_LEVEL) for _ in range(self.TRIALS)]
                share = sum(c for c, _ in kept) / len(kept)
                self.assertGreaterEqual(share, 0.95 - self.SLACK, "spread %g: %.3f" % (spread, share))
                plain = [single_ratio(rng, spread, intervals.CONFIDENCE)[0] for _ in range(self.TRIALS)]
                plain_worst = min(plain_worst, sum(plain) / len(plain))
        # What the rule is there for: the plain interval falls short somewhere in the table.
        self.assertLess(plain_worst, 0.95 - self.SLACK)

    def test_the_whole_suite_keeps_95_percent_for_every_ratio(self):
        rng = numpy.random.default_rng(17)
        for spread in (0.02, 0.06, 0.12):
            with self.subTest(spread=spread):
                covered = numpy.array([whole_suite(rng, spread) for _ in range(300)])
                shares = covered.mean(axis=0)
                # 300 suites of 7 ratios: each ratio's share has a standard error of 1.3%.
                self.assertGreaterEqual(shares.mean(), 0.95 - self.SLACK, shares)
                self.assertGreaterEqual(shares.min(), 0.95 - 3 * 0.013, shares)


def narrowing_per_second(scene, round_s):
    """The rule the widest-first choice replaced: what one more round of
    the scene narrows its widest interval, per second of the round."""
    gains = []
    for ratio in scene["ratios"]:
        if ratio["pairs"] < intervals.VERDICT_MIN_RUNS or ratio["within"] is None:
            return math.inf
        gains.append((ratio["within"], ratio["within"] - ratio["within_next_round"]))
    return max(gains)[1] / round_s if gains else 0.0


# This machine's scenes: their combinations, the spread of a run's mean frame
# time (log scale) and the seconds of a round (the balls' 45-100 s, drawn per suite).
MACHINE = {1: (("gl", "gl-m", "vk", "vk-m"), 0.09, (45.0, 100.0)), 2: (("gl", "vk", "vk-m"), 0.20, (15.0, 15.0)),
           3: (("gl", "vk", "vk-m"), 0.06, (15.0, 15.0))}


def machine_suite(rng, terrain_spread, widest_first, cap=60, planned=3):
    """One default suite on this machine's scenes, rounds added by
    suite.decide within the 10-minute budget (less the finish reserve);
    widest_first False ranks the scenes by narrowing_per_second instead.
    The draws depend on the seed alone, so both rules see the same runs.
    Returns (the widest interval at the end, whether each ratio covered 1,
    the rounds of each scene)."""
    spreads = {n: terrain_spread if n == 2 else spread for n, (_, spread, _) in MACHINE.items()}
    logs = {n: rng.normal(0.0, spreads[n], (len(combos), cap)) for n, (combos, _, _) in MACHINE.items()}
    seconds = {n: float(rng.uniform(*span)) for n, (_, _, span) in MACHINE.items()}
    rounds = {n: planned for n in MACHINE}
    level = intervals.SEQUENTIAL_T_LEVEL

    def scene_data():
        scenes = []
        for number in MACHINE:
            own = logs[number][:, :rounds[number]]
            ratios = []
            for row in own[1:]:
                estimate = intervals.paired_ratio([(math.exp(g), math.exp(o)) for g, o in zip(own[0], row)], level)
                ratios.append(dict(summary.ratio_fields(estimate, level), scene=str(number), name="x",
                                   estimate=estimate))
            scenes.append({"test": number, "scene": str(number), "ratios": ratios})
        return {"scenes": scenes, "runs": []}

    spent = suite.FINISH_RESERVE_S + planned * sum(seconds.values())
    rank = suite.scene_width if widest_first else (lambda scene: narrowing_per_second(scene, seconds[scene["test"]]))
    with unittest.mock.patch.object(suite, "scene_width", rank):
        while True:
            current = scene_data()
            decision = suite.decide(current, planned, 600.0 - suite.FINISH_RESERVE_S,
                                    {n: (s, s) for n, s in seconds.items()}, spent)
            if not decision["more"] or rounds[decision["scene"]] == cap:
                break
            rounds[decision["scene"]] += 1
            spent += seconds[decision["scene"]]
    ratios = [r for scene in current["scenes"] for r in scene["ratios"]]
    return max(r["within"] for r in ratios), [cover(r["estimate"]) for r in ratios], [rounds[n] for n in MACHINE]


class WidestFirst(unittest.TestCase):
    """Rounds added to the widest scene whose round fits leave a narrower
    widest interval than rounds added where one narrows most per second
    (which gives them to the cheap terrain while the balls stay widest), and
    every ratio covers as often: the same suites under both rules."""
    SUITES = 150

    def test_the_widest_interval_ends_narrower_and_coverage_holds(self):
        for terrain_spread in (0.15, 0.20):
            with self.subTest(terrain_spread=terrain_spread):
                results = {}
                for widest_first in (False, True):
                    rng = numpy.random.default_rng(38)
                    results[widest_first] = [machine_suite(rng, terrain_spread, widest_first)
                                             for _ in range(self.SUITES)]
                old, new = ([w for w, _, _ in results[rule]] for rule in (False, True))
                self.assertLess(numpy.mean(new), numpy.mean(old) - 0.01, (numpy.mean(new), numpy.mean(old)))
                shares = {rule: numpy.mean([c for _, c, _ in results[rule]]) for rule in (False, True)}
                # 150 suites of 7 ratios: a share's standard error is about 0.6%.
                self.assertGreaterEqual(shares[True], 0.95 - Coverage.SLACK, shares)
                self.assertLess(abs(shares[True] - shares[False]), 0.02, shares)

def ab_sittings(rng, shape, spread, confidence, trials, cap=40, planned=3):
    """A/B sittings with no true change, each scene's pairs (shape: the
    number of combinations of each scene) spreading by `spread` on the log
    scale, a scene given rounds while one of its changes reaches further
    than ab.FIRM_WITHIN (up to `cap` rounds: a long budget), every interval
    at `confidence`. Vectorised over the trials, the stopping rule as
    summary.scene_unsettled applies it (AbFamilyCoverage checks that they
    agree). Returns (whether each sitting's whole family covered, the rounds
    of each scene, the logs, the interval of each change at every round)."""
    logs = rng.normal(0.0, spread, (trials, sum(shape), cap))
    n = numpy.arange(1, cap + 1)
    mean = numpy.cumsum(logs, axis=2) / n
    deviation = numpy.sqrt(numpy.maximum(numpy.cumsum(logs ** 2, axis=2) - n * mean ** 2, 0)
                           / numpy.maximum(n - 1, 1))
    half = special.stdtrit(numpy.maximum(n - 1, 1), 0.5 + confidence / 2) * deviation / numpy.sqrt(n)
    missed = numpy.zeros(trials, bool)
    rounds = []
    start = 0
    for size in shape:
        firm = (numpy.expm1(half[:, start:start + size]) <= ab.FIRM_WITHIN).all(axis=1)
        firm[:, :planned - 1] = False
        firm[:, -1] = True
        stop = firm.argmax(axis=1)
        rounds.append(stop + 1)
        at = numpy.broadcast_to(stop[:, None, None], (trials, size, 1))
        centre = numpy.take_along_axis(mean[:, start:start + size], at, 2)[..., 0]
        reach = numpy.take_along_axis(half[:, start:start + size], at, 2)[..., 0]
        missed |= (numpy.abs(centre) > reach).any(axis=1)
        start += size
    rounds = numpy.array(rounds)
    # The overall change: the rounds in which every combination has a pair.
    complete = rounds.min(axis=0)
    per_round = logs.mean(axis=1)
    for count in numpy.unique(complete):
        chosen = complete == count
        values = per_round[chosen, :count]
        reach = intervals.t_quantile(count - 1, confidence) * values.std(axis=1, ddof=1) / math.sqrt(count)
        missed[chosen] |= numpy.abs(values.mean(axis=1)) > reach
    return ~missed, rounds, logs, half


class AbFamilyCoverage(unittest.TestCase):
    """An A/B sitting that adds rounds while a change reaches further than
    ±5% stops when a round happens to agree; its intervals, made at
    ab.confidence_of, must still hold together (every combination's change
    and the overall one) in 95% of sittings: one combination, one scene of
    three, and the default ten in three scenes, over a table of pair
    spreads. The plain Bonferroni level does not; 1 - 2%/m keeps 98%, wider
    than it needs."""
    SHAPES = ((1,), (3,), (4, 3, 3))
    SPREADS = (0.01, 0.02, 0.05, 0.08, 0.12)
    TRIALS = 4000
    # 4,000 sittings give a standard error of 0.35% at 95%.
    SLACK = 0.008

    def test_the_vectorised_rule_stops_where_the_summary_says_firm(self):
        rng = numpy.random.default_rng(5)
        confidence = ab.confidence_of(4, True)
        _, rounds, logs, _ = ab_sittings(rng, (3,), 0.05, confidence, 40)
        for trial in range(40):
            for count in range(3, 41):
                ratios = []
                for combination in range(3):
                    estimate = intervals.paired_ratio(
                        [(1.0, math.exp(v)) for v in logs[trial, combination, :count]], confidence)
                    ratios.append(dict(summary.ratio_fields(estimate, confidence), scene="1", name="x"))
                if not summary.scene_unsettled({"ratios": ratios}, ab.FIRM_WITHIN):
                    break
            self.assertEqual(rounds[0, trial], count, trial)

    def test_every_family_keeps_95_percent(self):
        rng = numpy.random.default_rng(20261218)
        plain_worst, shares = 1.0, []
        for shape in self.SHAPES:
            members = sum(shape) + 1
            for spread in self.SPREADS:
                with self.subTest(shape=shape, spread=spread):
                    covered, _, _, _ = ab_sittings(rng, shape, spread, ab.confidence_of(members, True), self.TRIALS)
                    self.assertGreaterEqual(covered.mean(), 0.95 - self.SLACK)
                    shares.append(covered.mean())
                    plain, _, _, _ = ab_sittings(rng, shape, spread, ab.confidence_of(members, False), self.TRIALS)
                    plain_worst = min(plain_worst, plain.mean())
        self.assertLess(plain_worst, 0.95)
        # Not needlessly wide either: 1 - 2%/m (the single ratio's 98% carried over) covers 98%.
        self.assertLess(numpy.mean(shares), 0.975)


if __name__ == "__main__":
    unittest.main()
