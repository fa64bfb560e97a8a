"""The summary of a comparison suite: summary.md, one row per scene, and
summary.png, mean frame times with their p99 and the distributions."""
import csv
import math

# Variants in the order they are shown, and their colours (the chart's test
# looks for these).
VARIANTS = [("gl", False, "GL", "#2f6fb0"), ("gl", True, "GL -m", "#8db8e2"),
            ("vk", False, "VK", "#c0392b"), ("vk", True, "VK -m", "#eb9c92")]
SUMMARY_VARIANTS = [("gl", False), ("vk", False), ("vk", True)]
# The frame's phases on the main thread, stacked, and the device's time beside them.
PHASES = [("update_ms", "scene update", "#7a9e3f"), ("api_ms", "API calls / recording", "#e0a526"),
          ("submit_ms", "submit, present, wait", "#8c8c8c")]
DEVICE_COLOUR = "#5b3f8c"


def scenes(tests):
    ordered = []
    for test in tests:
        if (test["number"], test["scene"]) not in ordered:
            ordered.append((test["number"], test["scene"]))
    return ordered


def find(results, number, api, multithreaded):
    for result in results:
        test = result["test"]
        if (test["number"], test["api"], test["multithreaded"]) == (number, api, multithreaded):
            return result
    return None


def measured(result, key, field=None):
    if not result or result["status"] not in (0, 130, 143) or not result["json"]:
        return None
    value = result["json"]["measured"].get(key)
    if field is not None:
        value = value.get(field) if isinstance(value, dict) else None
    return value if isinstance(value, (int, float)) and math.isfinite(value) else None


def bound_by(result):
    """Which side bounds the run's frames: the device when its time per frame
    exceeds the main thread's own work (scene update and API calls), else the
    larger of those two. Waiting in submit or present is the device's time
    seen from the CPU, so it does not count as CPU work."""
    update, api = measured(result, "update_ms", "mean"), measured(result, "api_ms", "mean")
    device = measured(result, "gpu_ms", "mean")
    if update is None or api is None:
        return "n/a"
    if device is not None and device > update + api:
        return "device"
    return "CPU: API" if api >= update else "CPU: update"


def cell(results, tests, number, api, multithreaded, key, digits):
    if not any(t["number"] == number and t["api"] == api and t["multithreaded"] == multithreaded for t in tests):
        return None
    result = find(results, number, api, multithreaded)
    if result is None:
        return "not run"
    value = measured(result, key)
    if value is None:
        return "failed" if result["status"] not in (0, 130, 143) or not result["json"] else "n/a"
    return "{:,.{}f}".format(value, digits)


def ratio(results, number, api, multithreaded):
    gl = measured(find(results, number, "gl", False), "mean_ms")
    other = measured(find(results, number, api, multithreaded), "mean_ms")
    return "%.2f" % (other / gl) if gl and other else "n/a"


def describe_machine(results):
    gl = next((r["json"] for r in results if r["json"] and r["test"]["api"] == "gl"), None)
    vk = next((r["json"] for r in results if r["json"] and r["test"]["api"] == "vk"), None)
    parts = []
    if gl:
        parts.append("OpenGL: %s, %s" % (gl["device"]["renderer"], gl["device"]["version"]))
    if vk:
        parts.append("Vulkan: %s, API %s, driver %s" % (vk["device"]["name"], vk["device"]["api_version"],
                                                         vk["device"]["driver_version"]))
    tool = (gl or vk or {}).get("tool")
    return parts, tool


def markdown(tests, results, seconds, stopped_by=0):
    header = ["Scene", "Mean frame time, ms (GL / VK / VK -m)", "p99, ms (GL / VK / VK -m)",
              "1% low, FPS (GL / VK / VK -m)", "Draw calls/s (GL / VK / VK -m)", "VK / GL", "VK -m / GL",
              "Bound by (GL / VK / VK -m)"]
    lines = ["# OpenGL against Vulkan", ""]
    parts, tool = describe_machine(results)
    about = "Each run measured %s s after a 1 s warm-up" % seconds
    if parts:
        about += "; " + "; ".join(parts)
    if tool:
        about += "; apiduel %s (%s)" % (tool["version"], tool["revision"])
    lines += [about + ".", ""]
    if stopped_by:
        lines += ["The suite was stopped (%s): runs marked *not run* did not happen." %
                  ("SIGINT" if stopped_by == 2 else "SIGTERM" if stopped_by == 15 else "signal %d" % stopped_by), ""]
    lines.append("| " + " | ".join(header) + " |")
    lines.append("|" + "---|" * len(header))
    for number, scene in scenes(tests):
        row = ["%d %s" % (number, scene)]
        for key, digits in (("mean_ms", 2), ("p99_ms", 2), ("low_1pct_fps", 2), ("draw_calls_per_s", 0)):
            values = [cell(results, tests, number, api, mt, key, digits) for api, mt in SUMMARY_VARIANTS]
            row.append(" / ".join(v if v is not None else "-" for v in values))
        row.append(ratio(results, number, "vk", False))
        row.append(ratio(results, number, "vk", True)
                   if any(t["number"] == number and t["api"] == "vk" and t["multithreaded"] for t in tests) else "-")
        row.append(" / ".join(bound_by(find(results, number, api, mt))
                              if any(t["number"] == number and t["api"] == api and t["multithreaded"] == mt
                                     for t in tests) else "-"
                              for api, mt in SUMMARY_VARIANTS))
        lines.append("| " + " | ".join(row) + " |")
    lines.append("")
    for number, scene in scenes(tests):
        if any(t["number"] == number and t["api"] == "gl" and t["multithreaded"] for t in tests):
            values = [cell(results, tests, number, "gl", True, key, digits)
                      for key, digits in (("mean_ms", 2), ("p99_ms", 2), ("low_1pct_fps", 2), ("draw_calls_per_s", 0))]
            lines.append("OpenGL with -m, %s: mean %s ms, p99 %s ms, 1%% low %s FPS, %s draw calls/s; GL -m / GL %s." %
                         (scene, values[0], values[1], values[2], values[3], ratio(results, number, "gl", True)))
    lines += ["", "VK / GL is the ratio of mean frame times: above 1, Vulkan takes longer per frame than OpenGL. "
              "Bound by: *device* when the device's time per frame exceeds the main thread's own work (scene "
              "update and API calls or recording), else the larger of those two.", ""]
    failed = [r for r in results if r["status"] not in (0, 130, 143) or not r["json"]]
    for result in failed:
        lines.append("Failed: %s (%s): %s" % (result["test"]["title"], "exit status %d" % result["status"],
                                               " ".join(result.get("error", []))))
    if failed:
        lines.append("")
    return "\n".join(lines)


def measured_frame_times(path):
    """The measured (not warm-up) frame times of a run's CSV, in ms."""
    times = []
    try:
        with open(path, newline="") as file:
            for row in csv.DictReader(file):
                if row["warmup"] == "0":
                    times.append(float(row["frametime_ms"]))
    except OSError:
        pass
    return times


def chart(tests, results, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    scene_list = scenes(tests)
    figure, axes = plt.subplots(3, len(scene_list), figsize=(5 * len(scene_list), 12.5), squeeze=False)
    parts, _ = describe_machine(results)
    figure.suptitle("Frame times, OpenGL against Vulkan\n" + "; ".join(parts), fontsize=11)
    for column, (number, scene) in enumerate(scene_list):
        bars, distribution = axes[0][column], axes[1][column]
        shown = [(label, colour, find(results, number, api, mt)) for api, mt, label, colour in VARIANTS
                 if any(t["number"] == number and t["api"] == api and t["multithreaded"] == mt for t in tests)]
        for x, (label, colour, result) in enumerate(shown):
            mean, p99 = measured(result, "mean_ms"), measured(result, "p99_ms")
            if mean is None:
                bars.text(x, 0, "failed" if result else "not run", ha="center", va="bottom", rotation=90)
                continue
            bars.bar(x, mean, color=colour, width=0.7)
            if p99 is not None:
                bars.plot([x, x], [mean, p99], color="black", linewidth=1)
                bars.plot([x - 0.2, x + 0.2], [p99, p99], color="black", linewidth=2)
        bars.set_xticks(range(len(shown)), [label for label, _, _ in shown])
        bars.set_title("%d %s: mean frame time (bar), p99 (mark)" % (number, scene), fontsize=10)
        bars.set_ylabel("ms per frame (lower is faster)")
        bars.set_ylim(bottom=0)

        data, labels, colours = [], [], []
        for label, colour, result in shown:
            times = measured_frame_times(result["csv"]) if result else []
            if times:
                data.append(times)
                labels.append(label)
                colours.append(colour)
        if data:
            boxes = distribution.boxplot(data, patch_artist=True, whis=(1, 99), widths=0.6,
                                         flierprops={"markersize": 2}, medianprops={"color": "black"})
            for box, colour in zip(boxes["boxes"], colours):
                box.set_facecolor(colour)
            distribution.set_xticks(range(1, len(labels) + 1), labels)
        distribution.set_title("distribution of measured frames (whiskers 1-99 %)", fontsize=10)
        distribution.set_ylabel("ms per frame")

        phases = axes[2][column]
        for x, (label, _, result) in enumerate(shown):
            bottom = 0.0
            for key, name, colour in PHASES:
                value = measured(result, key, "mean")
                if value is None:
                    continue
                phases.bar(x - 0.2, value, bottom=bottom, width=0.38, color=colour)
                bottom += value
            device = measured(result, "gpu_ms", "mean")
            if device is not None:
                phases.bar(x + 0.2, device, width=0.38, color=DEVICE_COLOUR)
        phases.set_xticks(range(len(shown)), [label for label, _, _ in shown])
        phases.set_title("where a frame goes: main thread (left) vs device (right)", fontsize=10)
        phases.set_ylabel("mean ms per frame")
        if column == 0:
            from matplotlib.patches import Patch
            phases.legend(handles=[Patch(color=colour, label=name) for _, name, colour in PHASES] +
                          [Patch(color=DEVICE_COLOUR, label="device time")], fontsize=8, loc="upper left")
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)
