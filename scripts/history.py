#!/usr/bin/env python3
"""The history of results: list, show, check, import, export.

The command of apiduel.history, where its options are described."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from apiduel import history  # noqa: E402

if __name__ == "__main__":
    sys.exit(history.main())
