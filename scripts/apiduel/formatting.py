"""How figures, shares and intervals are written in the summaries, the
comparison and the overhead table: one place for the digits, the percent
signs and the dashes, so that one figure reads alike everywhere."""
import math

NOT_AVAILABLE = "n/a"


def _finite(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def number(value, digits):
    """1,234.57 from 1234.5678 with 2 digits; n/a without a finite value."""
    if not _finite(value):
        return NOT_AVAILABLE
    return "{:,.{}f}".format(value, digits)


def plain(value, digits):
    """1234.57 from 1234.5678 with 2 digits, without grouping (for tab-separated tables); n/a without a value."""
    return "%.*f" % (digits, value) if _finite(value) else NOT_AVAILABLE


def cell(value, digits):
    """A table cell: the number, or - where there is none."""
    return "-" if value is None else number(value, digits)


def percent(fraction):
    """12.3% from 0.123; n/a from None."""
    return NOT_AVAILABLE if fraction is None else "%.1f%%" % (fraction * 100)


def share(part, whole):
    """part of whole as a percentage, 12.3%; n/a of nothing."""
    return percent(part / whole) if whole else NOT_AVAILABLE


def size_percent(fraction):
    """How large a difference is, without its sign or the percent sign: 12
    from 0.12 or -0.12, one decimal below 10 (1.2)."""
    value = abs(fraction) * 100
    return ("%.0f" if value >= 9.95 else "%.1f") % value


def change_percent(ratio):
    """A ratio as a change: +12.3% from 1.123, -4.0% from 0.96."""
    return "%+.1f%%" % ((ratio - 1) * 100)


def times(value):
    """A factor with two figures at least: 6.1 from 6.07, 1.05 from 1.049, 12 from 12.3."""
    return ("%.0f" if value >= 10 else "%.1f" if value >= 2 else "%.2f") % value


def duration(seconds):
    """m:ss, whole seconds."""
    seconds = max(0, int(round(seconds)))
    return "%d:%02d" % (seconds // 60, seconds % 60)


def span(low, high):
    """Two texts as a range, low–high, or one of them when they read alike."""
    return low if low == high else "%s–%s" % (low, high)


def estimate(value, low, high, digits):
    """An estimate with its interval: 101.32 (95.21–107.81); the estimate
    alone without an interval (low None)."""
    text = number(value, digits)
    if low is not None:
        text += " (%s–%s)" % (number(low, digits), number(high, digits))
    return text
