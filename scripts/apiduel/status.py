"""The exit statuses of the suite, `ab`, the ramp, `compare` and `history
check`: one table for all of them (docs/usage.md).

    0  clear: finished, every run whole, and (with a threshold) nothing slower / no change
    1  slower beyond PCT, or a change (history check --fail-on-change)
    2  usage error, or input that is not results, is damaged, or does not fit the command
    3  cannot tell
    4  a run failed or was lost: the answer rests on fewer runs or pairs than planned
    5  an output could not be written; the answer printed is whole
    128+N  the runs were stopped by signal N
"""
CLEAR = 0
SLOWER = 1
USAGE = 2
CANNOT_TELL = 3
RUN_FAILED = 4
OUTPUT_FAILED = 5


def signalled(n):
    return 128 + n


# When several apply, the first of this order wins (a signal before all).
_ORDER = (USAGE, RUN_FAILED, SLOWER, CANNOT_TELL, OUTPUT_FAILED, CLEAR)


def combine(*statuses):
    """The one status that wins among several, by the order above."""
    signals = [s for s in statuses if s >= 128]
    if signals:
        return signals[0]
    for status in _ORDER:
        if status in statuses:
            return status
    return CLEAR
