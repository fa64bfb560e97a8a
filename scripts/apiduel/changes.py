"""Change points of a series of estimates: where its level moved, by how much,
and how noisy it is around that.

The method (docs/history.md gives its error rates): on the logarithms of the
points, every place i with at least MIN_SIDE points on each side is a
candidate; the WINDOW points before it and the WINDOW points from it on
(never reaching across a change already found) are compared by

  - the size: the change of their medians, which must reach MIN_CHANGE;
  - the test: the two-sided Mann-Whitney U test (exact), whose p must stay
    below the level of one place, level().

The level shares FALSE_ALARMS, the false alarms a whole check may raise,
among every candidate place of every series it judges (Bonferroni): a store
of noise alone raises a false change in at most that share of checks, however
many series it holds. A series is too short to check when no place of it can
reach the level: the smallest p of the exact test on a and b points is
2 / C(a + b, a) (6 against 6: 2/924 = 0.00216).

Ranks and medians make one outlying point count as one point, never as a
change. The candidate with the smallest p (then the largest difference of the
windows' means) is kept, and the rest are tested again with their windows
ending at it, until none passes; so a step is not found again a few points
away by windows that still reach across it.

A change's size is the ratio of the geometric means of points the test never
saw: up to WINDOW on each side beyond the windows of this change and of its
neighbours, with Welch's t-interval on the logarithms. The windows that found
a change differ more than its true size (they were chosen for it); while
fewer than MIN_OUTSIDE such points lie on a side, the size comes from those
windows and is marked as an upper figure (`overstated`).
"""
import dataclasses
import functools
import math

import numpy

from apiduel import intervals

WINDOW = 15
MIN_SIDE = 6
# The false changes one check may raise, over every series it judges.
FALSE_ALARMS = 0.05
MIN_CHANGE = 0.05
MIN_OUTSIDE = 3


@dataclasses.dataclass
class Change:
    """A change before point `index` (0-based): the level after over the level
    before (size, an Estimate), its p, and whether the size comes from the
    points that found it (an upper figure)."""
    index: int
    size: object
    p: float
    overstated: bool = False


def places(count, min_side=MIN_SIDE):
    """How many candidate places a series of `count` points has."""
    return max(0, count - 2 * min_side + 1)


def level(count, series=1, false_alarms=FALSE_ALARMS, min_side=MIN_SIDE):
    """The p one place must stay below, in a check of `series` series, for a
    series of `count` points: false_alarms shared among all their places."""
    return false_alarms / (series * places(count, min_side)) if places(count, min_side) else 0.0


def smallest_p(before, after):
    """The smallest two-sided p of the exact Mann-Whitney test on these many points."""
    return 2.0 / math.comb(before + after, before)


def can_find(count, series=1, window=WINDOW, min_side=MIN_SIDE, false_alarms=FALSE_ALARMS):
    """Whether a series of `count` points can show a change at all at the level
    of a check of `series` series (its widest place, the middle, decides)."""
    if not places(count, min_side):
        return False
    middle = count // 2
    return smallest_p(min(window, middle), min(window, count - middle)) < level(count, series, false_alarms,
                                                                                 min_side)


def shortest(series=1, window=WINDOW, min_side=MIN_SIDE, false_alarms=FALSE_ALARMS):
    """The fewest points in which a change can be found, in a check of `series` series."""
    count = 2 * min_side
    while not can_find(count, series, window, min_side, false_alarms):
        count += 1
        if count > 2 * window and smallest_p(window, window) >= level(count, series, false_alarms, min_side):
            return None  # longer series only lower the level further
    return count


@functools.lru_cache(maxsize=None)
def _orders(before, after):
    """How many of the C(before + after, before) orders of two groups give
    each U, 0 to before x after: the exact null distribution of the
    Mann-Whitney U statistic (U(a, b) = U(a - 1, b) shifted by b, plus U(a, b - 1))."""
    if not before or not after:
        return numpy.ones(1)
    counts = numpy.zeros(before * after + 1)
    shorter = _orders(before - 1, after)
    counts[after:after + len(shorter)] += shorter
    counts[:before * (after - 1) + 1] += _orders(before, after - 1)
    return counts


@functools.lru_cache(maxsize=None)
def _lower_tail(before, after):
    counts = _orders(before, after)
    return numpy.cumsum(counts) / counts.sum()


def rank_test(before, after):
    """The two-sided p of the exact Mann-Whitney U test of each row of before
    against the same row of after: scipy.stats.mannwhitneyu's with
    method="exact", whose every call costs milliseconds where a check makes
    one for each size of window of each series, again after each change."""
    u = (before[:, :, None] > after[:, None, :]).sum(axis=(1, 2)) + 0.5 * (
        before[:, :, None] == after[:, None, :]).sum(axis=(1, 2))
    extreme = numpy.floor(numpy.minimum(u, before.shape[1] * after.shape[1] - u)).astype(int)
    return numpy.minimum(1.0, 2 * _lower_tail(before.shape[1], after.shape[1])[extreme])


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


def _candidates(logs, start, end, window, min_side, alpha, threshold):
    """(p, -difference of the means, place) of every place between start and
    end that passes, its windows not reaching beyond them."""
    # The places by the sizes of their windows, so that each size is tested in one vectorised call.
    by_sizes = {}
    for place in range(start + min_side, end - min_side + 1):
        by_sizes.setdefault((min(window, place - start), min(window, end - place)), []).append(place)
    found = []
    for (before_size, after_size), chosen in by_sizes.items():
        chosen = numpy.array(chosen)
        before = logs[chosen[:, None] - before_size + numpy.arange(before_size)]
        after = logs[chosen[:, None] + numpy.arange(after_size)]
        wide = numpy.abs(numpy.median(after, axis=1) - numpy.median(before, axis=1)) >= threshold
        if not wide.any():
            continue
        p = rank_test(before[wide], after[wide])
        # Equal p (both sides wholly apart) is settled by the difference of the means.
        difference = numpy.abs(after[wide].mean(axis=1) - before[wide].mean(axis=1))
        found += [(float(pv), -float(d), int(place)) for pv, d, place in zip(p, difference, chosen[wide])
                  if pv < alpha]
    return found


def detect(values, window=WINDOW, min_side=MIN_SIDE, series=1, false_alarms=FALSE_ALARMS, min_change=MIN_CHANGE,
           alpha=None):
    """The changes of a series of positive values, in order (Change), in a
    check of `series` series (alpha: the level of a place, else level())."""
    logs = numpy.log(numpy.asarray(values, dtype=float))
    count = len(logs)
    if alpha is None:
        alpha = level(count, series, false_alarms, min_side)
    threshold = math.log1p(min_change)
    # The candidates of each stretch between the changes kept; a change splits its stretch in two.
    stretches = {(0, count): _candidates(logs, 0, count, window, min_side, alpha, threshold)}
    p_of = {}
    while any(stretches.values()):
        (start, end), found = min(((key, min(found)) for key, found in stretches.items() if found),
                                  key=lambda item: item[1])
        p, _, place = found
        p_of[place] = p
        del stretches[(start, end)]
        for part in ((start, place), (place, end)):
            stretches[part] = _candidates(logs, part[0], part[1], window, min_side, alpha, threshold)
    kept = sorted(p_of)
    changes = []
    for number, place in enumerate(kept):
        previous = kept[number - 1] if number else None
        following = kept[number + 1] if number + 1 < len(kept) else None
        # Beyond this change's windows and its neighbours' (which saw the points next to them).
        before_end = place - window
        before_start = max(0 if previous is None else previous + window, before_end - window)
        after_start = place + window
        after_end = min(count if following is None else following - window, after_start + window)
        outside = before_end - before_start >= MIN_OUTSIDE and after_end - after_start >= MIN_OUTSIDE
        if not outside:  # the points between the neighbouring changes, the windows' own
            before_start, before_end = max(previous or 0, place - window), place
            after_start, after_end = place, min(count if following is None else following, place + window)
        size = intervals.ratio_of_groups(list(numpy.exp(logs[before_start:before_end])),
                                         list(numpy.exp(logs[after_start:after_end])))
        changes.append(Change(place, size, p_of[place], not outside))
    return changes
