#!/usr/bin/env python3
"""The comparison suite: every test of apiduel in interleaved rounds, then a summary.

The command of apiduel.suite, where its options are described."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from apiduel import suite  # noqa: E402

if __name__ == "__main__":
    sys.exit(suite.main())
