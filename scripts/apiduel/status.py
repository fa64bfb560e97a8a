"""The exit statuses shared by the suite, ab, the ramp, compare and history
check: one table, so that a CI job reads a status alike from each of them.

When several apply, the first of this order wins: a signal, a usage error,
a lost run, slower, cannot tell, an output not written, clear.  A stopped
sitting says so before anything else; a usage error means nothing was judged;
a lost run means the verdict rests on fewer runs than planned."""

CLEAR = 0
SLOWER = 1
USAGE = 2
CANNOT_TELL = 3
RUN_FAILED = 4
OUTPUT_FAILED = 5

_ORDER = (USAGE, RUN_FAILED, SLOWER, CANNOT_TELL, OUTPUT_FAILED, CLEAR)


def signalled(n):
    """The status of runs stopped by signal n (the shell's convention)."""
    return 128 + n


def combine(*statuses):
    """The status that wins among statuses by the order above; CLEAR for none."""
    for status in statuses:
        if status > 128:
            return status
    for status in _ORDER:
        if status in statuses:
            return status
    if statuses:
        raise ValueError("not an exit status: %r" % (statuses,))
    return CLEAR
