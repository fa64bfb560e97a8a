"""The machine's calibration work: what it measures, what the suite records
of it, and the drift between two records."""
import os
import sys
import unittest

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

    def test_drift_is_the_ratio_of_the_median_times(self):
        # (A's times, B's times, B / A)
        cases = [([0.2, 0.2, 0.2], [0.17, 0.17, 0.17], 0.85),
                 ([0.2, 0.9, 0.21], [0.2, 0.22, 0.21], 1.0),     # one busy round in A moves no median
                 ([0.2], [0.23, 0.25], 1.2)]
        for a, b, drift in cases:
            with self.subTest(a=a, b=b):
                self.assertAlmostEqual(calibration.drift(a, b), drift)


if __name__ == "__main__":
    unittest.main()
