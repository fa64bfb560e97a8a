"""The machine's calibration work: what it measures, what the suite records
of it, and the drift between two records."""
import os
import sys
import unittest

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from apiduel import calibration  # noqa: E402
from apiduel import schemas  # noqa: E402
import documents  # noqa: E402


class Calibration(unittest.TestCase):
    def test_measure_returns_the_seconds_the_work_took(self):
        seconds = calibration.measure()
        self.assertIsInstance(seconds, float)
        self.assertGreater(seconds, 0)

    def test_the_record_is_what_summary_json_holds(self):
        record = calibration.record([0.2, 0.21, 0.19])
        self.assertEqual(record, {"work": calibration.WORK, "times_s": [0.2, 0.21, 0.19]})
        self.assertIsNone(schemas.problem(documents.suite_summary(record), schemas.SUMMARY))
        self.assertEqual(calibration.times_of({"calibration": record}), (calibration.WORK, [0.2, 0.21, 0.19]))
        # Summaries from before the record, or with nothing in it, have none.
        for summary in ({}, {"calibration": None}, {"calibration": {"work": calibration.WORK, "times_s": []}}, None):
            self.assertIsNone(calibration.times_of(summary))

    def test_the_memory_work_reads_every_value_once_and_is_recorded_beside(self):
        seconds = calibration.measure_memory()
        self.assertGreater(seconds, 0)
        values, order, into = calibration._memory_arrays()
        # A permutation: every value read once, in a fixed order that is not the stored one.
        self.assertEqual(int(into.sum()), calibration.MEMORY_ITEMS * (calibration.MEMORY_ITEMS - 1) // 2)
        self.assertGreater(int((order[1:] != order[:-1] + 1).sum()), calibration.MEMORY_ITEMS * 0.99)
        record = calibration.record([0.2, 0.21], [0.1, 0.13])
        self.assertEqual(calibration.memory_times_of({"calibration": record}), (calibration.MEMORY_WORK, [0.1, 0.13]))
        self.assertEqual(calibration.times_of({"calibration": record}), (calibration.WORK, [0.2, 0.21]))
        self.assertIsNone(schemas.problem(documents.suite_summary(record), schemas.SUMMARY))
        # Records from before the memory was timed have none; half a memory record is damaged.
        self.assertIsNone(calibration.memory_times_of({"calibration": calibration.record([0.2])}))
        half = dict(record)
        del half["memory_work"]
        self.assertIsNotNone(schemas.problem(documents.suite_summary(half), schemas.SUMMARY))

    def test_drift_is_the_ratio_of_the_geometric_means_with_its_interval(self):
        # (A's times, B's times, B / A, what it says against a band of 3%)
        cases = [([0.2], [0.23, 0.25], 1.1990, "no interval"),
                 ([0.2, 0.202, 0.198], [0.17, 0.171, 0.169], 0.85, "faster"),
                 ([0.2, 0.202, 0.198], [0.23, 0.232, 0.228], 1.15, "slower"),
                 ([0.2, 0.202, 0.198], [0.2, 0.202, 0.199], 1.0017, "within"),
                 # One busy round in A: the drift's estimate moves, and its interval says it cannot inform.
                 ([0.2, 0.9, 0.21], [0.2, 0.22, 0.21], 0.6253, "cannot inform")]
        for a, b, drift, said in cases:
            with self.subTest(a=a, b=b):
                estimate = calibration.drift(a, b)
                self.assertAlmostEqual(estimate.value, drift, places=3)
                self.assertEqual(calibration.judge_drift(estimate, calibration.DRIFT_WARN), said)


class FalseWarnings(unittest.TestCase):
    """How often compare warns of a drift that is not there, and whether it
    sees one that is: calibration times with log-normal noise of a table of
    spreads (the CPU work's few percent up to the memory walk's 24% on a
    shared machine), 3 and 10 times a side, fixed seed."""
    TRIALS = 2000
    # (spread of a time, times a side, at most this share warns with no drift, at least this share cannot inform)
    TABLE = [(0.03, 3, 0.05, 0.0), (0.03, 10, 0.05, 0.0), (0.10, 3, 0.05, 0.9), (0.10, 10, 0.05, 0.0),
             (0.24, 3, 0.05, 0.95), (0.24, 10, 0.05, 0.95)]

    def rates(self, rng, spread, times, drift):
        said = {}
        for _ in range(self.TRIALS):
            a = numpy.exp(rng.normal(0, spread, times)) * 0.2
            b = numpy.exp(rng.normal(0, spread, times)) * 0.2 * drift
            verdict = calibration.judge_drift(calibration.drift(list(a), list(b)), calibration.DRIFT_WARN)
            said[verdict] = said.get(verdict, 0) + 1
        return {k: v / self.TRIALS for k, v in said.items()}

    def test_no_drift_rarely_warns_and_a_noisy_work_says_it_cannot_inform(self):
        rng = numpy.random.default_rng(20261218)
        for spread, times, warns_at_most, uninformed_at_least in self.TABLE:
            with self.subTest(spread=spread, times=times):
                rates = self.rates(rng, spread, times, 1.0)
                self.assertLessEqual(rates.get("slower", 0) + rates.get("faster", 0), warns_at_most, rates)
                self.assertGreaterEqual(rates.get("cannot inform", 0), uninformed_at_least, rates)
        # A real drift of 10% in the CPU work's few percent is seen.
        self.assertGreaterEqual(self.rates(rng, 0.03, 10, 1.10).get("slower", 0), 0.9)


if __name__ == "__main__":
    unittest.main()
