"""Figures across repetitions: means with 95% confidence intervals, their
spread, ratios of frame times with intervals, and the verdicts in words.

Every interval here comes from repetitions (separate runs of a program),
never from the frames of one run, which are not independent samples. The
method is Student's t: over the runs' values for a mean, over the logarithms
of per-round ratios for a ratio between combinations of one suite run (the
rounds interleave them, so each round's pair ran side by side), and Welch's
t over the logarithms of the runs' values for a ratio between two sets of
results. With the two to five repetitions a suite can afford, rank tests and
bootstrap intervals cannot reach 95% or are too narrow; the t-interval is the
small-sample method with the stated coverage for figures that are themselves
means of many frames.
"""
import math
from collections import namedtuple

from scipy import stats

CONFIDENCE = 0.95
# Above this coefficient of variation across repetitions, a combination's
# figures are called noisy.
NOISY_CV = 0.05

# value: the estimate; low, high: the 95% interval (None when the values
# cannot give one, e.g. a single run); n: how many values or pairs it rests on.
Estimate = namedtuple("Estimate", "value low high n")


def finite(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def t_quantile(degrees_of_freedom):
    return float(stats.t.ppf(0.5 + CONFIDENCE / 2, degrees_of_freedom))


def _mean(values):
    return sum(values) / len(values)


def _sample_variance(values):
    mean = _mean(values)
    return sum((v - mean) ** 2 for v in values) / (len(values) - 1)


def mean_interval(values):
    """The mean of the values with its t-interval; None without a value."""
    values = [v for v in values if finite(v)]
    if not values:
        return None
    mean = _mean(values)
    if len(values) < 2:
        return Estimate(mean, None, None, len(values))
    half = t_quantile(len(values) - 1) * math.sqrt(_sample_variance(values) / len(values))
    return Estimate(mean, mean - half, mean + half, len(values))


def coefficient_of_variation(values):
    """Sample standard deviation / mean; None for fewer than two values or a mean that is not positive."""
    values = [v for v in values if finite(v)]
    if len(values) < 2 or _mean(values) <= 0:
        return None
    return math.sqrt(_sample_variance(values)) / _mean(values)


def paired_ratio(pairs):
    """The ratio numerator / denominator from (denominator, numerator) pairs
    measured side by side: the geometric mean of the pairs' ratios, with the
    t-interval of their logarithms. None without a usable pair."""
    logs = [math.log(n / d) for d, n in pairs if finite(d) and finite(n) and d > 0 and n > 0]
    if not logs:
        return None
    centre = _mean(logs)
    if len(logs) < 2:
        return Estimate(math.exp(centre), None, None, len(logs))
    half = t_quantile(len(logs) - 1) * math.sqrt(_sample_variance(logs) / len(logs))
    return Estimate(math.exp(centre), math.exp(centre - half), math.exp(centre + half), len(logs))


def ratio_of_groups(before, after):
    """after / before for two independent groups of runs: the ratio of their
    geometric means, with Welch's t-interval on the logarithms. None when a
    side has no value; no interval while a side has a single value."""
    a = [math.log(v) for v in before if finite(v) and v > 0]
    b = [math.log(v) for v in after if finite(v) and v > 0]
    if not a or not b:
        return None
    centre = _mean(b) - _mean(a)
    n = len(a) + len(b)
    if len(a) < 2 or len(b) < 2:
        return Estimate(math.exp(centre), None, None, n)
    va, vb = _sample_variance(a) / len(a), _sample_variance(b) / len(b)
    if va + vb == 0:
        return Estimate(math.exp(centre), math.exp(centre), math.exp(centre), n)
    # Welch-Satterthwaite degrees of freedom.
    freedom = (va + vb) ** 2 / (va ** 2 / (len(a) - 1) + vb ** 2 / (len(b) - 1))
    half = t_quantile(freedom) * math.sqrt(va + vb)
    return Estimate(math.exp(centre), math.exp(centre - half), math.exp(centre + half), n)


def percent(fraction):
    """12% from 0.12; one decimal below 10%."""
    value = abs(fraction) * 100
    return ("%.0f" if value >= 9.95 else "%.1f") % value


def faster_words(ratio, numerator, denominator):
    """The verdict on a ratio of mean frame times numerator / denominator,
    e.g. "Vulkan faster by 12% (8–16%)": the faster side's frame rate is that
    much higher, i.e. the other side's frames take that much longer. Only
    when the whole interval lies on one side of 1; otherwise "no clear
    difference"."""
    if ratio is None:
        return "no verdict: no pair of measured runs"
    if ratio.low is None:
        return "no verdict: one repetition gives no interval"
    if ratio.high < 1:
        return "%s faster by %s%% (%s–%s%%)" % (numerator, percent(1 / ratio.value - 1),
                                               percent(1 / ratio.high - 1), percent(1 / ratio.low - 1))
    if ratio.low > 1:
        return "%s faster by %s%% (%s–%s%%)" % (denominator, percent(ratio.value - 1),
                                               percent(ratio.low - 1), percent(ratio.high - 1))
    return "no clear difference"


def faster_side(ratio):
    """"numerator", "denominator" or None, as faster_words decides."""
    if ratio is None or ratio.low is None:
        return None
    if ratio.high < 1:
        return "numerator"
    if ratio.low > 1:
        return "denominator"
    return None


def change_verdict(ratio):
    """The verdict on a change of mean frame time new / old: "slower" or
    "faster" when the whole interval says so, else "no change"; None when
    there is nothing to compare or no interval."""
    if ratio is None or ratio.low is None:
        return None
    if ratio.low > 1:
        return "slower"
    if ratio.high < 1:
        return "faster"
    return "no change"
