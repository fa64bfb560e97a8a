"""The summary of a comparison suite: the figures of every combination over
its repetitions with 95% intervals, the verdicts of each scene, warnings
about noise and few frames, and every run in the order it ran. Built once as
data (summary.json); summary.md and summary.png are drawn from it."""
import json

import devices
import intervals
import results as runfiles

SCHEMA_VERSION = 1
# Variants in the order they are shown, and their colours (the chart's test
# looks for these).
VARIANTS = [("gl", False, "GL", "#2f6fb0"), ("gl", True, "GL -m", "#8db8e2"),
            ("vk", False, "VK", "#c0392b"), ("vk", True, "VK -m", "#eb9c92")]
API_NAMES = {"gl": "OpenGL", "vk": "Vulkan"}
# The frame's phases on the main thread, stacked, and the device's time beside them.
PHASES = [("update_ms", "scene update", "#7a9e3f"), ("api_ms", "API calls / recording", "#e0a526"),
          ("submit_ms", "submit, present, wait", "#8c8c8c")]
DEVICE_COLOUR = "#5b3f8c"
# Within this share of the larger side, device and CPU are "balanced".
BALANCED_MARGIN = 0.10
# (key, row label, digits, frames a run needs for the figure to be firm)
FIGURES = [("mean_ms", "Mean frame time, ms", 2, 0),
           ("p99_ms", "p99, ms", 2, 100),
           ("p99_9_ms", "p99.9, ms", 2, 1000),
           ("low_1pct_fps", "1% low, FPS", 2, 100),
           ("low_0_1pct_fps", "0.1% low, FPS", 2, 1000),
           ("draw_calls_per_s", "Draw calls/s", 0, 0),
           ("api_per_draw_us", "API time per draw, µs", 3, 0),
           ("worker_api_per_draw_us", "Workers' API time per draw, µs", 3, 0)]
FEW_FRAMES_MARK = "†"


def variant_label(api, multithreaded):
    return next(label for a, m, label, _ in VARIANTS if (a, m) == (api, multithreaded))


def variant_words(api, multithreaded):
    return API_NAMES[api] + (" -m" if multithreaded else "")


def scenes(tests):
    ordered = []
    for test in tests:
        if (test["number"], test["scene"]) not in ordered:
            ordered.append((test["number"], test["scene"]))
    return ordered


def bound_by(update, api, device):
    """Which side bounds the frames: "device" when the device's time per frame
    exceeds the main thread's own work (scene update and API calls) by more
    than the margin, "CPU: API" or "CPU: update" (the larger) when that work
    exceeds the device's time, "balanced" within the margin, and "n/a"
    without a device time. Waiting in submit or present is the device's time
    seen from the CPU, so it does not count as CPU work."""
    if device is None or update is None or api is None:
        return "n/a"
    cpu = update + api
    if max(cpu, device) <= 0:
        return "n/a"
    if abs(device - cpu) <= BALANCED_MARGIN * max(cpu, device):
        return "balanced"
    if device > cpu:
        return "device"
    return "CPU: API" if api >= update else "CPU: update"


def _error_text(result):
    error = result.get("error")
    document = result.get("json")
    if isinstance(document, dict) and (document.get("run") or {}).get("error"):
        error = document["run"]["error"]
    if isinstance(error, list):
        error = " ".join(error)
    return error or None


def run_entry(result):
    """One run of the suite as summary.json lists it."""
    test, document = result["test"], result.get("json")
    status = result.get("status")
    outcome = "not run" if status is None else runfiles.outcome(document, status)
    entry = {"position": result["position"], "id": result["id"], "combination": test["id"],
             "repetition": result["repetition"], "command_line": "-t %d -api %s%s" % (
                 test["number"], test["api"], " -m" if test["multithreaded"] else ""),
             "outcome": outcome, "exit_status": status, "ended_by": None, "error": None,
             "frames": None, "measured_s": None, "mean_ms": None}
    if isinstance(document, dict):
        entry["ended_by"] = (document.get("run") or {}).get("ended_by")
        entry["frames"] = (document.get("measured") or {}).get("frames")
        entry["measured_s"] = runfiles.figure(document, "elapsed_s")
        entry["mean_ms"] = runfiles.figure(document, "mean_ms")
    if outcome == "failed":
        entry["error"] = _error_text(result) or "exit status %s" % status
    return entry


def _figure_entry(documents, key, needed_frames):
    values = [runfiles.figure(d, key) for d in documents]
    estimate = intervals.mean_interval(values)
    frames = [runfiles.figure(d, "frames") for d in documents]
    few = bool(needed_frames) and any(f is not None and f < needed_frames for f in frames)
    # None of these figures can be negative: an interval is cut at 0.
    return {"mean": estimate.value if estimate else None,
            "ci95": [max(estimate.low, 0.0), estimate.high] if estimate and estimate.low is not None else None,
            "runs": estimate.n if estimate else 0,
            "values": values,
            "few_frames": few and estimate is not None}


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
    """Per combination of the scene, the sizes its measured runs drew at, and
    the runs that changed size while they ran. Frame times of different sizes
    are not comparable: a scene is flagged when they are not all one size."""
    per_label, resized = {}, []
    for combination in combinations:
        if combination["test"] != scene_number:
            continue
        sizes = []
        for result, run in zip(result_list, runs):
            if run["combination"] != combination["id"] or run["outcome"] != "measured":
                continue
            drawn = drawn_sizes(result.get("json"))
            if len(drawn) > 1:
                resized.append("%s from %s to %s" % (run["id"], drawn[0], drawn[-1]))
            sizes += [size for size in drawn if size not in sizes]
        per_label[combination["label"]] = sizes
    every = {size for sizes in per_label.values() for size in sizes}
    return {"drawn_at": per_label, "resized_runs": resized, "sizes_differ": len(every) > 1 or bool(resized)}


def _span(values):
    values = [v for v in values if v is not None]
    return {"min": min(values), "max": max(values)} if values else None


def combination_entry(test, own):
    """A combination's figures over its measured runs; own: (result, run
    entry) of each of its runs."""
    measured = [result["json"] for result, run in own if run["outcome"] == "measured"]
    outcomes = [run["outcome"] for _, run in own]
    entry = {"id": test["id"], "test": test["number"], "scene": test["scene"], "api": test["api"],
             "multithreaded": test["multithreaded"], "label": variant_label(test["api"], test["multithreaded"]),
             "title": test["title"], "repetitions": len(own),
             "outcomes": {name: outcomes.count(name) for name in ("measured", "interrupted", "failed", "not run")},
             "measured_runs": [run["id"] for _, run in own if run["outcome"] == "measured"]}
    for key, _, _, needed in FIGURES:
        entry[key] = _figure_entry(measured, key, needed)
    entry["cv"] = intervals.coefficient_of_variation(entry["mean_ms"]["values"])
    entry["noisy"] = entry["cv"] is not None and entry["cv"] > intervals.NOISY_CV
    entry["frames_per_run"] = _span([runfiles.figure(d, "frames") for d in measured])
    entry["measured_s_per_run"] = _span([runfiles.figure(d, "elapsed_s") for d in measured])
    phases = {}
    for key in ("update_ms", "api_ms", "submit_ms", "gpu_ms"):
        estimate = intervals.mean_interval([runfiles.figure(d, key, "mean") for d in measured])
        phases[key] = estimate.value if estimate else None
    entry["phases_mean_ms"] = phases
    entry["bound_by"] = bound_by(phases["update_ms"], phases["api_ms"], phases["gpu_ms"])
    return entry


def ratio_entry(scene_number, combinations, runs, api, multithreaded):
    """The ratio of a variant's mean frame time to OpenGL's in one scene,
    paired by repetition, with its verdict."""
    base = next((c for c in combinations if c["test"] == scene_number and c["api"] == "gl"
                 and not c["multithreaded"]), None)
    other = next((c for c in combinations if c["test"] == scene_number and c["api"] == api
                  and c["multithreaded"] == multithreaded), None)
    if base is None or other is None:
        return None

    def by_repetition(combination):
        return {r["repetition"]: r["mean_ms"] for r in runs
                if r["combination"] == combination["id"] and r["outcome"] == "measured"}

    gl, variant = by_repetition(base), by_repetition(other)
    pairs = [(gl[k], variant[k]) for k in sorted(gl) if k in variant]
    estimate = intervals.paired_ratio(pairs)
    numerator = variant_words(api, multithreaded)
    side = intervals.faster_side(estimate)
    return {"name": "%s / GL" % other["label"], "numerator": other["id"], "denominator": base["id"],
            "ratio": estimate.value if estimate else None,
            "ci95": [estimate.low, estimate.high] if estimate and estimate.low is not None else None,
            "pairs": estimate.n if estimate else 0,
            "verdict": intervals.faster_words(estimate, numerator, "OpenGL"),
            "faster": {"numerator": other["id"], "denominator": base["id"]}.get(side)}


def describe_machine(result_list):
    documents = [r["json"] for r in result_list if isinstance(r.get("json"), dict)]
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


def build(tests, result_list, settings):
    """Everything the summary says, as data. result_list holds every planned
    run in the order of the suite, with status None for a run that did not
    happen; settings: repetitions, time_limit_s (None: frames only),
    frame_limit (None: time only), seed, stopped_by (0 or the
    signal)."""
    runs = [run_entry(r) for r in result_list]
    combinations = [combination_entry(t, [(r, e) for r, e in zip(result_list, runs) if e["combination"] == t["id"]])
                    for t in tests]
    scene_list = []
    for test_number, scene in scenes(tests):
        ratios = [ratio_entry(test_number, combinations, runs, api, mt)
                  for api, mt in (("vk", False), ("vk", True), ("gl", True))]
        entry = {"test": test_number, "scene": scene, "ratios": [r for r in ratios if r]}
        entry.update(scene_sizes(combinations, result_list, runs, test_number))
        for ratio in entry["ratios"]:
            ratio["devices_differ"] = devices.differ([(r["id"], r.get("json")) for r in result_list if r["test"]["id"]
                                                      in (ratio["numerator"], ratio["denominator"])])
        scene_list.append(entry)
    warnings = []
    for combination in combinations:
        if combination["noisy"]:
            values = ", ".join("%s %s ms" % (run_id, number(value, 2)) for run_id, value in
                               zip(combination["measured_runs"], combination["mean_ms"]["values"]))
            warnings.append("Noisy: %d %s %s: its %d measured runs spread by %s (coefficient of variation; %s). "
                            "Run more repetitions (-repeat N) or on a quieter machine." %
                            (combination["test"], combination["scene"], combination["label"],
                             len(combination["measured_runs"]), percent(combination["cv"]), values))
    for scene in scene_list:
        if scene["sizes_differ"]:
            drawn = "; ".join("%s %s" % (label, ", ".join(sizes) or "n/a") for label, sizes in scene["drawn_at"].items())
            changed = (" Resized while running: %s." % ", ".join(scene["resized_runs"])) if scene["resized_runs"] else ""
            warnings.append("Different sizes: %d %s was drawn at more than one size (%s).%s Frame times of "
                            "different sizes are not comparable, nor are its verdicts: keep the window at the size it "
                            "asks for (a window manager that tiles or resizes it changes what is measured) and run "
                            "again." % (scene["test"], scene["scene"], drawn, changed))
    measured_s = [r["measured_s"] for r in runs if r["outcome"] == "measured" and r["measured_s"] is not None]
    stopped = settings.get("stopped_by") or 0
    return {
        "schema_version": SCHEMA_VERSION,
        "machine": describe_machine(result_list),
        "devices": devices.check([(r["id"], r.get("json")) for r in result_list]),
        "settings": {"repetitions": settings["repetitions"], "time_limit_s": settings["time_limit_s"],
                     "frame_limit": settings.get("frame_limit"), "window": settings.get("window"),
                     "warm_up_s": 1.0, "seed": settings.get("seed"), "confidence": intervals.CONFIDENCE,
                     "noisy_cv": intervals.NOISY_CV, "balanced_margin": BALANCED_MARGIN,
                     "interval_method": "Student's t over the runs' figures (cut at 0); ratios: t over the "
                                        "logarithms of the per-round ratios"},
        "completed": not stopped,
        "stopped_by": {2: "SIGINT", 15: "SIGTERM"}.get(stopped, "signal %d" % stopped) if stopped else None,
        "measured_s_per_run": {"min": min(measured_s), "max": max(measured_s)} if measured_s else None,
        "combinations": combinations,
        "scenes": scene_list,
        "warnings": warnings,
        "runs": runs,
    }


def write_json(data, path):
    with open(path, "w", encoding="utf-8") as file:
        # allow_nan=False: a NaN or infinity would be a fault here, never a value.
        json.dump(data, file, indent=2, ensure_ascii=False, allow_nan=False)
        file.write("\n")


# ---- text ---------------------------------------------------------------

def number(value, digits):
    if value is None or not intervals.finite(value):
        return "n/a"
    return "{:,.{}f}".format(value, digits)


def percent(fraction):
    return "n/a" if fraction is None else "%.1f%%" % (fraction * 100)


def figure_cell(figure, digits):
    if figure["mean"] is None:
        return None
    text = number(figure["mean"], digits)
    if figure["ci95"]:
        text += " (%s–%s)" % (number(figure["ci95"][0], digits), number(figure["ci95"][1], digits))
    if figure["few_frames"]:
        text += " " + FEW_FRAMES_MARK
    return text


def ratio_cell(ratio):
    if ratio is None:
        return "-"
    if ratio["ratio"] is None:
        return "n/a"
    text = "%.2f" % ratio["ratio"]
    if ratio["ci95"]:
        text += " (%.2f–%.2f)" % tuple(ratio["ci95"])
    return text


def _no_figures(combination):
    runs = combination["outcomes"]
    for name in ("interrupted", "failed", "not run"):
        if runs[name]:
            return name
    return "n/a"


def about_lines(data):
    settings, machine = data["settings"], data["machine"]
    repetitions = settings["repetitions"]
    about = ("%d repetitions of each combination, interleaved (the runs below, in order)" % repetitions
             if repetitions > 1 else "One run of each combination")
    asked = []
    if settings["time_limit_s"] is not None:
        asked.append("%g s" % settings["time_limit_s"])
    if settings.get("frame_limit") is not None:
        asked.append("%d frames" % settings["frame_limit"])
    about += "; each run asked for %s after a %g s warm-up" % (" or ".join(asked), settings["warm_up_s"])
    span = data["measured_s_per_run"]
    if span:
        about += " and measured %s–%s s" % (number(span["min"], 2), number(span["max"], 2))
    if machine["opengl"]:
        about += "; OpenGL: %s, %s" % (machine["opengl"]["renderer"], machine["opengl"]["version"])
    if machine["vulkan"]:
        about += "; Vulkan: %s, API %s, driver %s" % (machine["vulkan"]["name"], machine["vulkan"]["api_version"],
                                                       machine["vulkan"]["driver_version"])
    if machine["tool"]:
        about += "; apiduel %s (%s)" % (machine["tool"]["version"], machine["tool"]["revision"])
    asked = devices.run_arguments(settings.get("window"))
    if asked:
        about += "; every run with " + " ".join(asked) + (" (-device for Vulkan)" if "-device" in asked else "")
    return [about + "."]


def markdown(data):
    lines = ["# OpenGL against Vulkan", ""] + about_lines(data) + [""]
    lines += [("**%s**" if data["devices"]["same"] is False else "%s") % data["devices"]["text"], ""]
    if data["stopped_by"]:
        lines += ["The suite was stopped (%s): runs marked *not run* did not happen, and the figures rest on "
                  "the runs that were measured." % data["stopped_by"], ""]
    if data["settings"]["repetitions"] < 2:
        lines += ["One repetition gives no interval and no verdict: run `./run.sh -repeat N` with N of 2 or "
                  "more.", ""]

    lines += ["## Verdicts", "",
              "Ratios of mean frame times to OpenGL's (above 1: more time per frame than OpenGL), with their "
              "95% intervals over the rounds.", "",
              "| Scene | Ratio (95% CI) | Verdict |", "|---|---|---|"]
    for scene in data["scenes"]:
        for ratio in scene["ratios"]:
            lines.append("| %d %s | %s %s | %s%s%s |" % (scene["test"], scene["scene"], ratio["name"],
                                                        ratio_cell(ratio), ratio["verdict"],
                                                        " (sizes differ: not comparable)" if scene["sizes_differ"] else "",
                                                        " (devices differ: not comparable)" if ratio["devices_differ"]
                                                        else ""))
    lines.append("")

    for scene in data["scenes"]:
        shown = [c for c in data["combinations"] if c["test"] == scene["test"]]
        lines += ["## %d %s" % (scene["test"], scene["scene"]), "",
                  "| Mean over the runs (95% CI) | " + " | ".join(c["label"] for c in shown) + " |",
                  "|---|" + "---|" * len(shown)]
        for key, label, digits, _ in FIGURES:
            cells = [figure_cell(c[key], digits) or _no_figures(c) for c in shown]
            lines.append("| %s | %s |" % (label, " | ".join(cells)))
            if key == "mean_ms":
                lines.append("| Spread across runs (CV) | %s |" % " | ".join(percent(c["cv"]) for c in shown))
        lines.append("| Measured frames per run | %s |" % " | ".join(
            _span_text(c["frames_per_run"], 0) for c in shown))
        lines.append("| Measured time per run, s | %s |" % " | ".join(
            _span_text(c["measured_s_per_run"], 2) for c in shown))
        lines.append("| Bound by | %s |" % " | ".join(c["bound_by"] for c in shown))
        lines.append("| Drawn at, px | %s |" % " | ".join(
            ", ".join(scene["drawn_at"].get(c["label"], [])) or "n/a" for c in shown))
        lines.append("| Runs measured | %s |" % " | ".join(_runs_text(c) for c in shown))
        lines.append("")

    lines += ["Intervals are 95%%, over the repetitions (Student's t), cut at 0; the spread is the coefficient of "
              "variation of the runs' mean frame times. %s: the figure rests on fewer measured frames per run than it needs "
              "to be firm (100 for p99 and 1%% low, 1,000 for p99.9 and 0.1%% low), so a few slow frames decide "
              "it. Bound by: *device* when the device's time per frame exceeds the main thread's own work (scene "
              "update and API calls or recording) by more than %d%%, *CPU: API* or *CPU: update* when that work "
              "exceeds the device's time, *balanced* within %d%%, *n/a* without a device time." %
              (FEW_FRAMES_MARK, BALANCED_MARGIN * 100, BALANCED_MARGIN * 100), ""]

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
              "| # | Run | Command | Outcome | Measured frames | Measured time, s | Mean frame time, ms |",
              "|---|---|---|---|---|---|---|"]
    for run in data["runs"]:
        lines.append("| %d | %s | %s | %s | %s | %s | %s |" % (
            run["position"], run["id"], run["command_line"], run["outcome"],
            run["frames"] if run["frames"] is not None else "-",
            number(run["measured_s"], 2) if run["measured_s"] is not None else "-",
            number(run["mean_ms"], 2) if run["mean_ms"] is not None else "-"))
    lines.append("")
    return "\n".join(lines)


def _span_text(span, digits):
    if not span:
        return "-"
    low, high = number(span["min"], digits), number(span["max"], digits)
    return low if low == high else "%s–%s" % (low, high)


def _runs_text(combination):
    runs = combination["outcomes"]
    text = "%d of %d" % (runs["measured"], combination["repetitions"])
    others = ["%d %s" % (runs[name], name) for name in ("interrupted", "failed", "not run") if runs[name]]
    return text + (" (%s)" % ", ".join(others) if others else "")


# ---- chart --------------------------------------------------------------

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
    machine = data["machine"]
    parts = []
    if machine["opengl"]:
        parts.append("OpenGL: " + machine["opengl"]["renderer"])
    if machine["vulkan"]:
        parts.append("Vulkan: " + machine["vulkan"]["name"])
    figure.suptitle("Frame times, OpenGL against Vulkan, %d repetition%s\n%s" % (
        data["settings"]["repetitions"], "s" if data["settings"]["repetitions"] > 1 else "", "; ".join(parts)),
        fontsize=11)
    for column, scene in enumerate(data["scenes"]):
        shown = [c for c in data["combinations"] if c["test"] == scene["test"]]
        bars, distribution, phases = axes[0][column], axes[1][column], axes[2][column]
        for x, combination in enumerate(shown):
            mean = combination["mean_ms"]
            if mean["mean"] is None:
                bars.text(x, 0, _no_figures(combination), ha="center", va="bottom", rotation=90)
                continue
            bars.bar(x, mean["mean"], color=colours[combination["label"]], width=0.7)
            if mean["ci95"]:
                low, high = mean["ci95"]
                bars.errorbar(x, mean["mean"], yerr=[[mean["mean"] - low], [high - mean["mean"]]], color="black",
                              capsize=6, linewidth=1.5)
            values = [v for v in mean["values"] if v is not None]
            offsets = [0.0] if len(values) == 1 else [-0.25 + 0.5 * i / (len(values) - 1)
                                                      for i in range(len(values))]
            bars.scatter([x + o for o in offsets], values, s=14, color="black", zorder=3)
        bars.set_xticks(range(len(shown)), [c["label"] for c in shown])
        bars.set_title("%d %s: each run's mean frame time (dots),\ntheir mean (bar) and 95%% interval" %
                       (scene["test"], scene["scene"]), fontsize=10)
        bars.set_ylabel("ms per frame (lower is faster)")
        bars.set_ylim(bottom=0)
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

