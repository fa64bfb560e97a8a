"""Frame times that bunch at multiples of the refresh interval: the rates
the detector claims, simulated with a fixed seed, and the runs it cannot
judge."""
import os
import sys
import unittest

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from apiduel import vsync  # noqa: E402

RATES_HZ = (60, 144, 240)
FRAMES = 300
RUNS = 100


def unsynchronised(rng, sigma):
    """Lognormal frame times of a mean log-uniform from 2 to 80 ms: an
    arbitrary offset to the display."""
    mean = numpy.exp(rng.uniform(numpy.log(2.0), numpy.log(80.0)))
    return rng.lognormal(numpy.log(mean) - sigma ** 2 / 2, sigma, FRAMES)


def synchronised(rng, hz, multiples, jitter):
    """Frames of whole refresh intervals of a display whose true rate is
    anywhere the integer refresh_hz rounds to, with normal jitter of a share
    of the interval."""
    period = 1000.0 / (hz + rng.uniform(-0.5, 0.5))
    return rng.choice(multiples, FRAMES) * period + rng.normal(0.0, jitter * 1000.0 / hz, FRAMES)


class Bunching(unittest.TestCase):
    def test_false_alarms_on_unsynchronised_frames(self):
        rng = numpy.random.default_rng(20261218)
        # (sigma of the logarithm, the highest share of judged runs flagged)
        for sigma, highest in [(0.01, 0.05), (0.03, 0.05), (0.1, 0.01), (0.3, 0.01), (0.5, 0.01)]:
            verdicts = [vsync.bunching(unsynchronised(rng, sigma), hz).bunched
                        for hz in RATES_HZ for _ in range(RUNS)]
            judged = [v for v in verdicts if v is not None]
            with self.subTest(sigma=sigma):
                # Means up to 80 ms: beyond 4 intervals some are not judged, most are.
                self.assertGreater(len(judged), len(verdicts) / 2)
                self.assertLessEqual(sum(judged) / len(judged), highest, (sigma, sum(judged), len(judged)))

    def test_detection_of_synchronised_frames(self):
        rng = numpy.random.default_rng(20261219)
        for jitter in (0.01, 0.03, 0.06):
            for multiples in ((1,), (1, 2), (1, 2, 3, 4)):
                verdicts = [vsync.bunching(synchronised(rng, hz, multiples, jitter), hz).bunched
                            for hz in RATES_HZ for _ in range(RUNS)]
                with self.subTest(jitter=jitter, multiples=multiples):
                    self.assertGreaterEqual(verdicts.count(True) / len(verdicts), 0.95,
                                            (jitter, multiples, verdicts.count(True)))

    def test_what_it_cannot_judge_and_what_it_finds(self):
        rng = numpy.random.default_rng(1)
        at_60 = synchronised(rng, 60, (1,), 0.01)
        cases = [("no refresh rate (Xvfb)", at_60, None, None, "no refresh rate"),
                 ("too few frames", at_60[:vsync.MIN_FRAMES - 1], 60, None, "fewer than 20 frames"),
                 ("frames of five intervals", at_60 * 5, 60, None, "frames longer than 4 refresh intervals"),
                 ("locked at 60 Hz", at_60, 60, True, None),
                 # The same frames on a 75 Hz display are no multiples of its interval.
                 ("60 Hz frames on a 75 Hz display", at_60, 75, False, None),
                 # Half way between multiples.
                 ("frames at 1.5 intervals", at_60 * 1.5, 60, False, None)]
        for name, times, hz, bunched, note in cases:
            with self.subTest(name):
                pacing = vsync.bunching(times, hz)
                self.assertEqual((pacing.bunched, pacing.note), (bunched, note))
        locked = vsync.bunching(at_60, 60)
        self.assertEqual(locked.share, 1.0)
        self.assertAlmostEqual(locked.period_ms, 1000 / 60, delta=1000 / 60 * 0.01)


class VsyncAsked(unittest.TestCase):
    def test_present_modes(self):
        cases = [("Fifo", True), ("FifoRelaxed", True), ("swap interval 1", True), ("swap interval 2", True),
                 ("swap interval -1", True), ("Immediate", False), ("Mailbox", False), ("swap interval 0", False),
                 ("driver default (no swap control)", False), (None, None), ("SharedDemandRefresh", None)]
        for mode, asked in cases:
            with self.subTest(mode):
                self.assertEqual(vsync.vsync_asked(mode), asked)


if __name__ == "__main__":
    unittest.main()
