"""The interval, outlier and verdict code against series whose answers are known."""
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from apiduel import intervals  # noqa: E402


def log_t(values, t):
    """exp(mean ± t s / sqrt(n)) of the logarithms, by hand."""
    logs = [math.log(v) for v in values]
    mean = sum(logs) / len(logs)
    s = math.sqrt(sum((v - mean) ** 2 for v in logs) / (len(logs) - 1))
    half = t * s / math.sqrt(len(logs))
    return math.exp(mean), math.exp(mean - half), math.exp(mean + half)


class LogInterval(unittest.TestCase):
    def test_quantiles_are_the_tables(self):
        # Two-sided 95%: t(0.975, df) from any statistics table; 99.5%: t(0.9975, df).
        for freedom, expected in ((1, 12.7062), (2, 4.3027), (4, 2.7764), (9, 2.2622), (29, 2.0452)):
            self.assertAlmostEqual(intervals.t_quantile(freedom), expected, places=4)
        self.assertAlmostEqual(intervals.t_quantile(4, 0.995), 5.5976, places=4)

    def test_textbook_intervals_on_the_logarithms(self):
        for values, t in (([10.0, 20.0, 40.0], 4.302653), ([float(v) for v in range(1, 11)], 2.262157)):
            estimate = intervals.geometric_interval(values)
            for got, expected in zip((estimate.value, estimate.low, estimate.high), log_t(values, t)):
                self.assertAlmostEqual(got / expected, 1.0, places=6)
            self.assertEqual((estimate.n, estimate.note), (len(values), None))

    def test_no_bound_at_or_below_zero_however_wide(self):
        # The arithmetic t-interval of these reaches far below 0 (mean 3,367, half-width 14,300).
        for values in ([1.0, 100.0, 10000.0], [0.001, 5.0], [3.0, 3000.0, 3.0, 3.0]):
            with self.subTest(values=values):
                estimate = intervals.geometric_interval(values)
                self.assertGreater(estimate.low, 0)
                self.assertLess(estimate.low, estimate.value)
                self.assertGreater(estimate.high, estimate.value)

    def test_what_cannot_be_bounded_says_why(self):
        # (values, estimate, note)
        cases = [([7.0], 7.0, intervals.NO_INTERVAL_ONE),
                 ([5.0, 5.0], 5.0, intervals.NO_INTERVAL_SAME),
                 ([0.0, 2.0, 4.0], 2.0, intervals.NO_INTERVAL_ZERO),
                 ([None, float("nan"), 3.0, float("inf")], 3.0, intervals.NO_INTERVAL_ONE)]
        for values, value, note in cases:
            with self.subTest(values=values):
                estimate = intervals.geometric_interval(values)
                self.assertAlmostEqual(estimate.value, value)
                self.assertEqual((estimate.low, estimate.high, estimate.n, estimate.note),
                                 (None, None, len([v for v in values if intervals.finite(v)]), note))
        self.assertIsNone(intervals.geometric_interval([]))

    def test_coefficient_of_variation(self):
        self.assertAlmostEqual(intervals.coefficient_of_variation([10, 12, 14]), 2 / 12)
        self.assertIsNone(intervals.coefficient_of_variation([10]))
        self.assertIsNone(intervals.coefficient_of_variation([0, 0]))


class Outliers(unittest.TestCase):
    def test_modified_z_score_table(self):
        # (values, outlying indices with their scores rounded to 2 places)
        # The scores are of the logarithms: a run twice as slow is as far out as one twice as fast.
        cases = [([100, 101, 102, 103, 110], [(4, 5.17)]),         # 0.6745 x log(110/102) / log(102/101)
                 ([99, 100, 101, 100, 200], [(4, 46.99)]),         # twice the median
                 ([99, 100, 101, 100, 50], [(4, 46.99)]),          # half of it: as far out
                 ([10, 11, 12, 13, 18.8], []),                     # 0.6745 x log(18.8/12) / log(12/11) = 3.49
                 ([10, 11, 12, 13, 18.9], [(4, 3.52)]),
                 ([100, 101, 102, 200], []),                       # four runs are too few to judge
                 ([100, None, 101, 102, 103, 110], [(5, 5.17)]),   # a missing value keeps its place
                 ([100, None, 101, 102, 110], []),                 # and is not a run
                 # MAD 0: the mean absolute deviation from the median stands in (0.7979 x log 1.2 / (log 1.2 / 5)).
                 ([10, 10, 10, 10, 12], [(4, 3.99)]),
                 ([10, 10, 10, 11, 10.5], []),                     # 0.7979 x 1 / 0.3 = 2.66
                 ([10, 10, 10, 10, 10], []),
                 ([1, 2, 3, 4, 5, 6, 7, 8, 9, 10], [])]
        for values, expected in cases:
            with self.subTest(values=values):
                self.assertEqual([(i, round(z, 2)) for i, z in intervals.outliers(values)], expected)


BEFORE = [100.0, 103.0, 98.0, 101.0, 97.0]


class Changes(unittest.TestCase):
    def test_a_known_20_percent_shift_is_slower(self):
        after = [v * 1.2 for v in BEFORE]
        change = intervals.ratio_of_groups(BEFORE, after)
        self.assertAlmostEqual(change.value, 1.2)
        self.assertLess(change.low, 1.2)
        self.assertGreater(change.high, 1.2)
        self.assertEqual(intervals.change_verdict(change), "slower")
        self.assertEqual(intervals.change_verdict(intervals.ratio_of_groups(after, BEFORE)), "faster")

    def test_a_shift_inside_the_noise_is_no_change(self):
        # A/A: the same machine twice, the runs in another order, and a 1% shift within a 3% spread.
        for after in ([97.0, 101.0, 100.0, 98.0, 103.0], [v * 1.01 for v in reversed(BEFORE)]):
            change = intervals.ratio_of_groups(BEFORE, after)
            self.assertLess(change.low, 1.0)
            self.assertGreater(change.high, 1.0)
            self.assertEqual(intervals.change_verdict(change), "no change")

    def test_no_change_only_when_the_interval_lies_within_5_percent(self):
        # (low, high, verdict): an interval that includes none but reaches beyond ±5% could hide a change that size.
        cases = [(0.97, 1.04, "no change"), (0.951, 1.049, "no change"), (0.96, 1.06, "no clear difference"),
                 (0.60, 1.70, "no clear difference"), (0.94, 1.03, "no clear difference"),
                 (1.01, 1.60, "slower"), (0.50, 0.99, "faster")]
        for low, high, verdict in cases:
            with self.subTest(low=low, high=high):
                change = intervals.Estimate(math.sqrt(low * high), low, high, 3)
                self.assertEqual(intervals.change_verdict(change), verdict)
        self.assertAlmostEqual(intervals.reach_from_none(intervals.Estimate(1.0, 0.97, 1.04, 3)), 0.04)
        self.assertAlmostEqual(intervals.reach_from_none(intervals.Estimate(1.0, 0.93, 1.04, 3)), 0.07)
        self.assertIsNone(intervals.reach_from_none(intervals.ratio_of_groups([1.0], [2.0])))

    def test_welch_interval_matches_its_formula_at_any_confidence(self):
        a, b = [1.0, 2.0, 3.0], [2.0, 4.0, 6.0, 8.0]
        la, lb = [math.log(v) for v in a], [math.log(v) for v in b]

        def variance(values):
            m = sum(values) / len(values)
            return sum((v - m) ** 2 for v in values) / (len(values) - 1)

        va, vb = variance(la) / 3, variance(lb) / 4
        freedom = (va + vb) ** 2 / (va ** 2 / 2 + vb ** 2 / 3)
        centre = sum(lb) / 4 - sum(la) / 3
        for confidence in (0.95, 0.995):
            half = intervals.t_quantile(freedom, confidence) * math.sqrt(va + vb)
            change = intervals.ratio_of_groups(a, b, confidence)
            self.assertAlmostEqual(math.log(change.low), centre - half)
            self.assertAlmostEqual(math.log(change.high), centre + half)
            self.assertEqual(change.n, 3)

    def test_a_verdict_needs_three_runs_on_each_side_that_vary(self):
        # (before, after, verdict, why there is none)
        cases = [([100.0], [130.0, 131.0, 132.0], None, "no verdict: a side has 1 run, a verdict needs 3 on each"),
                 ([100.0, 101.0], [130.0, 131.0, 132.0], None,
                  "no verdict: a side has 2 runs, a verdict needs 3 on each"),
                 ([100.0] * 3, [130.0] * 3, None, "no verdict: " + intervals.NO_INTERVAL_SAME),
                 ([100.0, 101.0, 99.0], [130.0, 131.0, 132.0], "slower", None)]
        for before, after, verdict, why in cases:
            with self.subTest(before=before, after=after):
                change = intervals.ratio_of_groups(before, after)
                self.assertEqual(intervals.change_verdict(change), verdict)
                self.assertEqual(intervals.change_missing_verdict(change), why)
        self.assertIsNone(intervals.ratio_of_groups([], [1.0]))


def estimate(low, high, n=3):
    return intervals.Estimate(math.sqrt(low * high), low, high, n)


def assert_same_estimate(test, got, expected):
    test.assertEqual((got.n, got.note), (expected.n, expected.note))
    for a, b in ((got.value, expected.value), (got.low, expected.low), (got.high, expected.high)):
        test.assertAlmostEqual(a, b, places=9)


class FailAbove(unittest.TestCase):
    def test_the_three_outcomes(self):
        firm = estimate(1.15, 1.30)        # slower by 15-30%: beyond 10% for sure
        below = estimate(0.95, 1.08)       # at most 8% slower
        faster = estimate(0.70, 0.90)
        wide = estimate(0.80, 1.40)        # anything from 20% faster to 40% slower
        edge = estimate(1.02, 1.10)        # reaches +10% exactly: not below it
        # ({name: estimate}, --fail-above, status, names behind it)
        cases = [({"t1-gl": below, "t2-vk": faster, "overall": below}, 10, intervals.FAIL_ABOVE_NONE, []),
                 ({"t1-gl": below, "t2-vk": firm, "overall": wide}, 10, intervals.FAIL_ABOVE_SLOWER, ["t2-vk"]),
                 ({"t1-gl": firm, "t2-vk": wide, "overall": firm}, 10, intervals.FAIL_ABOVE_SLOWER,
                  ["t1-gl", "overall"]),
                 ({"t1-gl": below, "t2-vk": wide, "overall": below}, 10, intervals.FAIL_ABOVE_CANNOT_TELL, ["t2-vk"]),
                 ({"t1-gl": below, "t2-vk": edge}, 10, intervals.FAIL_ABOVE_CANNOT_TELL, ["t2-vk"]),
                 # Without an interval, or with fewer than three runs a side, nothing can be excluded.
                 ({"t1-gl": below, "t2-vk": None}, 10, intervals.FAIL_ABOVE_CANNOT_TELL, ["t2-vk"]),
                 ({"t1-gl": below, "t2-vk": intervals.Estimate(1.0, None, None, 1, intervals.NO_INTERVAL_ONE)}, 10,
                  intervals.FAIL_ABOVE_CANNOT_TELL, ["t2-vk"]),
                 ({"t1-gl": estimate(0.95, 1.02, n=2)}, 10, intervals.FAIL_ABOVE_CANNOT_TELL, ["t1-gl"]),
                 # The same intervals against another threshold.
                 ({"t1-gl": firm}, 40, intervals.FAIL_ABOVE_NONE, []),
                 ({"t1-gl": firm}, 20, intervals.FAIL_ABOVE_CANNOT_TELL, ["t1-gl"]),
                 ({"t1-gl": below, "t2-vk": faster}, 0, intervals.FAIL_ABOVE_CANNOT_TELL, ["t1-gl"]),
                 ({}, 10, intervals.FAIL_ABOVE_NONE, [])]
        for estimates, pct, status, names in cases:
            with self.subTest(estimates=estimates, pct=pct):
                self.assertEqual(intervals.fail_above_outcome(estimates, pct), (status, names))
        # Distinct from each other and from 2, which means results that cannot be read.
        self.assertEqual(len({intervals.FAIL_ABOVE_NONE, intervals.FAIL_ABOVE_SLOWER,
                              intervals.FAIL_ABOVE_CANNOT_TELL, 2}), 4)

    def test_bonferroni(self):
        for members, confidence in ((1, 0.95), (2, 0.975), (10, 0.995), (11, 1 - 0.05 / 11), (0, 0.95)):
            self.assertAlmostEqual(intervals.bonferroni(members), confidence)


class OverallChange(unittest.TestCase):
    def test_it_is_welch_over_the_rounds_geometric_means(self):
        before = [[100.0, 10.0], [110.0, 11.0], [90.0, 10.5]]
        after = [[130.0, 13.0], [125.0, 14.0], [140.0, 12.5]]
        overall = intervals.overall_change(before, after, 0.99)
        expected = intervals.ratio_of_groups([math.sqrt(a * b) for a, b in before],
                                             [math.sqrt(a * b) for a, b in after], 0.99)
        assert_same_estimate(self, overall, expected)
        # The geometric mean of the combinations' changes, when every round is complete.
        changes = [intervals.ratio_of_groups([r[i] for r in before], [r[i] for r in after]).value for i in (0, 1)]
        self.assertAlmostEqual(overall.value, math.sqrt(changes[0] * changes[1]))

    def test_a_round_without_every_combination_is_left_out(self):
        before = [[100.0, 10.0], [110.0, None], [90.0, 10.5], [95.0, 10.2]]
        after = [[130.0, 13.0], [125.0, 14.0], [140.0, 0.0]]
        complete_before = [math.sqrt(100 * 10), math.sqrt(90 * 10.5), math.sqrt(95 * 10.2)]
        complete_after = [math.sqrt(130 * 13), math.sqrt(125 * 14)]
        assert_same_estimate(self, intervals.overall_change(before, after),
                             intervals.ratio_of_groups(complete_before, complete_after))
        self.assertIsNone(intervals.overall_change([[1.0, None]], [[1.0, 2.0]]))
        self.assertIsNone(intervals.overall_change([], [[1.0, 2.0]]))

    def test_a_machine_busy_in_one_round_widens_it(self):
        # Every combination 20% slower in A's second round: rounds, not combinations, are what vary.
        quiet = [[100.0, 50.0, 20.0], [101.0, 50.5, 20.2], [99.0, 49.5, 19.8]]
        busy = [[100.0, 50.0, 20.0], [120.0, 60.0, 24.0], [99.0, 49.5, 19.8]]
        self.assertGreater(intervals.relative_half_width(intervals.overall_change(busy, quiet)),
                           5 * intervals.relative_half_width(intervals.overall_change(quiet, quiet)))


class SceneVerdicts(unittest.TestCase):
    def test_words(self):
        # (pairs of (OpenGL, Vulkan) mean frame times per round, the verdict)
        cases = [
            # Vulkan's frames take 1/1.12 of OpenGL's, give or take: 12% more frames per second.
            ([(112.0, 100.0), (224.0, 199.0), (56.0, 50.1)], "Vulkan faster by 12% (11–13%)"),
            ([(100.0, 163.0), (100.0, 160.0), (100.0, 166.0)], "OpenGL faster by 63% (56–71%)"),
            ([(100.0, 104.0), (100.0, 96.0), (100.0, 101.0)], "no clear difference"),
            ([(100.0, 103.0), (100.0, 104.0), (100.0, 105.0)], "OpenGL faster by 4.0% (1.5–6.5%)"),
            # Two rounds that agree, or three identical ones, are never a firm verdict.
            ([(100.0, 163.0), (100.0, 163.0)], "no verdict: 2 rounds, a verdict needs 3"),
            ([(100.0, 163.0)] * 3, "no verdict: the runs do not vary, which gives no interval"),
            ([(100.0, 130.0)], "no verdict: 1 round, a verdict needs 3"),
            ([], "no verdict: no pair of measured runs"),
        ]
        for pairs, words in cases:
            with self.subTest(pairs=pairs):
                ratio = intervals.paired_ratio(pairs)
                self.assertEqual(intervals.faster_words(ratio, "Vulkan", "OpenGL"), words)
                self.assertEqual(intervals.faster_side(ratio) is None, "faster" not in words)

    def test_paired_ratio_is_the_t_interval_of_the_log_ratios(self):
        ratio = intervals.paired_ratio([(100.0, 103.0), (100.0, 104.0), (100.0, 105.0)])
        for got, expected in zip((ratio.value, ratio.low, ratio.high), log_t([1.03, 1.04, 1.05], 4.302653)):
            self.assertAlmostEqual(got, expected, places=6)
        self.assertEqual(ratio.n, 3)
        # How far it reaches: high / ratio - 1, the same factor as ratio / low.
        self.assertAlmostEqual(intervals.relative_half_width(ratio), ratio.high / ratio.value - 1)
        self.assertAlmostEqual(ratio.value / ratio.low, ratio.high / ratio.value)
        self.assertIsNone(intervals.relative_half_width(intervals.paired_ratio([(1.0, 2.0)])))


if __name__ == "__main__":
    unittest.main()
