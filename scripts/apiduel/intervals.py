"""Figures across repetitions: estimates with 95% confidence intervals, their
spread, ratios of frame times with intervals, outlying runs, and the
verdicts in words.

Every interval here comes from repetitions (separate runs of a program),
never from the frames of one run, which are not independent samples. All
the figures are positive (times, rates), so every interval is made on their
logarithms and turned back: it can never reach 0 or below. The method is
Student's t: over the logarithms of the runs' values for one combination
(its estimate is then their geometric mean), over the logarithms of
per-round ratios for a ratio between combinations of one suite run (the
rounds interleave them, so each round's pair ran side by side), and Welch's
t over the logarithms of the runs' values for a ratio between two sets of
results. With the three to ten repetitions a suite can afford, rank tests
and bootstrap intervals cannot reach 95% or are too narrow; the t-interval is
the small-sample method with the stated coverage for figures that are
themselves averages of many frames.

When several changes are judged at once (compare's combinations, and their
overall change), each interval is made at 1 - 5%/m for m of them
(Bonferroni), so that all of them hold together at 95%. The overall change
of a set of combinations is the ratio of the per-round geometric means over
them, Welch's t over the rounds: the combinations of one round ran side by
side and share the machine's state, so they are not independent of each
other, but the rounds are.

--fail-above PCT, judged on such intervals (fail_above_outcome), has three
outcomes, each an exit status:

    0  FAIL_ABOVE_NONE         every interval's upper bound is below +PCT:
                               nothing is slower by more than PCT
    1  FAIL_ABOVE_SLOWER       some interval lies wholly above +PCT
    3  FAIL_ABOVE_CANNOT_TELL  neither: some interval reaches beyond +PCT
                               without lying above it, or some change has no
                               interval or too few runs for a verdict
(2 is left for results that cannot be read.)

No interval is given from a single value, from values that do not vary at
all (a zero-width interval would claim a certainty no measurement has), or
from a value of 0 or below, which has no logarithm: the figure is then too
noisy or too odd to bound, and the estimate says why in its note.
"""
import dataclasses
import functools
import math

import numpy
from scipy import special
from scipy import stats

from apiduel.formatting import size_percent

CONFIDENCE = 0.95
# A suite that adds rounds until its ratios are firm stops when a round
# happens to show little spread, and a plain 95% t interval taken at that
# point covers the true ratio only 89-93% of the time (simulated in
# tests/scripts/test_stopping.py). Its ratios therefore use the t quantile of
# this level, both to decide and to report: so made, the reported intervals
# cover at least 95% under the stopping rule, which is what they claim.
SEQUENTIAL_T_LEVEL = 0.98
# Above this coefficient of variation across repetitions, a combination's
# figures are called noisy.
NOISY_CV = 0.05
# A change whose whole interval lies within this either way of none is "no
# change"; a wider interval that includes none could hide a change of that
# size, and says "no clear difference".
NO_CHANGE_WITHIN = NOISY_CV
# A verdict in words needs this many repetitions (rounds, or runs on each
# side of a comparison): two runs that happen to agree must not read as firm.
VERDICT_MIN_RUNS = 3
# Outlying runs: the modified z-score 0.6745 (x - median) / MAD above this.
OUTLIER_Z = 3.5
# With fewer runs the median and the MAD rest on one or two runs' distances
# and the rule flags a run in about a quarter of perfectly normal series.
OUTLIER_MIN_RUNS = 5
# MAD of a normal distribution = 0.6745 sigma; when the MAD is 0 (more than
# half of the runs equal), the mean absolute deviation from the median,
# which is 0.7979 sigma, stands in for it.
MAD_PER_SIGMA = 0.6745
MEAN_AD_PER_SIGMA = 0.7979

@dataclasses.dataclass(frozen=True)
class Estimate:
    """A figure over runs: the estimate (value); its interval (low, high),
    None when there is none, and then note says why; and how many values or
    pairs it rests on (n; for two groups, the smaller group's count)."""
    value: float
    low: float | None
    high: float | None
    n: int
    note: str | None = None
    # For a change between two sittings whose interval also holds the
    # machine's movement between them: how far the interval of the runs
    # within the sets alone would reach, and how far the movement alone (as
    # relative_half_width).
    within: float | None = None
    between: float | None = None

NO_INTERVAL_ONE = "one run gives no interval"
NO_INTERVAL_SAME = "the runs do not vary, which gives no interval"
NO_INTERVAL_ZERO = "a value of 0 has no logarithm: too odd to bound"


def finite(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


@functools.lru_cache(maxsize=4096)
def t_quantile(degrees_of_freedom, confidence=CONFIDENCE):
    """The two-sided Student's t quantile: stats.t.ppf's value, from the
    ufunc behind it, forty times faster (simulations call it thousands of
    times)."""
    return float(special.stdtrit(degrees_of_freedom, 0.5 + confidence / 2))


def mean(values):
    """The arithmetic mean of the finite values, None without one."""
    values = [v for v in values if finite(v)]
    return float(numpy.mean(values)) if values else None


def _log_t(logs, n, confidence):
    """The t-interval of logarithms turned back: Estimate of exp(their mean)."""
    centre = float(numpy.mean(logs))
    if len(logs) < 2:
        return Estimate(math.exp(centre), None, None, n, NO_INTERVAL_ONE)
    deviation = float(numpy.std(logs, ddof=1))
    if deviation == 0:
        return Estimate(math.exp(centre), None, None, n, NO_INTERVAL_SAME)
    half = t_quantile(len(logs) - 1, confidence) * deviation / math.sqrt(len(logs))
    return Estimate(math.exp(centre), math.exp(centre - half), math.exp(centre + half), n)


def geometric_interval(values, confidence=CONFIDENCE):
    """The geometric mean of positive values with the t-interval of their
    logarithms; with a value of 0 or below, their arithmetic mean without an
    interval. None without a finite value."""
    values = [float(v) for v in values if finite(v)]
    if not values:
        return None
    if min(values) <= 0:
        return Estimate(float(numpy.mean(values)), None, None, len(values), NO_INTERVAL_ZERO)
    return _log_t(numpy.log(values), len(values), confidence)


def coefficient_of_variation(values):
    """Sample standard deviation / mean; None for fewer than two values or a mean that is not positive."""
    values = [v for v in values if finite(v)]
    if len(values) < 2 or numpy.mean(values) <= 0:
        return None
    return float(numpy.std(values, ddof=1) / numpy.mean(values))


def paired_ratio(pairs, confidence=CONFIDENCE):
    """The ratio numerator / denominator from (denominator, numerator) pairs
    measured side by side: the geometric mean of the pairs' ratios, with the
    t-interval of their logarithms. None without a usable pair."""
    logs = [math.log(n / d) for d, n in pairs if finite(d) and finite(n) and d > 0 and n > 0]
    if not logs:
        return None
    return _log_t(logs, len(logs), confidence)


def log_spread(estimate, confidence=CONFIDENCE):
    """The standard deviation of the logarithms behind a t-interval made by
    _log_t at this confidence; None without an interval."""
    if estimate is None or estimate.low is None or estimate.n < 2:
        return None
    return math.log(estimate.high / estimate.value) * math.sqrt(estimate.n) / t_quantile(estimate.n - 1, confidence)


def reach_after_more(estimate, more, confidence=CONFIDENCE):
    """How far (as relative_half_width says) the interval would reach with
    `more` further pairs of the same spread: what one more round buys."""
    spread = log_spread(estimate, confidence)
    if spread is None:
        return None
    n = estimate.n + more
    return math.exp(t_quantile(n - 1, confidence) * spread / math.sqrt(n)) - 1


def ratio_of_groups(before, after, confidence=CONFIDENCE, between=0.0, between_df=math.inf):
    """after / before for two independent groups of runs: the ratio of their
    geometric means, with Welch's t-interval on the logarithms. None when a
    side has no value; no interval while a side has a single value or
    neither side varies. between: a variance of the logarithms on top of the
    groups' own (the machine's movement between the sittings that measured
    them), estimated with between_df degrees of freedom (infinite for a
    figure taken as known); Welch-Satterthwaite combines them, and the
    Estimate's `within` says how far the groups' part alone reaches."""
    a = numpy.log([v for v in before if finite(v) and v > 0])
    b = numpy.log([v for v in after if finite(v) and v > 0])
    if not len(a) or not len(b):
        return None
    centre = float(numpy.mean(b) - numpy.mean(a))
    n = min(len(a), len(b))
    if n < 2:
        return Estimate(math.exp(centre), None, None, n, NO_INTERVAL_ONE)
    va, vb = float(numpy.var(a, ddof=1)) / len(a), float(numpy.var(b, ddof=1)) / len(b)
    if va + vb == 0:
        return Estimate(math.exp(centre), None, None, n, NO_INTERVAL_SAME)
    # Welch-Satterthwaite degrees of freedom.
    parts = va ** 2 / (len(a) - 1) + vb ** 2 / (len(b) - 1)
    half = t_quantile((va + vb) ** 2 / parts, confidence) * math.sqrt(va + vb)
    if between <= 0:
        return Estimate(math.exp(centre), math.exp(centre - half), math.exp(centre + half), n)
    within = half
    if math.isfinite(between_df):
        parts += between ** 2 / between_df
    # A known (or well measured) part adds degrees of freedom, which lowers
    # t: never let it narrow the interval of the runs alone.
    half = max(within, t_quantile((va + vb + between) ** 2 / parts, confidence) * math.sqrt(va + vb + between))
    alone = t_quantile(min(between_df, 1e6), confidence) * math.sqrt(between)
    return Estimate(math.exp(centre), math.exp(centre - half), math.exp(centre + half), n,
                    within=math.exp(within) - 1, between=math.exp(alone) - 1)


def relative_half_width(estimate):
    """How far the interval reaches from the estimate, as a fraction: the
    interval is estimate / (1 + w) to estimate x (1 + w), w = high / value - 1
    (a t-interval on the logarithms is symmetric there). None without one."""
    if estimate is None or estimate.low is None:
        return None
    return estimate.high / estimate.value - 1


def outliers(values):
    """The indices of the outlying values and their modified z-scores, on
    the logarithms of the values (times spread in proportion to their size,
    so a run twice as slow is as far out as one twice as fast): 0.6745
    |x - median| / MAD above 3.5 (the MAD being the median of the absolute
    deviations from the median). When the MAD is 0, the mean absolute
    deviation stands in for it (0.7979 |x - median| / mean AD); when that is
    0 too, every value is the median and none is outlying. Fewer than five
    positive finite values are too few to judge: []. Missing values, and
    values of 0 or below (no logarithm), keep their place and are never
    outlying."""
    present = [(i, math.log(v)) for i, v in enumerate(values) if finite(v) and v > 0]
    if len(present) < OUTLIER_MIN_RUNS:
        return []
    numbers = numpy.array([v for _, v in present])
    median = numpy.median(numbers)
    deviation = numpy.abs(numbers - median)
    mad = stats.median_abs_deviation(numbers)
    if mad > 0:
        scores = MAD_PER_SIGMA * deviation / mad
    else:
        mean_ad = numpy.mean(deviation)
        if mean_ad == 0:
            return []
        scores = MEAN_AD_PER_SIGMA * deviation / mean_ad
    return [(index, float(score)) for (index, _), score in zip(present, scores) if score > OUTLIER_Z]


def _no_verdict(ratio, paired=True):
    """Why a ratio gives no verdict, or None when it gives one. paired: a
    ratio of rounds within a suite; else of two groups of runs."""
    if ratio is None:
        return "no verdict: no pair of measured runs"
    if ratio.n < VERDICT_MIN_RUNS:
        if paired:
            return "no verdict: %d round%s, a verdict needs %d" % (ratio.n, "" if ratio.n == 1 else "s",
                                                                  VERDICT_MIN_RUNS)
        return "no verdict: a side has %d run%s, a verdict needs %d on each" % (
            ratio.n, "" if ratio.n == 1 else "s", VERDICT_MIN_RUNS)
    if ratio.low is None:
        return "no verdict: " + ratio.note
    return None


def faster_words(ratio, numerator, denominator):
    """The verdict on a ratio of mean frame times numerator / denominator,
    e.g. "Vulkan faster by 12% (8–16%)": the faster side's frame rate is that
    much higher, i.e. the other side's frames take that much longer. Only
    with three rounds or more and when the whole interval lies on one side of
    1; otherwise "no clear difference" or why there is no verdict."""
    reason = _no_verdict(ratio)
    if reason:
        return reason
    if ratio.high < 1:
        return "%s faster by %s%% (%s–%s%%)" % (numerator, size_percent(1 / ratio.value - 1),
                                               size_percent(1 / ratio.high - 1), size_percent(1 / ratio.low - 1))
    if ratio.low > 1:
        return "%s faster by %s%% (%s–%s%%)" % (denominator, size_percent(ratio.value - 1),
                                               size_percent(ratio.low - 1), size_percent(ratio.high - 1))
    return "no clear difference"


def faster_side(ratio):
    """"numerator", "denominator" or None, as faster_words decides."""
    if _no_verdict(ratio):
        return None
    if ratio.high < 1:
        return "numerator"
    if ratio.low > 1:
        return "denominator"
    return None


def reach_from_none(ratio):
    """How far a ratio's interval reaches from 1 either way, as a fraction:
    max(high - 1, 1 - low). None without an interval."""
    if ratio is None or ratio.low is None:
        return None
    return max(ratio.high - 1, 1 - ratio.low)


def change_verdict(ratio):
    """The verdict on a change of mean frame time new / old: "slower" or
    "faster" when the whole interval says so; "no change" when it includes
    none and lies within ±5% (NO_CHANGE_WITHIN); else "no clear
    difference". None when there is nothing to compare, no interval, or
    fewer than three runs on a side (change_missing_verdict says which)."""
    if _no_verdict(ratio, paired=False):
        return None
    if ratio.low > 1:
        return "slower"
    if ratio.high < 1:
        return "faster"
    return "no change" if reach_from_none(ratio) <= NO_CHANGE_WITHIN else "no clear difference"


def change_missing_verdict(ratio):
    """Why change_verdict gives none, in words ("no verdict: 2 runs, a
    verdict needs 3"); None when it gives one."""
    return _no_verdict(ratio, paired=False)


def bonferroni(members, confidence=CONFIDENCE):
    """The confidence of each of members intervals that hold together at confidence."""
    return 1 - (1 - confidence) / max(members, 1)


def overall_change(rounds_before, rounds_after, confidence=CONFIDENCE, between=0.0, between_df=math.inf):
    """The overall change after / before of several combinations: each side a
    list of rounds, each round its values in one order of combinations
    (None where a round has no value for one). Per round the geometric mean
    over the combinations; the change is the ratio of these between the
    sides with Welch's t interval (ratio_of_groups), so that whatever the
    combinations of a round share (the machine's state then) counts in its
    spread. A round that lacks a combination's value is left out. None
    without a complete round on each side. between, between_df: as for
    ratio_of_groups."""
    def means(rounds):
        return [math.exp(float(numpy.mean(numpy.log(values)))) for values in rounds
                if values and all(finite(v) and v > 0 for v in values)]
    before, after = means(rounds_before), means(rounds_after)
    if not before or not after:
        return None
    return ratio_of_groups(before, after, confidence, between, between_df)


FAIL_ABOVE_NONE = 0
FAIL_ABOVE_SLOWER = 1
FAIL_ABOVE_CANNOT_TELL = 3


def fail_above_outcome(estimates, pct):
    """What --fail-above PCT says of these changes new / old ({name: Estimate
    or None}, each interval already corrected for how many are judged at
    once): (FAIL_ABOVE_SLOWER, the names whose whole interval lies above
    1 + PCT/100) when there are any; else (FAIL_ABOVE_CANNOT_TELL, the names
    whose interval reaches that far, or that have no interval or fewer runs
    than a verdict needs) when there are any; else (FAIL_ABOVE_NONE, []):
    every upper bound is below it. The names keep the order given."""
    limit = 1 + pct / 100
    slower, unclear = [], []
    for name, estimate in estimates.items():
        if _no_verdict(estimate, paired=False):
            unclear.append(name)
        elif estimate.low > limit:
            slower.append(name)
        elif estimate.high >= limit:
            unclear.append(name)
    if slower:
        return FAIL_ABOVE_SLOWER, slower
    if unclear:
        return FAIL_ABOVE_CANNOT_TELL, unclear
    return FAIL_ABOVE_NONE, []
