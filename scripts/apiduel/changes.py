"""Change points of a series of estimates: where its level moved, by how much,
and how noisy it is around that.

The method (docs/history.md gives its false-alarm rate): on the logarithms
of the points, every place i with at least MIN_SIDE points on each side is
a candidate; the WINDOW points before it and the WINDOW points from it on
are compared by

  - the size: the change of their medians, which must reach MIN_CHANGE;
  - the test: the two-sided Mann-Whitney U test (exact), whose p must stay
    below ALPHA.

Ranks and medians make one outlying point count as one point, never as a
change. Of candidates closer than MIN_SIDE, the one with the smallest p
(then the largest difference of the windows' means) is kept. A change's size is then given as the ratio
of the geometric means of the points between it and its neighbouring
changes (at most WINDOW a side), with Welch's t-interval on the logarithms.
"""
import dataclasses
import math

import numpy
from scipy import stats

from apiduel import intervals

WINDOW = 10
MIN_SIDE = 6
ALPHA = 0.002
MIN_CHANGE = 0.05


@dataclasses.dataclass
class Change:
    """A change before point `index` (0-based): the level after over the level before (size, an Estimate), and its p."""
    index: int
    size: object
    p: float


def noise(values, cuts=()):
    """The series' noise around its levels: the robust standard deviation
    (1.4826 x the median absolute deviation) of the logarithms within the
    stretches between the cuts, as a fraction (exp(sd) - 1); None with fewer
    than 3 points."""
    logs = numpy.log(numpy.asarray(values, dtype=float))
    bounds = [0] + list(cuts) + [len(logs)]
    deviations = []
    for start, end in zip(bounds, bounds[1:]):
        stretch = logs[start:end]
        if len(stretch):
            deviations.extend(stretch - numpy.median(stretch))
    if len(deviations) < 3:
        return None
    return math.expm1(1.4826 * float(numpy.median(numpy.abs(deviations))))


def detect(values, window=WINDOW, min_side=MIN_SIDE, alpha=ALPHA, min_change=MIN_CHANGE):
    """The changes of a series of positive values, in order (Change)."""
    logs = numpy.log(numpy.asarray(values, dtype=float))
    count = len(logs)
    threshold = math.log1p(min_change)
    # The places by the sizes of their windows, so that each size is tested in one vectorised call.
    by_sizes = {}
    for place in range(min_side, count - min_side + 1):
        by_sizes.setdefault((min(window, place), min(window, count - place)), []).append(place)
    candidates = []
    for (before_size, after_size), places in by_sizes.items():
        places = numpy.array(places)
        before = logs[places[:, None] - before_size + numpy.arange(before_size)]
        after = logs[places[:, None] + numpy.arange(after_size)]
        wide = numpy.abs(numpy.median(after, axis=1) - numpy.median(before, axis=1)) >= threshold
        if not wide.any():
            continue
        p = stats.mannwhitneyu(before[wide], after[wide], axis=1, alternative="two-sided", method="exact").pvalue
        # Equal p (both sides wholly apart) is settled by the difference of the means.
        difference = numpy.abs(after[wide].mean(axis=1) - before[wide].mean(axis=1))
        candidates += [(float(pv), -float(d), int(place)) for pv, d, place in zip(p, difference, places[wide])
                       if pv < alpha]
    kept = []
    for _, _, place in sorted(candidates):
        if all(abs(place - other) >= min_side for other in kept):
            kept.append(place)
    kept.sort()
    changes = []
    for number, place in enumerate(kept):
        start = max(kept[number - 1] if number else 0, place - window)
        end = min(kept[number + 1] if number + 1 < len(kept) else count, place + window)
        before, after = numpy.exp(logs[start:place]), numpy.exp(logs[place:end])
        p = next(p for p, _, other in candidates if other == place)
        changes.append(Change(place, intervals.ratio_of_groups(list(before), list(after)), p))
    return changes
