#!/usr/bin/env python3
"""Before and after in one sitting: two variants of the same tests, interleaved round by round.

The command of apiduel.ab, where its options are described."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from apiduel import ab  # noqa: E402

if __name__ == "__main__":
    sys.exit(ab.main())
