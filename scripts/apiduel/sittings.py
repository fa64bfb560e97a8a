"""How much the machine itself moves between two sittings, for compare: the
spread of a series' level from sitting to sitting, measured from the
history's earlier sittings of the same series on the same machine, or, when
the history holds too few, a stated default.

Two result sets always come from two sittings, and a machine that is a few
percent faster or slower in one of them (another program, heat, the
shared host's other guests) moves every combination of it. The runs within
a set cannot show that, so compare adds this movement to each change's
interval as a variance of its own (intervals.ratio_of_groups's `between`).

From the history: of each series (compare's combination under A's
settings, device and machine), the geometric means of its earlier suite
sittings (A's and B's own left out); the variance of their logarithms less
the part their own runs explain (each point's squared standard error) is
the sitting-to-sitting variance of one sitting's level, pooled over the
series by their degrees of freedom. The movement between two sittings is
twice that. Its degrees of freedom are the earlier sittings less one: the
movement is mostly the machine's, shared by every series of a sitting, so
the series do not add independent evidence.
"""
import dataclasses
import math
import os
import socket

import numpy

from apiduel import history
from apiduel import intervals
from apiduel import results as runfiles
from apiduel import store as db

# The standard deviation of the logarithm of the machine's movement between
# two sittings, when the history cannot measure it: this machine's
# calibration work moved 3.1% and 6.9% between sittings of one day
# (2026-12-17); their root mean square is 5.4%.
DEFAULT_MOVEMENT = 0.054
DEFAULT_SOURCE = ("the default of docs/statistics.md: this machine's calibration moved 3.1% and 6.9% between "
                  "sittings of one day, a spread of 5.4%")
# Fewer earlier sittings than this give the movement's variance so few
# degrees of freedom that its t quantile makes every interval useless: the
# default stands in until the history holds them.
MIN_SITTINGS = 5


@dataclasses.dataclass(frozen=True)
class Movement:
    """The variance of the logarithm of the machine's movement between two
    sittings, its degrees of freedom (infinite for the default), how many
    earlier sittings it rests on (0 for the default) and where it comes
    from, in words."""
    variance: float
    df: float
    sittings: int
    source: str

    @property
    def measured(self):
        return self.sittings > 0

    def reach(self, confidence):
        """How far the movement alone makes an interval reach at this confidence (a fraction)."""
        if self.variance <= 0:
            return 0.0
        return math.exp(intervals.t_quantile(min(self.df, 1e6), confidence) * math.sqrt(self.variance)) - 1


def default(why):
    return Movement(DEFAULT_MOVEMENT ** 2, math.inf, 0, "%s; %s" % (why, DEFAULT_SOURCE))


def point_variance(estimate, low, high, runs):
    """The squared standard error of a point's log estimate, from its 95% interval; 0 without one."""
    if low is None or high is None or runs is None or runs < 2 or not estimate or high <= estimate:
        return 0.0
    return (math.log(high / estimate) / intervals.t_quantile(runs - 1)) ** 2


def estimate(levels):
    """The movement from earlier sittings' levels: {sitting: {series:
    (log estimate, its squared standard error)}}. None with fewer than
    two sittings of a series."""
    series = {}
    for points in levels.values():
        for name, point in points.items():
            series.setdefault(name, []).append(point)
    pooled, freedom = 0.0, 0
    for points in series.values():
        if len(points) < 2:
            continue
        logs = numpy.array([p[0] for p in points])
        between = float(numpy.var(logs, ddof=1)) - float(numpy.mean([p[1] for p in points]))
        pooled += (len(points) - 1) * max(between, 0.0)
        freedom += len(points) - 1
    if not freedom:
        return None
    return 2 * pooled / freedom


def store_for(option, folders):
    """The store to read: -history URL, else $APIDUEL_HISTORY, else the
    history.sqlite beside the folders (where a sitting with --results DIR
    recorded itself) or in results/; None when no such file exists."""
    if option or os.environ.get(history.ENVIRONMENT):
        return history.store_url(option)
    for root in [os.path.dirname(os.path.abspath(f)) for f in folders] + [history.RESULTS_ROOT]:
        path = os.path.join(root, history.STORE_FILE)
        if os.path.exists(path):
            return db.sqlite_url(path)
    return None


def earlier_levels(url, machine, folder_a, folder_b):
    """{sitting id: {combination: (log estimate, squared standard error)}}
    of the store's earlier suite sittings of A's series on this machine."""
    # The store first: one that cannot be read is said before A's folder is looked at.
    store = db.Store(url, say=lambda text: None)
    try:
        rows = history.load_series(store)
    finally:
        store.close()
    sitting = history.read_folder(folder_a)
    own = {os.path.abspath(folder_a), os.path.abspath(folder_b)}
    wanted = {(p["combination"], db.canonical(p["settings"]), p["device"]["uuid"], p["device"]["name"])
              for p in sitting["points"] if p["metric"] == "mean_ms"}
    levels = {}
    for row in rows:
        key = (row["combination"], db.canonical(row["settings"]), row["uuid"], row["device"])
        if row["machine"] != machine or row["metric"] != "mean_ms" or key not in wanted:
            continue
        for point in row["points"]:
            if point["kind"] != "suite" or point["variant"] or os.path.abspath(point["folder"]) in own \
                    or not point["estimate"] or point["estimate"] <= 0:
                continue
            levels.setdefault(point["sitting_id"], {})[row["combination"]] = (
                math.log(point["estimate"]),
                point_variance(point["estimate"], point["low"], point["high"], point["runs"]))
    return levels


def movement(folder_a, folder_b, url_option=None, machine=None, use_history=True):
    """The machine's movement between the sittings of A and B (Movement).
    A store named by -history that cannot be read raises StoreError; one
    found otherwise gives the default, saying why."""
    if not use_history:
        return default("no history read (-no-history)")
    url = store_for(url_option, [folder_b, folder_a])
    if url is None:
        return default("no history store found")
    machine = machine or socket.gethostname()
    try:
        levels = earlier_levels(url, machine, folder_a, folder_b)
    except db.StoreError as error:
        if url_option:
            # A store asked for by name that cannot be read is the user's to mend, not to pass over.
            raise
        return default("the history (%s) cannot be read: %s" % (history.shown_url(url), db.one_line(error)))
    except runfiles.ResultsError as error:
        return default("A's series cannot be named for the history: %s" % db.one_line(error))
    found = len(levels)
    if found < MIN_SITTINGS:
        return default("the history (%s) holds %d earlier sitting%s of these series on %s, and %d are needed to "
                       "measure it" % (history.shown_url(url), found, "" if found == 1 else "s", machine,
                                       MIN_SITTINGS))
    variance = estimate(levels)
    if variance is None:
        return default("the history's %d earlier sittings hold no series twice" % found)
    return Movement(variance, found - 1, found, "measured from %d earlier sittings of these series on %s in the "
                    "history (%s)" % (found, machine, history.shown_url(url)))
