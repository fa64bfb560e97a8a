"""How fast the machine itself is at a moment: a short fixed piece of CPU
work on one thread, timed, so that two result sets measured in different
sittings can say how much the machine had changed between them.

The suite times it once per round, outside every measured run, and records
in summary.json

    "calibration": {"work": WORK, "times_s": [one per round]}

(null or absent in files from before). compare reads both sets' records and
shows the drift B / A of their median times; beyond DRIFT_WARN it warns that
the machine, not only the build or driver, was faster or slower in B's
sitting. The work is SHA-256 in hashlib's C code: one thread whatever the
Python or numpy build, the same bytes every time. Its cost differs between
machines and OpenSSL builds, which is why a drift is only worked out
between records of the same WORK, and means something only on one machine.
"""
import hashlib
import statistics
import time

# 1 MiB of fixed bytes, hashed PASSES times over: about 0.2 s here.
BUFFER = bytes(range(256)) * 4096
PASSES = 200
WORK = "SHA-256 of a fixed 1 MiB buffer, 200 passes (200 MiB), one thread"
# Beyond this drift B / A of the median times, compare warns.
DRIFT_WARN = 0.03


def measure():
    """The seconds the fixed work took this time (time.perf_counter)."""
    digest = hashlib.sha256()
    start = time.perf_counter()
    for _ in range(PASSES):
        digest.update(BUFFER)
    digest.digest()
    return time.perf_counter() - start


def record(times_s):
    """summary.json's "calibration" for these times, one per round."""
    return {"work": WORK, "times_s": list(times_s)}


def times_of(summary):
    """(work, times) of a summary.json document's calibration record, or
    None when it has none (older files) or no time in it."""
    found = summary.get("calibration") if isinstance(summary, dict) else None
    if not isinstance(found, dict) or not found.get("times_s"):
        return None
    return found["work"], list(found["times_s"])


def drift(times_a, times_b):
    """B's median time / A's: above 1 when the machine was slower in B's sitting."""
    return statistics.median(times_b) / statistics.median(times_a)
