#!/usr/bin/env python3
"""Compares two results directories of the comparison suite.

The command of apiduel.compare, where its options are described."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from apiduel import compare  # noqa: E402

if __name__ == "__main__":
    sys.exit(compare.main())
