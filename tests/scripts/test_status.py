"""The exit statuses every script shares: which one wins when several apply."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from apiduel import status  # noqa: E402


class CombineTest(unittest.TestCase):
    def test_the_first_of_the_order_wins(self):
        cases = [
            ((), status.CLEAR),
            ((status.CLEAR, status.CLEAR), status.CLEAR),
            ((status.OUTPUT_FAILED, status.CLEAR), status.OUTPUT_FAILED),
            ((status.CANNOT_TELL, status.OUTPUT_FAILED), status.CANNOT_TELL),
            ((status.CANNOT_TELL, status.SLOWER), status.SLOWER),
            ((status.SLOWER, status.RUN_FAILED), status.RUN_FAILED),
            ((status.RUN_FAILED, status.USAGE), status.USAGE),
            ((status.USAGE, status.signalled(15)), 143),
            ((status.signalled(2), status.RUN_FAILED, status.OUTPUT_FAILED), 130),
        ]
        for statuses, expected in cases:
            with self.subTest(statuses=statuses):
                self.assertEqual(status.combine(*statuses), expected)
                self.assertEqual(status.combine(*reversed(statuses)), expected)

    def test_an_unknown_status_is_refused(self):
        with self.assertRaises(ValueError):
            status.combine(7)


if __name__ == "__main__":
    unittest.main()
