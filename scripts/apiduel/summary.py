"""The summary of a comparison suite: the figures of every combination over
its repetitions with 95% intervals, the verdicts of each scene, the rounds
that ran and why the suite stopped, the outlying runs, what else the machine
was doing, warnings about noise and few frames, and every run in the order
it ran. Built once as data (summary.json); summary.md and summary.png are
drawn from it."""
import dataclasses
import json

import numpy

from apiduel import calibration
from apiduel import devices
from apiduel import intervals
from apiduel import listing
from apiduel import overrides
from apiduel import results as runfiles
from apiduel import vsync
from apiduel.formatting import cell, duration, number, percent, size_percent, span
from apiduel.formatting import estimate as estimate_text

SCHEMA_VERSION = 3
# Variants in the order they are shown, and their colours (the chart's test
# looks for these).
VARIANTS = [("gl", False, "GL", "#2f6fb0"), ("gl", True, "GL -m", "#8db8e2"),
            ("vk", False, "VK", "#c0392b"), ("vk", True, "VK -m", "#eb9c92")]
API_NAMES = {"gl": "OpenGL", "vk": "Vulkan"}
# The frame's phases on the main thread, stacked, and the device's time beside them.
PHASES = [("update_ms", "scene update", "#7a9e3f"), ("api_ms", "API calls / recording", "#e0a526"),
          ("submit_ms", "submit, present, wait", "#8c8c8c")]
DEVICE_COLOUR = "#5b3f8c"
# The main thread waits for the device for more than this share of its frame:
# "device"; for less than half of it: "CPU"; "balanced" in between.
BALANCED_MARGIN = 0.10
# (key, row label, digits, frames a run needs for the figure to be firm)
FIGURES = [("mean_ms", "Mean frame time, ms", 2, 0),
           ("p99_ms", "p99, ms", 2, 100),
           ("p99_9_ms", "p99.9, ms", 2, 1000),
           ("low_1pct_fps", "1% low (mean of the slowest 1%), FPS", 2, 100),
           ("low_1pct_percentile_fps", "1% low (1000 / p99), FPS", 2, 100),
           ("low_1pct_time_share_fps", "1% low (frame at 1% of the time), FPS", 2, 100),
           ("low_0_1pct_fps", "0.1% low (mean of the slowest 0.1%), FPS", 2, 1000),
           ("low_0_1pct_percentile_fps", "0.1% low (1000 / p99.9), FPS", 2, 1000),
           ("low_0_1pct_time_share_fps", "0.1% low (frame at 0.1% of the time), FPS", 2, 1000),
           ("low_1pct_mean_fps", None, 2, 100),
           ("low_0_1pct_mean_fps", None, 2, 1000),
           ("draw_calls_per_s", "Draw calls/s", 0, 0),
           ("api_per_draw_us", "API time per draw, µs", 3, 0),
           ("worker_api_per_draw_us", "Workers' API time per draw, µs", 3, 0)]
# Figures without a label are in summary.json only: the mean lows under
# their named keys, the same values as low_1pct_fps and low_0_1pct_fps.
# Stutter per run and per combination (frames may be 0: arithmetic means).
STUTTER_KEYS = ("stutter_frames", "stutter_time_share")
FEW_FRAMES_MARK = "†"
# A run needs this many measured frames for its own figures to be more than
# a handful of frames; the suite asks for them with -min-frames.
RUN_MIN_FRAMES = 10
BELOW_MIN_FRAMES_MARK = "‡"
# A ratio is settled when its interval reaches no further than this from it
# (ratio / 1.1 to ratio x 1.1): the suite adds rounds until every one is.
FIRM_WITHIN = 0.10
# A run shared the machine when other processes used more than this share of
# its CPU capacity during the run's measured period.
SHARED_MACHINE_SHARE = 0.10
INTERVAL_METHOD = ("per combination: geometric mean of the runs' values with Student's t interval on their "
                   "logarithms, turned back; ratios: geometric mean of the per-round ratios with Student's t "
                   "interval on their logarithms (in a suite that adds rounds until its ratios are firm, with the "
                   "t quantile of 98%, which keeps 95% coverage under that stopping rule); no interval from one "
                   "run, from runs that do not vary, or from a value of 0 (no logarithm); a verdict needs 3 rounds")
OUTLIER_RULE = ("modified z-score 0.6745 |x - median| / MAD of the logarithms of a combination's measured runs' "
                "mean frame times above 3.5; with a MAD of 0, 0.7979 |x - median| / mean absolute deviation; judged "
                "from 5 runs; named, never dropped, and no reason by itself to add rounds")


def variant_label(api, multithreaded):
    return next(label for a, m, label, _ in VARIANTS if (a, m) == (api, multithreaded))


def variant_words(api, multithreaded):
    return API_NAMES[api] + (" -m" if multithreaded else "")


def scenes(tests):
    ordered = []
    for test in tests:
        if (test.number, test.scene) not in ordered:
            ordered.append((test.number, test.scene))
    return ordered


def bound_by(update, api, wait):
    """Which side bounds the frames, judged from the main thread's own
    figures, which mean the same in both APIs (the device's times do not:
    OpenGL's timer spans the device waiting for draws still being issued,
    Vulkan's only the execution of a buffer recorded in full). "device" when
    the main thread waits for the device (submit_ms: OpenGL's swap, Vulkan's
    acquire, submit and present) for more than BALANCED_MARGIN of its
    frame, "CPU: API" or "CPU: update" (the larger of its own work) when it
    waits for less than half of that, "balanced" in between, and "n/a"
    without the figures."""
    if update is None or api is None or wait is None:
        return "n/a"
    total = update + api + wait
    if total <= 0:
        return "n/a"
    if wait > BALANCED_MARGIN * total:
        return "device"
    if wait >= BALANCED_MARGIN / 2 * total:
        return "balanced"
    return "CPU: API" if api >= update else "CPU: update"


def _error_text(result):
    document = result.json
    if isinstance(document, dict) and (document.get("run") or {}).get("error"):
        return document["run"]["error"]
    return " ".join(result.error) or None


@dataclasses.dataclass
class Placement:
    """Where a run's threads ran during its measured period: the process's
    threads (the driver's among them), their moves between CPUs and the main
    thread's, and the main thread's involuntary context switches."""
    threads: int | None
    migrations: int | None
    main_thread_migrations: int | None
    involuntary_switches: int | None


@dataclasses.dataclass
class RunEntry:
    """One run of the suite, its fields in the order summary.json lists
    them (to_json): what it ran, how it ended and what it measured, its
    modified z-score when it is an outlier of its combination, and what else
    the machine was doing."""
    position: int
    id: str
    combination: str
    repetition: int
    command_line: str
    outcome: str
    exit_status: int | None
    ended_by: str | None = None
    error: str | None = None
    frames: int | None = None
    measured_s: float | None = None
    mean_ms: float | None = None
    stutter_frames: float | None = None
    stutter_time_share: float | None = None
    below_min_frames: bool = False
    outlier: float | None = None
    machine_load: dict = dataclasses.field(default_factory=lambda: runfiles.machine_load(None))
    shared_machine: bool | None = None
    swapchain_recreations: int | None = None
    # The surface stayed suboptimal after a re-making, which then stopped.
    suboptimal_stayed: bool | None = None
    default_framebuffer_samples: int | None = None
    placement: Placement | None = None
    # Whether the display paced it (vertical sync forced outside apiduel): only measured runs have frames to judge.
    display_pacing: dict | None = None

    def to_json(self):
        return dataclasses.asdict(self)


def run_record(result):
    """One run of the suite (RunEntry)."""
    test, document, status = result.test, result.json, result.status
    outcome = "not run" if status is None else runfiles.result_outcome(result)
    entry = RunEntry(result.position, result.id, test.id, result.repetition, test.command_line, outcome, status)
    if isinstance(document, dict):
        entry.ended_by = (document.get("run") or {}).get("ended_by")
        entry.frames = (document.get("measured") or {}).get("frames")
        entry.measured_s = runfiles.figure(document, "elapsed_s")
        entry.mean_ms = runfiles.figure(document, "mean_ms")
        for key in STUTTER_KEYS:
            setattr(entry, key, runfiles.figure(document, key))
        entry.machine_load = runfiles.machine_load(document)
        others = entry.machine_load["others_cpu_share"]
        entry.shared_machine = None if others is None else others > SHARED_MACHINE_SHARE
    recreations = ((document.get("window") or {}) if isinstance(document, dict) else {}).get("swapchain_recreations")
    entry.swapchain_recreations = recreations if isinstance(recreations, int) else None
    stayed = ((document.get("window") or {}) if isinstance(document, dict) else {}).get("suboptimal_stayed")
    entry.suboptimal_stayed = stayed if isinstance(stayed, bool) else None
    samples = ((document.get("window") or {}) if isinstance(document, dict) else {}).get("default_framebuffer_samples")
    entry.default_framebuffer_samples = samples if isinstance(samples, int) else None
    entry.placement = placement_of(document)
    if outcome == "measured":
        entry.display_pacing = vsync.run_pacing(document, getattr(result, "csv", None))
        entry.below_min_frames = runfiles.measured_frames(document) < RUN_MIN_FRAMES
    if outcome == "failed":
        entry.error = _error_text(result) or (
            "it completed without a measured frame" if status == 0 else "exit status %s" % status)
    return entry


def run_entry(result):
    """One run of the suite as summary.json lists it: the dict that the
    ramp's and the A/B sitting's summaries extend with their own fields."""
    return run_record(result).to_json()


def placement_of(document):
    """Where a run's threads ran (Placement), as the run list shows it; None
    for files that do not say."""
    placement = document.get("placement") if isinstance(document, dict) else None
    if not isinstance(placement, dict):
        return None
    switches = placement.get("context_switches") or {}
    return Placement(placement.get("threads"), placement.get("migrations"), placement.get("main_thread_migrations"),
                     switches.get("involuntary") if isinstance(switches, dict) else None)


@dataclasses.dataclass
class Figure:
    """A figure over a combination's measured runs: the geometric mean of
    their values with its interval (None without a value; its note says why
    there is no interval), each run's value, and whether it rests on a run
    with fewer frames than the figure needs to be firm (few_frames) or than
    a run needs at all (below_min_frames)."""
    estimate: intervals.Estimate | None
    values: list
    few_frames: bool
    below_min_frames: bool

    def to_json(self):
        estimate = self.estimate
        return {"estimate": estimate.value if estimate else None,
                "ci95": [estimate.low, estimate.high] if estimate and estimate.low is not None else None,
                "no_interval": estimate.note if estimate else None,
                "runs": estimate.n if estimate else 0,
                "values": self.values,
                "few_frames": self.few_frames,
                "below_min_frames": self.below_min_frames}


def _figure_entry(documents, key, needed_frames):
    """A figure over a combination's measured runs (Figure)."""
    values = [runfiles.figure(d, key) for d in documents]
    frames = [runfiles.measured_frames(d) for d, v in zip(documents, values) if v is not None]
    return Figure(intervals.geometric_interval(values), values,
                  bool(needed_frames) and any(f < needed_frames for f in frames),
                  any(f < RUN_MIN_FRAMES for f in frames))


# How a present mode paces frames, as both APIs' runs record it (Vulkan's
# mode by name, OpenGL's swap interval): runs that present in different ways
# are not measured alike.
PRESENT_PACING = {"Immediate": "no vertical sync", "swap interval 0": "no vertical sync",
                  "Mailbox": "mailbox", "Fifo": "vertical sync", "swap interval 1": "vertical sync",
                  "FifoRelaxed": "adaptive vertical sync", "swap interval -1": "adaptive vertical sync"}


def presented_as(document):
    """The present mode a run used, as it recorded it; None for files that do not say."""
    window = document.get("window") if isinstance(document, dict) else None
    mode = window.get("present_mode") if isinstance(window, dict) else None
    return mode if isinstance(mode, str) else None


def present_difference(modes_a, modes_b):
    """Whether two groups of runs presented differently: their modes pace
    frames differently, or one of them presented at a driver's default that
    nobody can tell (an OpenGL driver without swap control)."""
    if not modes_a or not modes_b or set(modes_a) == set(modes_b):
        return False
    paces = [{PRESENT_PACING.get(mode, "unknown: " + mode) for mode in modes} for modes in (modes_a, modes_b)]
    return paces[0] != paces[1] or any(p.startswith("unknown") for group in paces for p in group)


def drawn_sizes(document):
    """The sizes a run drew at, as "WxH" texts: at the start, and at the end
    when it changed during the run; empty for files that do not say."""
    window = (document or {}).get("window") if isinstance(document, dict) else None
    if not isinstance(window, dict) or not isinstance(window.get("surface_width"), int):
        return []
    sizes = ["%dx%d" % (window["surface_width"], window.get("surface_height", 0))]
    if window.get("resized") and isinstance(window.get("end_width"), int):
        sizes.append("%dx%d" % (window["end_width"], window.get("end_height", 0)))
    return sizes


def scene_sizes(combinations, result_list, runs, scene_number):
    """Per combination of the scene, the sizes its measured runs drew at
    (by label), and the runs that changed size while they ran."""
    per_label, resized = {}, []
    for combination in combinations:
        if combination.test.number != scene_number:
            continue
        sizes = []
        for result, run in zip(result_list, runs):
            if run.combination != combination.id or run.outcome != "measured":
                continue
            drawn = drawn_sizes(result.json)
            if len(drawn) > 1:
                resized.append("%s from %s to %s" % (run.id, drawn[0], drawn[-1]))
            sizes += [size for size in drawn if size not in sizes]
        per_label[combination.label] = sizes
    return per_label, resized


@dataclasses.dataclass
class Span:
    """The smallest and the largest of the runs' values."""
    min: float
    max: float


def _span(values):
    values = [v for v in values if v is not None]
    return Span(min(values), max(values)) if values else None


def _json_or_none(record):
    return dataclasses.asdict(record) if record is not None else None


@dataclasses.dataclass
class MeanOfRuns:
    """A figure that may be 0 in every run (stutter): the arithmetic mean of the runs' values, and the values."""
    mean: float | None
    values: list


@dataclasses.dataclass
class Phases:
    """The mean over a combination's measured runs of their mean times per
    frame in each phase on the main thread, and of the device's time; None
    where the runs do not say."""
    update_ms: float | None
    api_ms: float | None
    submit_ms: float | None
    gpu_ms: float | None


@dataclasses.dataclass
class CombinationFigures:
    """A combination's figures over its measured runs, as summary.json lists
    them (to_json): how its runs ended, the FIGURES and the stutter by key,
    its outlying runs, and the spans of its runs' frames and times."""
    test: listing.Combination
    repetitions: int
    outcomes: dict
    measured_runs: list
    figures: dict
    stutter: dict
    outliers: list
    frames_per_run: Span | None
    measured_s_per_run: Span | None
    phases_mean_ms: Phases

    @property
    def id(self):
        return self.test.id

    @property
    def label(self):
        return variant_label(self.test.api, self.test.multithreaded)

    @property
    def cv(self):
        return intervals.coefficient_of_variation(self.figures["mean_ms"].values)

    @property
    def noisy(self):
        return self.cv is not None and self.cv > intervals.NOISY_CV

    def to_json(self):
        test, phases = self.test, self.phases_mean_ms
        return {"id": test.id, "test": test.number, "scene": test.scene, "api": test.api,
                "multithreaded": test.multithreaded, "label": self.label, "title": test.title,
                "repetitions": self.repetitions, "outcomes": self.outcomes, "measured_runs": self.measured_runs,
                **{key: figure.to_json() for key, figure in self.figures.items()},
                **{key: dataclasses.asdict(mean) for key, mean in self.stutter.items()},
                "cv": self.cv, "noisy": self.noisy, "outliers": self.outliers,
                "frames_per_run": _json_or_none(self.frames_per_run),
                "measured_s_per_run": _json_or_none(self.measured_s_per_run),
                "phases_mean_ms": dataclasses.asdict(phases),
                "bound_by": bound_by(phases.update_ms, phases.api_ms, phases.submit_ms)}


def combination_entry(test, own):
    """A combination's figures over its measured runs (CombinationFigures);
    own: (result, RunEntry) of each of its runs. Marks its outlying runs in
    their entries."""
    measured = [(result.json, run) for result, run in own if run.outcome == "measured"]
    documents = [document for document, _ in measured]
    outcomes = [run.outcome for _, run in own]
    figures = {key: _figure_entry(documents, key, needed) for key, _, _, needed in FIGURES}
    stutter = {}
    for key in STUTTER_KEYS:
        values = [runfiles.figure(d, key) for d in documents]
        stutter[key] = MeanOfRuns(intervals.mean(values), values)
    outliers = []
    for index, score in intervals.outliers(figures["mean_ms"].values):
        measured[index][1].outlier = score
        outliers.append(measured[index][1].id)
    phases = Phases(*(intervals.mean([runfiles.figure(d, field.name, "mean") for d in documents])
                      for field in dataclasses.fields(Phases)))
    return CombinationFigures(
        test, len(own), {name: outcomes.count(name) for name in ("measured", "interrupted", "failed", "not run")},
        [run.id for _, run in measured], figures, stutter, outliers,
        _span([runfiles.figure(d, "frames") for d in documents]),
        _span([runfiles.figure(d, "elapsed_s") for d in documents]), phases)


def ratio_fields(estimate, confidence):
    """A paired ratio's figures as the summary gives them and the stopping
    rule reads them: the ratio, its interval, how far that reaches now and
    after one more round of the same spread, and the pairs it rests on."""
    return {"ratio": estimate.value if estimate else None,
            "ci95": [estimate.low, estimate.high] if estimate and estimate.low is not None else None,
            "no_interval": estimate.note if estimate else None,
            "within": intervals.relative_half_width(estimate),
            "within_next_round": intervals.reach_after_more(estimate, 1, confidence),
            "pairs": estimate.n if estimate else 0}


@dataclasses.dataclass
class Ratio:
    """A variant's mean frame time over OpenGL's in one scene, paired by
    round (estimate, made at confidence), as summary.json lists it
    (to_json): its verdict, the faster side's combination (None without a
    verdict), whether it rests on a run with few frames, and whether its two
    sides ran on different devices or presented differently (presented: each
    side's present modes)."""
    name: str
    scene: str
    numerator: str
    denominator: str
    estimate: intervals.Estimate | None
    confidence: float
    verdict: str
    faster: str | None
    below_min_frames: bool
    devices_differ: bool = False
    presented: dict = dataclasses.field(default_factory=dict)
    present_differs: bool = False

    def to_json(self):
        return {"name": self.name, "scene": self.scene, "numerator": self.numerator, "denominator": self.denominator,
                **ratio_fields(self.estimate, self.confidence),
                "verdict": self.verdict, "faster": self.faster, "below_min_frames": self.below_min_frames,
                "devices_differ": self.devices_differ, "presented": self.presented,
                "present_differs": self.present_differs}


def ratio_entry(scene_number, scene, combinations, runs, api, multithreaded, confidence=intervals.CONFIDENCE):
    """The ratio of a variant's mean frame time to OpenGL's in one scene,
    paired by round (Ratio), with its verdict, how far its interval reaches,
    and how far it would reach after one more round of the same spread."""
    base = next((c for c in combinations if c.test.number == scene_number and c.test.api == "gl"
                 and not c.test.multithreaded), None)
    other = next((c for c in combinations if c.test.number == scene_number and c.test.api == api
                  and c.test.multithreaded == multithreaded), None)
    if base is None or other is None:
        return None

    def by_round(combination):
        return {r.repetition: r for r in runs if r.combination == combination.id and r.outcome == "measured"}

    gl, variant = by_round(base), by_round(other)
    rounds = [k for k in sorted(gl) if k in variant]
    estimate = intervals.paired_ratio([(gl[k].mean_ms, variant[k].mean_ms) for k in rounds], confidence)
    numerator = variant_words(api, multithreaded)
    side = intervals.faster_side(estimate)
    return Ratio("%s / GL" % other.label, "%d %s" % (scene_number, scene), other.id, base.id, estimate, confidence,
                 intervals.faster_words(estimate, numerator, "OpenGL"),
                 {"numerator": other.id, "denominator": base.id}.get(side),
                 any(gl[k].below_min_frames or variant[k].below_min_frames for k in rounds))


@dataclasses.dataclass
class SceneVerdicts:
    """A scene's ratios to OpenGL (Ratio), the sizes each of its
    combinations drew at (by label) and the runs that changed size while
    they ran, as summary.json lists them (to_json)."""
    test: int
    scene: str
    ratios: list
    drawn_at: dict
    resized_runs: list

    @property
    def sizes_differ(self):
        """Frame times of different sizes are not comparable: a scene is
        flagged when they are not all one size."""
        every = {size for sizes in self.drawn_at.values() for size in sizes}
        return len(every) > 1 or bool(self.resized_runs)

    def to_json(self):
        return {"test": self.test, "scene": self.scene, "ratios": [ratio.to_json() for ratio in self.ratios],
                "drawn_at": self.drawn_at, "resized_runs": self.resized_runs, "sizes_differ": self.sizes_differ}


def scene_unsettled(scene, firm_within=FIRM_WITHIN):
    """What keeps one scene's answer from being firm, in words: every ratio
    whose interval reaches further than ±10% or that has none yet. Empty
    when the scene is firm. An outlying run is named in the summary but is
    no reason by itself to go on: ordinary noise names one in most suites of
    ten combinations."""
    items = []
    for ratio in scene["ratios"]:
        name = "%s %s" % (ratio["scene"], ratio["name"])
        if ratio["pairs"] < intervals.VERDICT_MIN_RUNS:
            items.append("%s has %d round%s of the %d a verdict needs" % (
                name, ratio["pairs"], "" if ratio["pairs"] == 1 else "s", intervals.VERDICT_MIN_RUNS))
        elif ratio["within"] is None:
            items.append("%s has no interval (%s)" % (name, ratio["no_interval"]))
        elif ratio["within"] > firm_within:
            items.append("%s still ±%s%%" % (name, size_percent(ratio["within"])))
    return items


def unsettled(data, firm_within=FIRM_WITHIN):
    """What keeps the answer from being firm, scene by scene (scene_unsettled)."""
    return [item for scene in data["scenes"] for item in scene_unsettled(scene, firm_within)]


def describe_machine(result_list):
    documents = [r.json for r in result_list if isinstance(r.json, dict)]
    gl = next((d for d in documents if (d.get("test") or {}).get("api") == "gl"), None)
    vk = next((d for d in documents if (d.get("test") or {}).get("api") == "vk"), None)
    machine = {"opengl": None, "vulkan": None, "tool": None}
    if gl and isinstance(gl.get("device"), dict):
        machine["opengl"] = {"renderer": gl["device"].get("renderer"), "version": gl["device"].get("version")}
    if vk and isinstance(vk.get("device"), dict):
        machine["vulkan"] = {"name": vk["device"].get("name"), "api_version": vk["device"].get("api_version"),
                             "driver_version": vk["device"].get("driver_version")}
    tool = (gl or vk or {}).get("tool")
    if isinstance(tool, dict):
        machine["tool"] = {"version": tool.get("version"), "revision": tool.get("revision")}
    return machine


def _load_words(load):
    """What else the machine was doing during a run, in words."""
    if load["others_cpu_share"] is None:
        return "what else the machine was doing is not recorded"
    text = "other processes used %s of the machine's CPU" % percent(load["others_cpu_share"])
    if load["steal_cpu_share"]:
        text += " (steal %s)" % percent(load["steal_cpu_share"])
    if load["load_average_1min"] is not None:
        text += ", load average %s" % number(load["load_average_1min"], 2)
    return text


def shared_machine_warning(runs):
    """The runs during which other processes used more than their share of
    the machine, as a warning; none when there were none. runs: as
    summary.json lists them."""
    return _shared_machine_words([(r["id"], r["machine_load"]["others_cpu_share"]) for r in runs
                                  if r["shared_machine"]], len([r for r in runs if r["outcome"] != "not run"]))


def _shared_machine_words(shared, ran):
    """shared_machine_warning's words; shared: (run id, others' CPU share) of
    each shared run, ran: how many runs ran."""
    if not shared:
        return []
    return ["Shared machine: in %d of %d runs other processes used more than %s of the machine's CPU "
            "capacity (%s; the run list has each one's load average). Their figures include that noise; "
            "the runs beside them in the order may too." % (
                len(shared), ran, percent(SHARED_MACHINE_SHARE),
                ", ".join("%s %s" % (run_id, percent(share)) for run_id, share in shared))]


def presented_words(ratio):
    """"VK -m Mailbox, GL swap interval 0": how each side of a ratio presented."""
    numerator, denominator = ratio.name.split(" / ")
    return ", ".join("%s %s" % (label, " / ".join(ratio.presented[side]))
                     for label, side in ((numerator, "numerator"), (denominator, "denominator")))


@dataclasses.dataclass
class Outlier:
    """An outlying run: its mean frame time against the median of its
    combination's measured runs, its modified z-score, and what else the
    machine was doing."""
    run: str
    combination: str
    mean_ms: float
    median_ms: float
    runs: int
    z: float
    machine_load: dict
    shared_machine: bool | None


def _warnings(combinations, scene_list, runs, outliers):
    warnings = []
    differing = ["%s %s (%s)" % (ratio.scene, ratio.name, presented_words(ratio))
                 for scene in scene_list for ratio in scene.ratios if ratio.present_differs]
    if differing:
        warnings.append("Presented differently: %s. A run that waits for the display is not measured like one that "
                        "does not, and an OpenGL driver without swap control presents at a default of its own that "
                        "nobody can read back: these verdicts may compare the presentation as much as the API. "
                        "Give both the same with -present (immediate or fifo) where the driver has swap control."
                        % "; ".join(differing))
    for combination in combinations:
        if combination.noisy:
            values = ", ".join("%s %s ms" % (run_id, number(value, 2)) for run_id, value in
                               zip(combination.measured_runs, combination.figures["mean_ms"].values))
            warnings.append("Noisy: %d %s %s: its %d measured runs spread by %s (coefficient of variation; %s). "
                            "More rounds (-budget MINUTES, -repeat N) or a quieter machine narrow its interval." %
                            (combination.test.number, combination.test.scene, combination.label,
                             len(combination.measured_runs), percent(combination.cv), values))
    for outlier in outliers:
        warnings.append("Outlying run: %s %s ms against the median %s ms of %s's %d measured runs (modified "
                        "z-score %.1f); %s. It counts like every other run." % (
                            outlier.run, number(outlier.mean_ms, 2), number(outlier.median_ms, 2),
                            outlier.combination, outlier.runs, outlier.z, _load_words(outlier.machine_load)))
    warnings += _shared_machine_words([(r.id, r.machine_load["others_cpu_share"]) for r in runs if r.shared_machine],
                                      len([r for r in runs if r.outcome != "not run"]))
    few = [r for r in runs if r.below_min_frames]
    if few:
        warnings.append("Few frames: %d measured run%s measured fewer than %d frames (%s): %s mean frame time rests "
                        "on a handful of frames, and every figure resting on %s is marked %s." % (
                            len(few), "" if len(few) == 1 else "s", RUN_MIN_FRAMES,
                            ", ".join("%s %s" % (r.id, r.frames) for r in few),
                            "its" if len(few) == 1 else "each one's", "it" if len(few) == 1 else "one",
                            BELOW_MIN_FRAMES_MARK))
    multisampled = [r for r in runs if r.default_framebuffer_samples]
    if multisampled:
        warnings.append("Multisampling forced: %s. apiduel asks for no multisampling; a driver setting (a control "
                        "panel, an environment variable) forced it on OpenGL's window, whose frames then do more work "
                        "than Vulkan's: switch it off and run again." % ", ".join(
                            "%s drew into %d samples" % (r.id, r.default_framebuffer_samples) for r in multisampled))
    warnings += vsync.forced_warning([(r.id, r.display_pacing) for r in runs])
    remade = [r for r in runs if r.swapchain_recreations]
    if remade:
        warnings.append("Swapchain re-made: %s. Each re-making waits for the device to be idle and counts in its "
                        "frame: the window's size or the display changed, or the surface answered suboptimal "
                        "(then it is re-made once, and no more when it stays suboptimal). Keep the window as it is "
                        "and run again if the frame times matter." % ", ".join(
                            "%s %d time%s%s" % (r.id, r.swapchain_recreations, "" if r.swapchain_recreations == 1
                                                else "s", " (stayed suboptimal)" if r.suboptimal_stayed else "")
                            for r in remade))
    for scene in scene_list:
        if scene.sizes_differ:
            drawn = "; ".join("%s %s" % (label, ", ".join(sizes) or "n/a") for label, sizes in scene.drawn_at.items())
            changed = (" Resized while running: %s." % ", ".join(scene.resized_runs)) if scene.resized_runs else ""
            warnings.append("Different sizes: %d %s was drawn at more than one size (%s).%s Frame times of "
                            "different sizes are not comparable, nor are its verdicts: keep the window at the size it "
                            "asks for (a window manager that tiles or resizes it changes what is measured) and run "
                            "again." % (scene.test, scene.scene, drawn, changed))
    return warnings


def build(tests, result_list, settings):
    """Everything the summary says, as data (the document summary.json
    holds). result_list holds every planned run in the order of the suite,
    with status None for a run that did not happen; settings: planned_rounds,
    adaptive, budget_s (None without adaptive rounds), time_limit_s (None:
    frames only), frame_limit (None: time only), min_frames, seed, order (how
    the runs were ordered) and stopped_by (0 or the signal). Its "rounds"
    (how many ran and why the suite stopped) is the suite's to fill in: None
    until then."""
    runs = [run_record(r) for r in result_list]
    combinations = [combination_entry(t, [(r, e) for r, e in zip(result_list, runs) if e.combination == t.id])
                    for t in tests]
    outliers = []
    for combination in combinations:
        values = [v for v in combination.figures["mean_ms"].values if v is not None]
        for run in runs:
            if run.combination == combination.id and run.outlier is not None:
                outliers.append(Outlier(run.id, run.combination, run.mean_ms, float(numpy.median(values)),
                                        len(values), run.outlier, run.machine_load, run.shared_machine))
    scene_list = []
    confidence = intervals.SEQUENTIAL_T_LEVEL if settings.get("adaptive") else intervals.CONFIDENCE
    for test_number, scene in scenes(tests):
        ratios = [r for r in (ratio_entry(test_number, scene, combinations, runs, api, mt, confidence)
                              for api, mt in (("vk", False), ("vk", True), ("gl", True))) if r]
        for ratio in ratios:
            ratio.devices_differ = devices.differ([(r.id, r.json) for r in result_list
                                                   if r.test.id in (ratio.numerator, ratio.denominator)])
            ratio.presented = {side: sorted({presented_as(r.json) for r in result_list
                                             if r.test.id == getattr(ratio, side) and presented_as(r.json)})
                               for side in ("numerator", "denominator")}
            ratio.present_differs = present_difference(ratio.presented["numerator"], ratio.presented["denominator"])
        scene_list.append(SceneVerdicts(test_number, scene, ratios,
                                        *scene_sizes(combinations, result_list, runs, test_number)))
    measured_s = _span([r.measured_s for r in runs if r.outcome == "measured"])
    stopped = settings.get("stopped_by") or 0
    return {
        "schema_version": SCHEMA_VERSION,
        "kind": "suite summary",
        "machine": describe_machine(result_list),
        "devices": devices.check([(r.id, r.json) for r in result_list]),
        "settings": {"window": settings.get("window"), "planned_rounds": settings["planned_rounds"], "adaptive": settings.get("adaptive", False),
                     "budget_s": settings.get("budget_s"), "time_limit_s": settings["time_limit_s"],
                     "frame_limit": settings.get("frame_limit"), "min_frames": settings.get("min_frames"),
                     "warm_up_s": 1.0, "seed": settings.get("seed"), "order": settings.get("order"),
                     "confidence": intervals.CONFIDENCE, "ratio_t_level": confidence,
                     "verdict_min_rounds": intervals.VERDICT_MIN_RUNS,
                     "firm_within": FIRM_WITHIN, "run_min_frames": RUN_MIN_FRAMES,
                     "shared_machine_share": SHARED_MACHINE_SHARE, "outlier_rule": OUTLIER_RULE,
                     "noisy_cv": intervals.NOISY_CV, "balanced_margin": BALANCED_MARGIN,
                     "interval_method": INTERVAL_METHOD},
        "rounds": None,
        "completed": not stopped,
        "stopped_by": {2: "SIGINT", 15: "SIGTERM"}.get(stopped, "signal %d" % stopped) if stopped else None,
        "measured_s_per_run": _json_or_none(measured_s),
        "combinations": [combination.to_json() for combination in combinations],
        "scenes": [scene.to_json() for scene in scene_list],
        "outliers": [dataclasses.asdict(outlier) for outlier in outliers],
        "warnings": _warnings(combinations, scene_list, runs, outliers) + overrides.warnings(result_list),
        "runs": [run.to_json() for run in runs],
    }


def write_json(data, path):
    with open(path, "w", encoding="utf-8") as file:
        # allow_nan=False: a NaN or infinity would be a fault here, never a value.
        json.dump(data, file, indent=2, ensure_ascii=False, allow_nan=False)
        file.write("\n")


# ---- text ---------------------------------------------------------------

# Why a figure has no interval, as its cell says it (one run: just the value).
NO_INTERVAL_CELL = {intervals.NO_INTERVAL_ONE: "", intervals.NO_INTERVAL_SAME: " (runs identical: no interval)",
                    intervals.NO_INTERVAL_ZERO: " (a run's value is 0: no interval)"}


def figure_cell(figure, digits):
    if figure["estimate"] is None:
        return None
    low, high = figure["ci95"] or (None, None)
    text = estimate_text(figure["estimate"], low, high, digits)
    if not figure["ci95"]:
        text += NO_INTERVAL_CELL.get(figure["no_interval"], "")
    if figure["few_frames"]:
        text += " " + FEW_FRAMES_MARK
    if figure["below_min_frames"]:
        text += " " + BELOW_MIN_FRAMES_MARK
    return text


def ratio_cell(ratio):
    if ratio is None:
        return "-"
    if ratio["ratio"] is None:
        return "n/a"
    text = "%.2f" % ratio["ratio"]
    if ratio["ci95"]:
        text += " (%.2f–%.2f)" % tuple(ratio["ci95"])
    if ratio["below_min_frames"]:
        text += " " + BELOW_MIN_FRAMES_MARK
    return text


def _no_figures(combination):
    runs = combination["outcomes"]
    for name in ("interrupted", "failed", "not run"):
        if runs[name]:
            return name
    return "n/a"


def rounds_run(data):
    """The rounds that measured something."""
    return max((r["repetition"] for r in data["runs"] if r["outcome"] == "measured"), default=0)


def about_lines(data):
    settings, machine = data["settings"], data["machine"]
    about = "Every combination once per round, in a balanced order (the runs below, in order)"
    asked = []
    if settings["time_limit_s"] is not None:
        asked.append("%g s" % settings["time_limit_s"])
    if settings.get("frame_limit") is not None:
        asked.append("%d frames" % settings["frame_limit"])
    at_least = (" and at least %d frames" % settings["min_frames"]
                if settings.get("min_frames") and settings["time_limit_s"] is not None else "")
    about += "; each run asked for %s%s after a %g s warm-up" % (" or ".join(asked), at_least, settings["warm_up_s"])
    measured = data["measured_s_per_run"]
    if measured:
        about += " and measured %s–%s s" % (number(measured["min"], 2), number(measured["max"], 2))
    about += machine_words(machine)
    about += devices.asked_text(settings.get("window"))
    return [about + "."]


def machine_words(machine):
    """"; OpenGL: ...; Vulkan: ...; apiduel ..." for what describe_machine found."""
    words = ""
    if machine["opengl"]:
        words += "; OpenGL: %s, %s" % (machine["opengl"]["renderer"], machine["opengl"]["version"])
    if machine["vulkan"]:
        words += "; Vulkan: %s, API %s, driver %s" % (machine["vulkan"]["name"], machine["vulkan"]["api_version"],
                                                       machine["vulkan"]["driver_version"])
    if machine["tool"]:
        words += "; apiduel %s (%s)" % (machine["tool"]["version"], machine["tool"]["revision"])
    return words


def widest_words(widest):
    """Which scene was widest when a round was added (suite.decide's
    "widest"), in words: "widest: 1 balls ±28%", and whether its round
    still fitted the budget."""
    if not widest:
        return "no scene unsettled"
    reach = "±%s%%" % size_percent(widest["within"]) if widest["within"] is not None else "no interval yet"
    return "widest: %s %s %s%s" % (widest["scene"], widest["name"], reach,
                                   "" if widest["fits"] else ", whose round no longer fits the budget")


def rounds_lines(data):
    """How many rounds each scene ran, why each added one was added, and why the suite stopped."""
    rounds = data["rounds"]
    if not rounds:
        return []
    added = len(rounds["added"])
    per_scene = rounds.get("per_scene") or []
    counts = {entry["rounds"] for entry in per_scene}
    if len(counts) > 1:
        text = "Rounds: %s (%d planned%s) in %s" % (
            ", ".join("%s %d" % (entry["scene"], entry["rounds"]) for entry in per_scene), rounds["planned"],
            ", %d added" % added if added else "", duration(rounds["elapsed_s"]))
    else:
        text = "%d round%s ran (%d planned%s) in %s" % (
            rounds["run"], "" if rounds["run"] == 1 else "s", rounds["planned"],
            ", %d added" % added if added else "", duration(rounds["elapsed_s"]))
    if rounds["round_s"]:
        text += "; a whole round took %s" % span(duration(min(rounds["round_s"])), duration(max(rounds["round_s"])))
    if data["settings"]["adaptive"]:
        text += "; budget %s" % duration(data["settings"]["budget_s"])
    lines = ["## Rounds", "", text + ".", ""]
    names = {entry["test"]: entry["scene"] for entry in per_scene}
    lines += ["- Round %d%s added: %s%s." % (entry["round"], " of %s" % names[entry["scene"]] if "scene" in entry
                                            and entry["scene"] in names else "", ", ".join(entry["because"]),
                                            "; " + widest_words(entry["widest"]) if entry.get("widest") else "")
              for entry in rounds["added"]]
    lines += ["- Stopped: %s." % rounds["stop_reason"], ""]
    times = (data.get("calibration") or {}).get("times_s")
    if times:
        lines += ["The machine's own speed (%s, once a round between runs): median %s s over %d round%s, from %s "
                  "to %s s. `./run.sh compare` shows how it moved between two sittings." % (
                      data["calibration"]["work"], number(float(numpy.median(times)), 3), len(times),
                      "" if len(times) == 1 else "s", number(min(times), 3), number(max(times), 3)), ""]
    memory = calibration.memory_times_of(data)
    if memory:
        work, times = memory
        lines += ["Its memory (%s, at the same moments): median %s s, from %s to %s s. The terrain's and shadow "
                  "mapping's frames slow with the memory, which the CPU work above does not feel." % (
                      work, number(float(numpy.median(times)), 3), number(min(times), 3), number(max(times), 3)),
                  ""]
    return lines


def markdown(data):
    lines = ["# OpenGL against Vulkan", ""] + about_lines(data) + [""]
    lines += [("**%s**" if data["devices"]["same"] is False else "%s") % data["devices"]["text"], ""]
    lines += rounds_lines(data)
    if data["stopped_by"]:
        lines += ["The suite was stopped (%s): runs marked *not run* did not happen, and the figures rest on "
                  "the runs that were measured." % data["stopped_by"], ""]
    if rounds_run(data) < intervals.VERDICT_MIN_RUNS:
        lines += ["%s no verdict: a verdict needs %d rounds (`./run.sh -repeat %d` or more)." % (
            "One round gives" if rounds_run(data) == 1 else "%d rounds give" % rounds_run(data),
            intervals.VERDICT_MIN_RUNS, intervals.VERDICT_MIN_RUNS), ""]

    lines += ["## Verdicts", "",
              "Ratios of mean frame times to OpenGL's (above 1: more time per frame than OpenGL), with their "
              "95% intervals over the rounds and how far each interval reaches from its ratio." + (
                  " The suite stops adding rounds once a scene's ratios are firm, which a plain t interval would not "
                  "survive: these are made with the t quantile of %s, so that they still cover 95%%." % percent(
                      data["settings"]["ratio_t_level"]) if data["settings"].get("ratio_t_level", 0.95) > 0.95
                  else ""), "",
              "| Scene | Ratio (95% CI) | Reaches | Verdict |", "|---|---|---|---|"]
    for scene in data["scenes"]:
        for ratio in scene["ratios"]:
            lines.append("| %d %s | %s %s | %s | %s%s%s%s |" % (
                scene["test"], scene["scene"], ratio["name"], ratio_cell(ratio),
                "±%s%%" % size_percent(ratio["within"]) if ratio["within"] is not None else "-",
                ratio["verdict"], " (sizes differ: not comparable)" if scene["sizes_differ"] else "",
                " (devices differ: not comparable)" if ratio["devices_differ"] else "",
                " (presented differently)" if ratio.get("present_differs") else ""))
    lines.append("")

    for scene in data["scenes"]:
        shown = [c for c in data["combinations"] if c["test"] == scene["test"]]
        lines += ["## %d %s" % (scene["test"], scene["scene"]), "",
                  "| Geometric mean over the runs (95% CI) | " + " | ".join(c["label"] for c in shown) + " |",
                  "|---|" + "---|" * len(shown)]
        for key, label, digits, _ in FIGURES:
            if label is None:
                continue
            cells = [figure_cell(c[key], digits) or _no_figures(c) for c in shown]
            lines.append("| %s | %s |" % (label, " | ".join(cells)))
            if key == "mean_ms":
                lines.append("| Spread across runs (CV) | %s |" % " | ".join(percent(c["cv"]) for c in shown))
                lines.append("| Outlying runs | %s |" % " | ".join(_outliers_text(c) for c in shown))
        lines.append("| Stutter frames per run (share of the time) | %s |" % " | ".join(
            _stutter_text(c) for c in shown))
        lines.append("| Measured frames per run | %s |" % " | ".join(
            _span_text(c["frames_per_run"], 0) for c in shown))
        lines.append("| Measured time per run, s | %s |" % " | ".join(
            _span_text(c["measured_s_per_run"], 2) for c in shown))
        lines.append("| Bound by | %s |" % " | ".join(c["bound_by"] for c in shown))
        lines.append("| Drawn at, px | %s |" % " | ".join(
            ", ".join(scene["drawn_at"].get(c["label"], [])) or "n/a" for c in shown))
        lines.append("| Runs measured | %s |" % " | ".join(_runs_text(c) for c in shown))
        lines.append("")

    lines += ["Intervals are 95%%, over the runs: the geometric mean of the runs' figures with Student's t interval "
              "on their logarithms, turned back, so that no bound reaches 0; a figure with a run's value of 0 has "
              "none. The spread is the coefficient of variation of the runs' mean frame times. Outlying runs: "
              "modified z-score of the logarithms on median and MAD above %g, judged from %d runs; they count "
              "like every other run and add no round by themselves. %s: the figure rests on fewer measured frames per run than it needs to be firm (100 for p99 "
              "and 1%% low, 1,000 for p99.9 and 0.1%% low), so a few slow frames decide it. %s: it rests on a run "
              "that measured fewer than %d frames. Bound by, from the main thread's own figures: *device* when it waits for "
              "the device (in the swap, or acquiring, submitting and presenting) for more than %d%% of its frame, "
              "*CPU: API* or *CPU: update* (the larger of its own work) when it waits for less than %g%%, "
              "*balanced* in between, *n/a* without the figures." %
              (intervals.OUTLIER_Z, intervals.OUTLIER_MIN_RUNS, FEW_FRAMES_MARK, BELOW_MIN_FRAMES_MARK,
               RUN_MIN_FRAMES, BALANCED_MARGIN * 100, BALANCED_MARGIN * 50), ""]

    notes = list(data["warnings"])
    for run in data["runs"]:
        if run["outcome"] == "failed":
            notes.append("Failed: %s (%s, exit status %s): %s" % (run["id"], run["command_line"],
                                                                  run["exit_status"], run["error"]))
        elif run["outcome"] == "interrupted":
            notes.append("Interrupted: %s (%s, %s) after %s measured frames; its files cover them, the intervals "
                         "do not count it." % (run["id"], run["command_line"], run["ended_by"],
                                               run["frames"] if run["frames"] is not None else 0))
    if notes:
        lines += ["## Warnings", ""] + ["- " + note for note in notes] + [""]

    lines += ["## Runs, in the order they ran", "",
              "| # | Run | Command | Outcome | Measured frames | Measured time, s | Mean frame time, ms | "
              "Others' CPU | Load average | Threads | CPU moves (main thread) |",
              "|---|---|---|---|---|---|---|---|---|---|---|"]
    for run in data["runs"]:
        lines.append("| %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            run["position"], run["id"], run["command_line"],
            run["outcome"] + (", outlier (z %.1f)" % run["outlier"] if run["outlier"] is not None else ""),
            ("%s%s" % (run["frames"], " " + BELOW_MIN_FRAMES_MARK if run["below_min_frames"] else ""))
            if run["frames"] is not None else "-",
            cell(run["measured_s"], 2), cell(run["mean_ms"], 2), *load_cells(run), *placement_cells(run)))
    lines.append("")
    return "\n".join(lines)


def placement_cells(run):
    """The run list's cells of where the run's threads ran: its thread count,
    and the moves between CPUs of all its threads (of its main thread)."""
    placement = run.get("placement")
    if not placement:
        return ("-", "-")
    moves = "-" if placement["migrations"] is None else "%d (%s)" % (
        placement["migrations"], "-" if placement["main_thread_migrations"] is None
        else placement["main_thread_migrations"])
    return ("-" if placement["threads"] is None else str(placement["threads"]), moves)


def load_cells(run):
    """The run list's cells of what else the machine was doing: the other
    processes' share of its CPU (marked when the run shared the machine) and
    the load average."""
    load = run["machine_load"]
    return ("-" if load["others_cpu_share"] is None else
            percent(load["others_cpu_share"]) + (" (shared)" if run["shared_machine"] else ""),
            cell(load["load_average_1min"], 2))


def _outliers_text(combination):
    if combination["outliers"]:
        return ", ".join(combination["outliers"])
    if len(combination["measured_runs"]) < intervals.OUTLIER_MIN_RUNS:
        return "too few runs to judge"
    return "none"


def _stutter_text(combination):
    frames, share = combination.get("stutter_frames") or {}, combination.get("stutter_time_share") or {}
    if frames.get("mean") is None:
        return "-"
    return "%s (%s)" % (number(frames["mean"], 1), "-" if share.get("mean") is None else percent(share["mean"]))


def _span_text(range_, digits):
    if not range_:
        return "-"
    return span(number(range_["min"], digits), number(range_["max"], digits))


def _runs_text(combination):
    runs = combination["outcomes"]
    text = "%d of %d" % (runs["measured"], combination["repetitions"])
    others = ["%d %s" % (runs[name], name) for name in ("interrupted", "failed", "not run") if runs[name]]
    return text + (" (%s)" % ", ".join(others) if others else "")


# ---- chart --------------------------------------------------------------

def devices_text(machine):
    """"OpenGL: renderer; Vulkan: device" for a chart's title."""
    parts = []
    if machine["opengl"]:
        parts.append("OpenGL: " + machine["opengl"]["renderer"])
    if machine["vulkan"]:
        parts.append("Vulkan: " + machine["vulkan"]["name"])
    return "; ".join(parts)


# An interval's top beyond this many times the highest run or bar of its
# chart is cut at the axis and marked: from two or three runs an interval can
# reach a thousand times the runs, which would flatten every bar beside it.
INTERVAL_REACH = 2.5


def runs_bar(axes, x, combination, key, colour):
    """At x: each measured run's value of the combination's figure (dots),
    their estimate (bar) and 95% interval; or why it has none. Gives the
    highest run or estimate drawn and the interval's top (None for none)."""
    figure = combination[key]
    if figure["estimate"] is None:
        axes.text(x, 0, _no_figures(combination), ha="center", va="bottom", rotation=90)
        return None, None
    axes.bar(x, figure["estimate"], color=colour, width=0.7)
    high = None
    if figure["ci95"]:
        low, high = figure["ci95"]
        axes.errorbar(x, figure["estimate"], yerr=[[figure["estimate"] - low], [high - figure["estimate"]]],
                      color="black", capsize=6, linewidth=1.5)
    values = [v for v in figure["values"] if v is not None]
    offsets = [0.0] if len(values) == 1 else [-0.25 + 0.5 * i / (len(values) - 1) for i in range(len(values))]
    axes.scatter([x + o for o in offsets], values, s=14, color="black", zorder=3)
    return max(values + [figure["estimate"]]), high


def cut_intervals(axes, drawn):
    """Limits the axis to INTERVAL_REACH times its highest run or bar where an
    interval reaches further, and marks each interval cut there."""
    shown = [(x, top, high) for x, (top, high) in enumerate(drawn) if top is not None]
    if not shown:
        return
    limit = INTERVAL_REACH * max(top for _, top, _ in shown)
    if all(high is None or high <= limit for _, _, high in shown):
        return
    axes.set_ylim(top=limit)
    for x, _, high in shown:
        if high is not None and high > limit:
            axes.annotate("interval to {:,.0f}".format(high), (x, limit), ha="center", va="top",
                          fontsize=7, xytext=(0, -2), textcoords="offset points", rotation=90,
                          bbox={"boxstyle": "round", "fc": "white", "ec": "none", "alpha": 0.8})


def chart(data, csv_of_run, path):
    """summary.png: per scene, each combination's runs (dots) with their mean
    and 95% interval; the distribution of the measured frames of its runs;
    and where a frame's time goes. csv_of_run maps a run's id to its CSV."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.patches import Patch

    colours = {label: colour for _, _, label, colour in VARIANTS}
    figure, axes = plt.subplots(3, len(data["scenes"]), figsize=(5 * len(data["scenes"]), 12.5), squeeze=False)
    rounds = rounds_run(data)
    figure.suptitle("Frame times, OpenGL against Vulkan, %d round%s\n%s" % (
        rounds, "" if rounds == 1 else "s", devices_text(data["machine"])),
        fontsize=11)
    for column, scene in enumerate(data["scenes"]):
        shown = [c for c in data["combinations"] if c["test"] == scene["test"]]
        bars, distribution, phases = axes[0][column], axes[1][column], axes[2][column]
        drawn = [runs_bar(bars, x, combination, "mean_ms", colours[combination["label"]])
                 for x, combination in enumerate(shown)]
        bars.set_xticks(range(len(shown)), [c["label"] for c in shown])
        bars.set_title("%d %s: each run's mean frame time (dots),\ntheir geometric mean (bar) and 95%% interval" %
                       (scene["test"], scene["scene"]), fontsize=10)
        bars.set_ylabel("ms per frame (lower is faster)")
        bars.set_ylim(bottom=0)
        cut_intervals(bars, drawn)
        bars.set_xlim(-0.6, len(shown) - 0.4)

        frames, labels, box_colours = [], [], []
        for combination in shown:
            times = []
            for run in data["runs"]:
                if run["combination"] == combination["id"] and run["outcome"] == "measured":
                    try:
                        times += runfiles.measured_frame_times(csv_of_run(run["id"]))
                    except runfiles.ResultsError:
                        pass
            if times:
                frames.append(times)
                labels.append(combination["label"])
                box_colours.append(colours[combination["label"]])
        if frames:
            boxes = distribution.boxplot(frames, patch_artist=True, whis=(1, 99), widths=0.6,
                                         flierprops={"markersize": 2}, medianprops={"color": "black"})
            for box, colour in zip(boxes["boxes"], box_colours):
                box.set_facecolor(colour)
            distribution.set_xticks(range(1, len(labels) + 1), labels)
        distribution.set_title("measured frames of all its runs (whiskers 1-99 %)", fontsize=10)
        distribution.set_ylabel("ms per frame")

        for x, combination in enumerate(shown):
            bottom = 0.0
            for key, _, colour in PHASES:
                value = combination["phases_mean_ms"][key]
                if value is None:
                    continue
                phases.bar(x - 0.2, value, bottom=bottom, width=0.38, color=colour)
                bottom += value
            device = combination["phases_mean_ms"]["gpu_ms"]
            if device is not None:
                phases.bar(x + 0.2, device, width=0.38, color=DEVICE_COLOUR)
        phases.set_xticks(range(len(shown)), [c["label"] for c in shown])
        phases.set_xlim(-0.6, len(shown) - 0.4)
        phases.set_ylim(bottom=0)
        phases.set_title("where a frame goes: main thread (left) vs device (right)", fontsize=10)
        phases.set_ylabel("mean ms per frame")
        if column == 0:
            phases.legend(handles=[Patch(color=colour, label=name) for _, name, colour in PHASES] +
                          [Patch(color=DEVICE_COLOUR, label="device time")], fontsize=8, loc="upper left")
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)

