#!/usr/bin/env python3
"""Checks result files (runs' JSON, summary.json) against their schemas.

The command of apiduel.check, where its options are described."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from apiduel import check  # noqa: E402

if __name__ == "__main__":
    sys.exit(check.main())
