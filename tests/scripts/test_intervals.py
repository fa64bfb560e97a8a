"""The interval and verdict code against series whose answers are known."""
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import intervals  # noqa: E402


class TInterval(unittest.TestCase):
    def test_quantiles_are_the_tables(self):
        # Two-sided 95%: t(0.975, df) from any statistics table.
        for freedom, expected in ((1, 12.7062), (2, 4.3027), (4, 2.7764), (9, 2.2622), (29, 2.0452)):
            self.assertAlmostEqual(intervals.t_quantile(freedom), expected, places=4)

    def test_textbook_intervals(self):
        # mean ± t(0.975, n-1) s / sqrt(n)
        cases = [([10, 12, 14], 12.0, 4.302653 * 2 / math.sqrt(3)),
                 # n = 10, s = 3.02765, t = 2.262157
                 ([1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 5.5, 2.262157 * 3.0276504 / math.sqrt(10)),
                 ([5.0, 5.0], 5.0, 0.0)]
        for values, mean, half in cases:
            estimate = intervals.mean_interval(values)
            self.assertAlmostEqual(estimate.value, mean, places=9)
            self.assertAlmostEqual(estimate.low, mean - half, places=5)
            self.assertAlmostEqual(estimate.high, mean + half, places=5)
            self.assertEqual(estimate.n, len(values))

    def test_one_value_has_no_interval_and_none_has_no_mean(self):
        self.assertEqual(intervals.mean_interval([7.0]), intervals.Estimate(7.0, None, None, 1))
        self.assertIsNone(intervals.mean_interval([]))
        # Missing and non-finite values are not values.
        self.assertEqual(intervals.mean_interval([None, float("nan"), 3.0, float("inf")]).n, 1)

    def test_coefficient_of_variation(self):
        self.assertAlmostEqual(intervals.coefficient_of_variation([10, 12, 14]), 2 / 12)
        self.assertIsNone(intervals.coefficient_of_variation([10]))
        self.assertIsNone(intervals.coefficient_of_variation([0, 0]))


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

    def test_welch_interval_matches_its_formula(self):
        a, b = [1.0, 2.0, 3.0], [2.0, 4.0, 6.0, 8.0]
        la, lb = [math.log(v) for v in a], [math.log(v) for v in b]

        def variance(values):
            m = sum(values) / len(values)
            return sum((v - m) ** 2 for v in values) / (len(values) - 1)

        va, vb = variance(la) / 3, variance(lb) / 4
        freedom = (va + vb) ** 2 / (va ** 2 / 2 + vb ** 2 / 3)
        centre = sum(lb) / 4 - sum(la) / 3
        half = intervals.t_quantile(freedom) * math.sqrt(va + vb)
        change = intervals.ratio_of_groups(a, b)
        self.assertAlmostEqual(math.log(change.low), centre - half)
        self.assertAlmostEqual(math.log(change.high), centre + half)

    def test_a_side_with_one_run_gives_no_interval_and_no_verdict(self):
        change = intervals.ratio_of_groups([100.0], [130.0, 131.0])
        self.assertAlmostEqual(change.value, math.sqrt(130.0 * 131.0) / 100.0)
        self.assertIsNone(change.low)
        self.assertIsNone(intervals.change_verdict(change))
        self.assertIsNone(intervals.ratio_of_groups([], [1.0]))


class SceneVerdicts(unittest.TestCase):
    def test_words(self):
        # (pairs of (OpenGL, Vulkan) mean frame times per round, the verdict)
        cases = [
            # Vulkan's frames take 1/1.12 of OpenGL's in every round: 12% more frames per second.
            ([(112.0, 100.0), (224.0, 200.0), (56.0, 50.0)], "Vulkan faster by 12% (12–12%)"),
            ([(100.0, 163.0), (100.0, 163.0)], "OpenGL faster by 63% (63–63%)"),
            ([(100.0, 104.0), (100.0, 96.0), (100.0, 101.0)], "no clear difference"),
            ([(100.0, 103.0), (100.0, 104.0), (100.0, 105.0)], "OpenGL faster by 4.0% (1.5–6.5%)"),
            ([(100.0, 130.0)], "no verdict: one repetition gives no interval"),
            ([], "no verdict: no pair of measured runs"),
        ]
        for pairs, words in cases:
            with self.subTest(pairs=pairs):
                self.assertEqual(intervals.faster_words(intervals.paired_ratio(pairs), "Vulkan", "OpenGL"), words)

    def test_paired_ratio_is_the_t_interval_of_the_log_ratios(self):
        logs = [math.log(1.03), math.log(1.04), math.log(1.05)]
        mean = sum(logs) / 3
        s = math.sqrt(sum((v - mean) ** 2 for v in logs) / 2)
        ratio = intervals.paired_ratio([(100.0, 103.0), (100.0, 104.0), (100.0, 105.0)])
        self.assertAlmostEqual(ratio.value, math.exp(mean))
        self.assertAlmostEqual(ratio.low, math.exp(mean - 4.302653 * s / math.sqrt(3)), places=6)
        self.assertEqual(ratio.n, 3)


if __name__ == "__main__":
    unittest.main()
