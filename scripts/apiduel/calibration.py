"""How fast the machine itself is at a moment: a short fixed piece of CPU
work on one thread, timed, so that two result sets measured in different
sittings can say how much the machine had changed between them.

The suite times it once per round, outside every measured run, and records
in summary.json

    "calibration": {"work": WORK, "times_s": [one per round],
                    "memory_work": MEMORY_WORK, "memory_times_s": [one per round]}

(null or absent in files from before; the memory keys absent in files from
before the suite timed the memory too). compare reads both sets' records and
shows the drift B / A (the ratio of the times' geometric means) with its
95% interval (Welch's t on the logarithms, as compare's changes); it warns
that the machine, not only the build or driver, was faster or slower in B's
sitting only when the whole interval lies beyond DRIFT_WARN (MEMORY_DRIFT_WARN
for the memory work), and says that the record cannot inform when the times
spread so that the interval reaches further than INFORMS_WITHIN. The work
is SHA-256 in hashlib's C code: one thread whatever the Python or numpy
build, the same bytes every time. Its cost differs between
machines and OpenSSL builds, which is why a drift is only worked out
between records of the same WORK, and means something only on one machine.

The memory work reads 64 MiB in a fixed random order: it runs at the speed
of the machine's memory, which the hashing (inside the CPU's caches) does not
feel. On a shared or virtual machine the memory can slow by a third for
seconds at a time while the CPU work stays within a few percent: the
terrain's and shadow mapping's frames slow with it, which is why both are
timed.
"""
import functools
import hashlib
import time

import numpy

from apiduel import intervals

# 1 MiB of fixed bytes, hashed PASSES times over: about 0.2 s here.
BUFFER = bytes(range(256)) * 4096
PASSES = 200
WORK = "SHA-256 of a fixed 1 MiB buffer, 200 passes (200 MiB), one thread"
# compare warns when the whole 95% interval of the drift B / A lies beyond
# this either way.
DRIFT_WARN = 0.03

# 8 Mi 8-byte integers (64 MiB, far beyond the caches), read in the order of
# a fixed permutation: about 0.1 s here.
MEMORY_ITEMS = 8 * 1024 * 1024
MEMORY_SEED = 1
MEMORY_WORK = "8 Mi 8-byte integers (64 MiB) read in a fixed random order, one thread"
# The memory's time moves more from moment to moment than the hashing's.
MEMORY_DRIFT_WARN = 0.05
# A drift whose interval reaches further than this either way cannot tell
# the machine's movement from the work's own noise (the memory work on a
# shared machine, at a spread of 24%, gives ±50% and more): compare says so
# and judges nothing.
INFORMS_WITHIN = 0.10


def measure():
    """The seconds the fixed work took this time (time.perf_counter)."""
    digest = hashlib.sha256()
    start = time.perf_counter()
    for _ in range(PASSES):
        digest.update(BUFFER)
    digest.digest()
    return time.perf_counter() - start


@functools.lru_cache(maxsize=1)
def _memory_arrays():
    """The values, their fixed reading order and the place they are read
    into: made once, so that only the reading is timed."""
    values = numpy.arange(MEMORY_ITEMS, dtype=numpy.int64)
    order = numpy.random.default_rng(MEMORY_SEED).permutation(MEMORY_ITEMS)
    return values, order, numpy.empty_like(values)


def measure_memory():
    """The seconds the fixed memory work took this time (time.perf_counter)."""
    values, order, into = _memory_arrays()
    start = time.perf_counter()
    numpy.take(values, order, out=into)
    return time.perf_counter() - start


def record(times_s, memory_times_s=None):
    """summary.json's "calibration" for these times, one per round, and the
    memory work's when it was timed."""
    found = {"work": WORK, "times_s": list(times_s)}
    if memory_times_s is not None:
        found.update(memory_work=MEMORY_WORK, memory_times_s=list(memory_times_s))
    return found


def times_of(summary):
    """(work, times) of a summary.json document's calibration record, or
    None when it has none (older files) or no time in it."""
    found = summary.get("calibration") if isinstance(summary, dict) else None
    if not isinstance(found, dict) or not found.get("times_s"):
        return None
    return found["work"], list(found["times_s"])


def memory_times_of(summary):
    """(memory work, times) of a summary.json document's calibration record,
    or None when it did not time the memory."""
    found = summary.get("calibration") if isinstance(summary, dict) else None
    if not isinstance(found, dict) or not found.get("memory_times_s"):
        return None
    return found["memory_work"], list(found["memory_times_s"])


def drift(times_a, times_b):
    """B's time / A's (the ratio of their geometric means) with its 95%
    interval (intervals.Estimate): above 1 when the machine was slower in
    B's sitting."""
    return intervals.ratio_of_groups(times_a, times_b)


def judge_drift(estimate, band):
    """What a drift says: "slower" or "faster" when its whole interval lies
    beyond the band (a fraction) that way, "within" when it does not,
    "cannot inform" when the interval reaches further than INFORMS_WITHIN,
    and "no interval" without one (a single time on a side, or times that
    do not vary)."""
    if estimate is None or estimate.low is None:
        return "no interval"
    if estimate.low > 1 + band:
        return "slower"
    if estimate.high < 1 / (1 + band):
        return "faster"
    if intervals.relative_half_width(estimate) > INFORMS_WITHIN:
        return "cannot inform"
    return "within"
