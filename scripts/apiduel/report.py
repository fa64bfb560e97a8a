"""report.html: one self-contained page per results folder (suite, ramp,
A/B sitting, compare) that opens from disk in a browser with no network.

It shows the verdicts and their ratios with intervals, and for every
combination the frame-time trace of each of its runs (warm-up marked, one
colour per round) beside the distribution of each run's measured frames,
and what else the machine was doing along the sitting. Hovering a point
names its run, frame and time.

Drawn by plotly's script (from Debian's python3-plotly), inlined once in
the page, gzipped (the browser unpacks it): the page needs nothing beside
it. The figures are written as plotly's plain JSON (data and layout).
Traces of many frames are thinned to the shortest and the longest frame of
each stretch, so that no stretch loses its spike and the page stays small
and quick.
"""
import base64
import csv
import functools
import gzip
import html
import json
import math
import os

import numpy

REPORT_NAME = "report.html"
# A run's trace keeps at most this many points: the shortest and longest
# frame of each of half as many stretches of its frames.
TRACE_POINTS = 600
# One colour per round, repeating after ten.
ROUND_COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
                 "#bcbd22", "#17becf"]
WARM_UP_COLOUR = "rgba(128,128,128,0.15)"


class Run:
    """A run as the report shows it: its id, round and frames file."""

    def __init__(self, run_id, repetition, csv_path):
        self.id, self.repetition, self.csv = run_id, repetition, csv_path


class Group:
    """A combination: its title, a line of its figures (may be empty), and its runs."""

    def __init__(self, title, runs, figures=""):
        self.title, self.runs, self.figures = title, runs, figures


def read_frames(path):
    """(frame numbers, elapsed s, frame ms, warm-up flags) of a run's CSV as
    numpy arrays; None when the file is missing or unreadable (the report
    then says so instead of a trace)."""
    try:
        with open(path, newline="", encoding="utf-8") as file:
            rows = [(int(r["frame"]), float(r["elapsed_s"]), float(r["frametime_ms"]), r["warmup"] == "1")
                    for r in csv.DictReader(file)]
    except (OSError, KeyError, ValueError, TypeError, csv.Error, UnicodeDecodeError):
        return None
    if not rows or not all(math.isfinite(r[1]) and math.isfinite(r[2]) for r in rows):
        return None
    frames, elapsed, ms, warm = zip(*rows)
    return numpy.array(frames), numpy.array(elapsed), numpy.array(ms), numpy.array(warm, dtype=bool)


def thin(values, limit=TRACE_POINTS):
    """Indices of the points to draw of a series: all of them up to limit,
    else the shortest and the longest of each of limit / 2 stretches, in
    order, so that no stretch loses its spike or its dip."""
    count = len(values)
    if count <= limit:
        return numpy.arange(count)
    edges = numpy.linspace(0, count, limit // 2 + 1).astype(int)
    keep = set()
    for start, end in zip(edges[:-1], edges[1:]):
        if end > start:
            stretch = values[start:end]
            keep.add(start + int(numpy.argmin(stretch)))
            keep.add(start + int(numpy.argmax(stretch)))
    return numpy.array(sorted(keep))


def _rounded(values, digits):
    return [round(float(v), digits) for v in values]


def _title(text, x, y=1.0):
    return {"text": text, "xref": "paper", "yref": "paper", "x": x, "y": y, "xanchor": "center",
            "yanchor": "bottom", "showarrow": False, "font": {"size": 13}}


def trace_figure(group):
    """The frame times of each run of a group against the time in the run
    (left) and the distribution of each run's measured frames (right), as
    plotly's figure (data and layout); and the runs without frames."""
    data, boxes, missing = [], [], []
    warm_up_end = 0.0
    for run in group.runs:
        frames = read_frames(run.csv)
        if frames is None:
            missing.append(run.id)
            continue
        number, elapsed, ms, warm = frames
        colour = ROUND_COLOURS[(run.repetition - 1) % len(ROUND_COLOURS)]
        if warm.any():
            warm_up_end = max(warm_up_end, float(elapsed[warm].max()))
        for part, name, measured in ((warm, run.id + " warm-up", False), (~warm, run.id, True)):
            if not part.any():
                continue
            keep = thin(ms[part])
            data.append({
                "type": "scatter", "x": _rounded(elapsed[part][keep], 3), "y": _rounded(ms[part][keep], 3),
                "customdata": number[part][keep].tolist(), "name": name, "legendgroup": run.id,
                "showlegend": measured,
                # A dot per frame where there are few; a thinned trace's many would only slow the page.
                "mode": "lines" if len(keep) < part.sum() else "lines+markers", "marker": {"size": 3, "color": colour},
                "line": {"color": colour, "width": 1, "dash": "solid" if measured else "dot"},
                "opacity": 1.0 if measured else 0.5, "xaxis": "x", "yaxis": "y",
                "hovertemplate": "run %s<br>frame %%{customdata}<br>%%{y:.2f} ms at %%{x:.2f} s<extra></extra>"
                                 % html.escape(name)})
        measured = ms[~warm]
        if len(measured):
            low, q1, median, q3, high = (float(v) for v in numpy.percentile(measured, [1, 25, 50, 75, 99]))
            boxes.append({"type": "box", "name": run.id, "x": [run.id], "q1": [q1], "median": [median], "q3": [q3],
                          "lowerfence": [low], "upperfence": [high], "mean": [float(measured.mean())],
                          "marker": {"color": colour}, "line": {"color": colour}, "showlegend": False,
                          "legendgroup": run.id, "hoverinfo": "x+y", "xaxis": "x2", "yaxis": "y2"})
    layout = {
        "height": 420, "margin": {"t": 40, "b": 40, "l": 60, "r": 20}, "hovermode": "closest",
        "legend": {"title": {"text": "run (colour: round)"}},
        "xaxis": {"domain": [0, 0.72], "anchor": "y", "title": {"text": "seconds since the run started"}},
        "yaxis": {"anchor": "x", "title": {"text": "frame time, ms"}, "rangemode": "tozero"},
        "xaxis2": {"domain": [0.78, 1], "anchor": "y2", "showticklabels": False},
        "yaxis2": {"anchor": "x2", "rangemode": "tozero"},
        "annotations": [_title("frame time along each run (dotted, grey: warm-up)", 0.36),
                        _title("measured frames per run (p1, quartiles, p99)", 0.89)],
        "shapes": []}
    if warm_up_end > 0:
        layout["shapes"].append({"type": "rect", "xref": "x", "yref": "paper", "x0": 0, "x1": warm_up_end, "y0": 0,
                                 "y1": 1, "fillcolor": WARM_UP_COLOUR, "line": {"width": 0}, "layer": "below"})
    return {"data": data + boxes, "layout": layout}, missing


def ratio_figure(ratios):
    """Each ratio with its 95% interval, on a logarithmic axis with 1 marked."""
    shown = [r for r in ratios if r.get("ratio") is not None]
    data = [{"type": "scatter", "x": [r["ratio"] for r in shown], "y": [r["name"] for r in shown],
             "mode": "markers", "marker": {"size": 10, "color": "#333"},
             "error_x": {"type": "data", "array": [(r["ci95"][1] - r["ratio"]) if r.get("ci95") else 0 for r in shown],
                         "arrayminus": [(r["ratio"] - r["ci95"][0]) if r.get("ci95") else 0 for r in shown],
                         "thickness": 2, "width": 6},
             "customdata": [r.get("verdict") or "" for r in shown],
             "hovertemplate": "%{y}: %{x:.3f}<br>%{customdata}<extra></extra>"}]
    layout = {"height": max(220, 60 + 32 * len(shown)), "margin": {"t": 20, "b": 50, "l": 220, "r": 20},
              "xaxis": {"type": "log", "title": {"text": "ratio with its 95% interval (1: no difference)"}},
              "yaxis": {"autorange": "reversed"},
              "shapes": [{"type": "line", "xref": "x", "yref": "paper", "x0": 1, "x1": 1, "y0": 0, "y1": 1,
                          "line": {"dash": "dash", "color": "#999"}}]}
    return {"data": data, "layout": layout}


def load_figure(runs):
    """Other processes' share of the machine's CPU (bars) and the load
    average (line) of each run, in the order they ran."""
    ids = [r["id"] for r in runs]
    positions = list(range(1, len(runs) + 1))
    others = [None if r["machine_load"]["others_cpu_share"] is None else 100 * r["machine_load"]["others_cpu_share"]
              for r in runs]
    data = [{"type": "bar", "x": positions, "y": others, "name": "other processes' CPU, %", "customdata": ids,
             "marker": {"color": "#c44"},
             "hovertemplate": "run %{customdata}<br>others %{y:.1f}% of the CPU<extra></extra>"},
            {"type": "scatter", "x": positions, "y": [r["machine_load"]["load_average_1min"] for r in runs],
             "name": "load average (1 min)", "yaxis": "y2", "customdata": ids, "mode": "lines+markers",
             "line": {"color": "#555"},
             "hovertemplate": "run %{customdata}<br>load average %{y:.2f}<extra></extra>"}]
    layout = {"height": 300, "margin": {"t": 20, "b": 50, "l": 60, "r": 60},
              "xaxis": {"title": {"text": "run, in the order they ran"}},
              "yaxis": {"title": {"text": "others' CPU, %"}, "rangemode": "tozero"},
              "yaxis2": {"title": {"text": "load average"}, "overlaying": "y", "side": "right", "rangemode": "tozero"},
              "legend": {"orientation": "h", "y": 1.1}}
    return {"data": data, "layout": layout}


def plot_div(figure, name):
    """The figure's place in the page and the call that draws it there."""
    config = json.dumps({"displaylogo": False, "responsive": True})
    return ('<div id="%s" class="plotly-graph-div"></div>\n<script>(function(){const f = %s;'
            'plotlyReady.then(() => Plotly.newPlot("%s", f.data, f.layout, %s));})();</script>'
            % (name, json.dumps(figure, allow_nan=False, separators=(",", ":")).replace("</", "<\\/"), name, config))


def _ratio_text(ratio):
    if ratio.get("ratio") is None:
        return "-"
    text = "%.3f" % ratio["ratio"]
    if ratio.get("ci95"):
        text += " (%.3f to %.3f)" % tuple(ratio["ci95"])
    return text


STYLE = """body{font-family:sans-serif;margin:1.5em;max-width:1400px;color:#222}
table{border-collapse:collapse;margin:0.5em 0}td,th{border:1px solid #ccc;padding:3px 8px;text-align:left}
h2{margin-top:1.6em;border-bottom:1px solid #ddd}.figures{color:#444;margin:0.3em 0}.note{color:#a00}"""


@functools.lru_cache(maxsize=None)
def plotly_script():
    """plotly's own script, as the page carries it: gzipped and in base64
    (Debian's copy is not minified: 8.6 MB, packed 2.6 MB)."""
    from plotly.offline import get_plotlyjs
    return base64.b64encode(gzip.compress(get_plotlyjs().encode("utf-8"), compresslevel=5, mtime=0)).decode("ascii")


# Unpacks plotly's script with the browser's own gzip (DecompressionStream),
# then draws the plots that wait for it.
UNPACK = """const plotlyReady = (async () => {
  if (typeof DecompressionStream === "undefined") {
    document.body.insertAdjacentHTML("afterbegin",
      "<p class='note'>This browser cannot unpack the page's plots (it has no DecompressionStream).</p>");
    throw new Error("no DecompressionStream");
  }
  const packed = document.getElementById("plotly-packed").textContent;
  const bytes = Uint8Array.from(atob(packed), c => c.charCodeAt(0));
  const text = await new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"))).text();
  (0, eval)(text);
  window.plotlyReadyAt = performance.now();
})();"""


def write(path, title, about, ratios, groups, runs, warnings=()):
    """Writes the page: title and about (lines of text), the warnings (lines
    of text: runs and pairs lost), the ratios (name, ratio, ci95, verdict;
    may be empty), the groups (Group) and the runs in the order they ran
    (summary run entries, for the machine's load)."""
    parts = page_head(title)
    parts += ["<p>%s</p>" % html.escape(line) for line in about]
    if warnings:
        parts.append("<h2>Warnings</h2><ul>")
        parts += ["<li class=\"note\">%s</li>" % html.escape(line) for line in warnings]
        parts.append("</ul>")
    if ratios:
        parts.append("<h2>Verdicts</h2><table><tr><th>Ratio</th><th>Value (95% interval)</th><th>Verdict</th></tr>")
        parts += ["<tr><td>%s</td><td>%s</td><td>%s</td></tr>" % (
            html.escape(r["name"]), _ratio_text(r), html.escape(r.get("verdict") or "-")) for r in ratios]
        parts.append("</table>")
        parts.append(plot_div(ratio_figure(ratios), "ratios"))
    for index, group in enumerate(groups):
        figure, missing = trace_figure(group)
        parts.append("<h2>%s</h2>" % html.escape(group.title))
        if group.figures:
            parts.append("<p class=\"figures\">%s</p>" % html.escape(group.figures))
        if missing:
            parts.append("<p class=\"note\">No frames to show for %s (its CSV is missing or damaged).</p>" %
                         html.escape(", ".join(missing)))
        parts.append(plot_div(figure, "frames-%d" % (index + 1)))
    if runs and any(r.get("machine_load") for r in runs):
        parts.append("<h2>What else the machine was doing</h2>")
        parts.append(plot_div(load_figure([r for r in runs if r.get("machine_load")]), "load"))
    write_page(path, parts)


def page_head(title, style=""):
    """A page's start up to its heading: plotly's script packed in, and the
    style (STYLE and what style adds)."""
    return ["<!DOCTYPE html>", "<html lang=\"en\"><head><meta charset=\"utf-8\">",
            "<title>%s</title>" % html.escape(title), "<style>%s%s</style>" % (STYLE, style),
            "<script type=\"application/gzip;base64\" id=\"plotly-packed\">%s</script>" % plotly_script(),
            "<script>%s</script>" % UNPACK, "</head><body>", "<h1>%s</h1>" % html.escape(title)]


def write_page(path, parts):
    """Ends the page's parts and writes them, whole or not at all."""
    temporary = path + ".partial"
    with open(temporary, "w", encoding="utf-8") as file:
        file.write("\n".join(parts + ["</body></html>"]))
    os.replace(temporary, path)


def _combination_figures(combination):
    """A combination's stutter and lows from the summary, in one line."""
    if not combination:
        return ""
    words = []
    stutter, share = combination.get("stutter_frames") or {}, combination.get("stutter_time_share") or {}
    if stutter.get("mean") is not None:
        words.append("stutter %.1f frames per run (%.1f%% of the time)" % (
            stutter["mean"], 100 * (share.get("mean") or 0)))
    lows = [(key, name) for key, name in (("low_1pct_fps", "mean"), ("low_1pct_percentile_fps", "1000/p99"),
                                          ("low_1pct_time_share_fps", "time share"))
            if isinstance(combination.get(key), dict) and combination[key].get("estimate") is not None]
    if lows:
        words.append("1% low, FPS: " + ", ".join("%s %.2f" % (name, combination[key]["estimate"])
                                                for key, name in lows))
    mean = combination.get("mean_ms")
    if isinstance(mean, dict) and mean.get("estimate") is not None:
        words.insert(0, "mean frame time %.2f ms" % mean["estimate"])
    return "; ".join(words)


def summary_ratios(data):
    """The ratios of a suite's, A/B sitting's or ramp's summary, each named
    with its scene (a ramp's with what it compares)."""
    ratios = []
    for scene in data.get("scenes") or []:
        for ratio in scene.get("ratios") or []:
            name = ratio["name"] if ratio.get("scene", "") in ratio["name"] else "%s %s" % (
                ratio.get("scene", ""), ratio["name"])
            ratios.append(dict(ratio, name=name.strip()))
    # A ramp's ratios are of its peaks, not per scene.
    ratios += [dict(ratio, name="peak draw calls/s " + ratio["name"], verdict=ratio.get("words"))
               for ratio in data.get("ratios") or []]
    overall = data.get("overall")
    if isinstance(overall, dict) and overall.get("ratio") is not None:
        ratios.append(dict(overall, name="overall"))
    return ratios


def write_for_summary(data, directory, title):
    """report.html beside a summary: its ratios, every combination's runs (their
    CSVs beside the summary, run id + .csv) and the machine's load."""
    combinations = {c["id"]: c for c in data.get("combinations") or []}
    order, members = [], {}
    for run in data.get("runs") or []:
        if run.get("outcome") == "not run":
            continue
        if run["combination"] not in members:
            order.append(run["combination"])
            members[run["combination"]] = []
        members[run["combination"]].append(Run(run["id"], run["repetition"],
                                               os.path.join(directory, run["id"] + ".csv")))
    groups = []
    for combination_id in sorted(order, key=_group_order):
        combination = combinations.get(combination_id)
        name = combination["title"] if combination and combination.get("title") else combination_id
        groups.append(Group("%s (%s)" % (name, combination_id) if name != combination_id else name,
                            sorted(members[combination_id], key=lambda r: r.repetition),
                            _combination_figures(combination)))
    machine = data.get("machine") or {}
    about = [line for line in (
        "OpenGL: %s" % machine["opengl"]["renderer"] if machine.get("opengl") else None,
        "Vulkan: %s" % machine["vulkan"]["name"] if machine.get("vulkan") else None,
        "apiduel %s (%s)" % (machine["tool"]["version"], machine["tool"]["revision"]) if machine.get("tool") else None)
        if line]
    path = os.path.join(directory, REPORT_NAME)
    write(path, title, about, summary_ratios(data), groups, data.get("runs") or [], lost_words(data))
    return path


def lost_words(data):
    """What the summary's answer lacks, in lines: an A/B sitting's lost
    pairs, and every run that failed or was interrupted."""
    lines = []
    if data.get("lost_pairs"):
        lines.append("Lost pairs (the changes rest on fewer pairs than planned): %s." % "; ".join(
            pair["text"] for pair in data["lost_pairs"]))
    lines += ["Run %s %s%s." % (run["id"], run["outcome"], ": %s" % run["error"] if run.get("error") else "")
              for run in data.get("runs") or [] if run.get("outcome") in ("interrupted", "failed")]
    return lines


def _group_order(combination_id):
    """Scene by scene, and a combination's A and B side by side in an A/B sitting."""
    variant, _, name = combination_id.rpartition("/")
    digits = "".join(ch for ch in name.split("-")[0] if ch.isdigit())
    return (int(digits) if digits else math.inf, name, variant)
