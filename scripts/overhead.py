#!/usr/bin/env python3
"""apiduel's own share of the CPU samples of benchmark runs (used by overhead.sh).

The command of apiduel.overhead, where its options are described."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from apiduel import overhead  # noqa: E402

if __name__ == "__main__":
    sys.exit(overhead.main())
