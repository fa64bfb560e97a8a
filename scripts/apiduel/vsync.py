"""Vertical sync that apiduel did not ask for: a run whose frame times bunch
at whole multiples of the display's refresh interval was paced by the
display, whatever present mode it asked for (a driver's control panel or
Mesa's vblank_mode can force vertical sync on every program).

The rule (bunching): with T = 1000 / refresh_hz ms and each frame's nearest
multiple k = max(1, round(t / T)),

  - at least MIN_SHARE (75%) of the measured frames lie within TOLERANCE
    (10%) of T of their k * P, where P is the period those frames keep,
    sum(t) / sum(k) over them (found twice: first near multiples of T,
    then near multiples of that);
  - and P is T to within what an integer refresh rate rounds off
    (0.5 / refresh_hz of T) plus three standard errors of P.

Unsynchronised frames whose offset to the display is arbitrary put on
average 2 * TOLERANCE = 20% of their frames that near a multiple, whatever
their spread: a wide spread gives about that, and only a spread narrower
than the tolerance can reach 75%, by its mean happening to sit near a
multiple, which the period test then mostly rejects. Runs the rule cannot
judge give None: no refresh rate (Xvfb gives none), fewer than MIN_FRAMES
frames, or a median frame longer than MAX_MULTIPLE intervals, where a
frame's own noise outgrows the interval and vertical sync adds at most one
interval to a frame of several.

Simulated in tests/scripts/test_vsync.py (fixed seeds, 300 frames a run,
100 runs at each of 60, 144 and 240 Hz per row): unsynchronised lognormal
frame times, means log-uniform from 2 to 80 ms, are flagged in at most 5%
of the judged runs at spreads (sigma of the logarithm) of 0.01 and 0.03,
and at most 1% at 0.1, 0.3 and 0.5 (measured: 2, 1, 0, 0, 0 of about 220);
frames at k * T of a display anywhere within the rounding of its rate (k
always 1, from 1-2, from 1-4) with normal jitter of 1%, 3% and 6% of T
(6%: 1 ms at 60 Hz, 0.25 ms at 240 Hz) are flagged in at least 95% of the
runs (measured: 298 to 300 of 300)."""
import dataclasses
import re

import numpy

from apiduel import results
from apiduel.formatting import number, percent

TOLERANCE = 0.1
MIN_SHARE = 0.75
MIN_FRAMES = 20
MAX_MULTIPLE = 4
# GLFW gives the refresh rate as an integer: a 59.94 Hz mode says 60.
RATE_ROUNDING_HZ = 0.5


@dataclasses.dataclass
class Pacing:
    """What bunching found: bunched True (paced by the display), False, or
    None (cannot tell, why in note); the share of frames within the
    tolerance of a multiple and the period they keep, in ms."""
    bunched: bool | None
    share: float | None = None
    period_ms: float | None = None
    note: str | None = None


def bunching(frame_times_ms, refresh_hz):
    """Whether a run's measured frame times (ms) bunch at whole multiples of
    the refresh interval of a display of refresh_hz (None: not known)."""
    if not refresh_hz or refresh_hz <= 0:
        return Pacing(None, note="no refresh rate")
    times = numpy.asarray(frame_times_ms, dtype=float)
    if times.size < MIN_FRAMES:
        return Pacing(None, note="fewer than %d frames" % MIN_FRAMES)
    interval = 1000.0 / refresh_hz
    if numpy.median(times) > MAX_MULTIPLE * interval:
        return Pacing(None, note="frames longer than %d refresh intervals" % MAX_MULTIPLE)
    period = interval
    # Twice: the frames near multiples of the nominal interval give the
    # display's own period, and the frames near multiples of that decide.
    for _ in range(2):
        multiples = numpy.maximum(1.0, numpy.rint(times / period))
        near = numpy.abs(times - multiples * period) <= TOLERANCE * interval
        if near.sum() < 2:
            return Pacing(False, float(near.mean()))
        period = float(times[near].sum() / multiples[near].sum())
    share = float(near.mean())
    if share < MIN_SHARE:
        return Pacing(False, share, period)
    # The standard error of that period, from the scatter of the frames about it.
    scatter = numpy.std(times[near] - multiples[near] * period, ddof=1)
    error = scatter * numpy.sqrt(near.sum()) / multiples[near].sum()
    allowed = interval * RATE_ROUNDING_HZ / refresh_hz + 3 * error
    return Pacing(bool(abs(period - interval) <= allowed), share, period)

SWAP_INTERVAL = re.compile(r"^swap interval (-?[0-9]+)$")


def vsync_asked(present_mode):
    """Whether the present mode a run used (its JSON's window.present_mode)
    waits for the display by apiduel's request: Fifo, FifoRelaxed or a swap
    interval other than 0. False for Immediate, Mailbox, swap interval 0 and
    an OpenGL driver without swap control (apiduel could not ask); None for
    a mode it does not know or a file that does not say."""
    if present_mode in ("Fifo", "FifoRelaxed"):
        return True
    if present_mode in ("Immediate", "Mailbox", "driver default (no swap control)"):
        return False
    match = SWAP_INTERVAL.match(present_mode) if isinstance(present_mode, str) else None
    return int(match.group(1)) != 0 if match else None


def run_pacing(document, csv_path):
    """A measured run's display_pacing as summary.json lists it: the
    display's refresh rate, whether the run asked for vertical sync, and
    what bunching found in its CSV's measured frames (bunched None and why
    where it cannot tell)."""
    window = document.get("window") if isinstance(document, dict) else None
    window = window if isinstance(window, dict) else {}
    hz = window.get("refresh_hz")
    hz = hz if isinstance(hz, int) and not isinstance(hz, bool) and hz > 0 else None
    pacing = Pacing(None, note="no refresh rate")
    if hz is not None:
        try:
            pacing = bunching(results.measured_frame_times(csv_path) if csv_path else [], hz)
        except results.ResultsError as error:
            pacing = Pacing(None, note="no frame times: %s" % error)
    mode = window.get("present_mode") if isinstance(window.get("present_mode"), str) else None
    return {"refresh_hz": hz, "present_mode": mode, "vsync_asked": vsync_asked(mode), "bunched": pacing.bunched,
            "share_at_multiples": pacing.share, "period_ms": pacing.period_ms, "note": pacing.note}


def forced_warning(paced_runs):
    """The summary's warning about runs paced by the display although
    apiduel asked for no vertical sync; none when there were none.
    paced_runs: (run id, its run_pacing or None) for each run."""
    forced = [(run_id, pacing) for run_id, pacing in paced_runs
              if (pacing or {}).get("bunched") and pacing["vsync_asked"] is False]
    if not forced:
        return []
    return ["Vertical sync forced: %s. apiduel asked for no vertical sync (or could not set it), yet these runs' "
            "frame times bunch at multiples of the display's refresh interval: a driver setting (a control panel, "
            "Mesa's vblank_mode) made them wait for the display, so they measure its refresh rate as much as the "
            "API. Switch it off (vblank_mode=0 for Mesa's OpenGL drivers, vertical sync \"off\" or \"application "
            "decides\" in the driver's control panel) and run again." % ", ".join(
                "%s (%s) %s of its frames at multiples of %s ms (%d Hz)" % (
                    run_id, pacing["present_mode"], percent(pacing["share_at_multiples"]),
                    number(1000.0 / pacing["refresh_hz"], 2), pacing["refresh_hz"]) for run_id, pacing in forced)]
