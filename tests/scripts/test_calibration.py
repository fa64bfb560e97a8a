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
