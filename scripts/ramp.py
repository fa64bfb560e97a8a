#!/usr/bin/env python3
"""The draw-call ramp suite: the combinations `apiduel -list` marks -ramp, in interleaved rounds, then a summary.

The command of apiduel.ramp, where its options are described."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from apiduel import ramp  # noqa: E402

if __name__ == "__main__":
    sys.exit(ramp.main())
