"""history.html: the history on one self-contained page (report.html's
plotly packed in, nothing fetched), which a lab mails or keeps as a CI
artefact and reads offline.

    - the machines, and for each the latest sitting against the one before:
      drivers and apiduel versions that changed, series that moved beyond
      their intervals;
    - an overview: the latest VK / GL, VK -m / GL and GL -m / GL of each
      scene on each machine and device, side by side, with their intervals
      and the value before;
    - per scene (and figure: frame time, a ramp's peak): the ratio series
      over time and each combination's series over time, with intervals,
      driver and apiduel-version changes marked along the time axis, change
      points marked with their size (as `history check` finds them), A/B
      sittings drawn as diamonds;
    - machines, devices and scenes chosen on the page itself (plain script);
    - a click on a point opens its sitting's report.html (else its folder)
      when that folder is reachable from where the page is written.

A series of more than PLOT_POINTS points is thinned for its plot, as
report.html thins frame traces (the lowest and highest point of each
stretch); the page says so. Change points and the overview use every point.
"""
import html
import json
import os
import sys
import urllib.parse

import numpy
from sqlalchemy import select

from apiduel import history
from apiduel import report
from apiduel import status
from apiduel import store as db
from apiduel import summary

PAGE_NAME = "history.html"
# A series' plot keeps at most this many points (report.thin).
PLOT_POINTS = 200
# One colour per machine and device, one dash per combination or ratio.
DASHES = {"GL": "solid", "VK": "dash", "VK -m": "dot", "GL -m": "dashdot", "VK / GL": "solid",
          "VK -m / GL": "dot", "GL -m / GL": "dashdot"}
SYMBOLS = {"suite": "circle", "ramp": "square", "ab": "diamond-open"}
FIGURES = {"mean_ms": ("mean frame time", "ms"), "peak_draw_calls_per_s": ("peak draw calls/s (ramp)", "draw calls/s")}
SLOWER_COLOUR, FASTER_COLOUR = "#c0392b", "#1e8449"
# The order of combinations and ratios in the tables and legends.
ORDER = {"GL": 0, "GL -m": 1, "VK": 2, "VK -m": 3, "VK / GL": 0, "VK -m / GL": 1, "GL -m / GL": 2}

STYLE = """
.choose fieldset{display:inline-block;vertical-align:top;margin:0 1em 0.5em 0}.choose label{margin-right:0.8em}
.overview td small{color:#555}.moved{background:#fdecea}.note{color:#a00}section{margin-top:1em}
.key{color:#444;font-size:0.9em}"""

# Chooses what the page shows: hides the table columns and rows, the
# sections and the traces (with their marks) of what is not chosen.
SCRIPT = """
function chosen(kind) {
  return new Set(Array.from(document.querySelectorAll('input[data-kind="' + kind + '"]:checked'), i => i.value));
}
function shown(who, machines, devices) {
  return machines.has(who[0]) && who[1].some(d => devices.has(d));
}
function apply() {
  const machines = chosen("machine"), devices = chosen("device"), scenes = chosen("scene");
  document.querySelectorAll("[data-who]").forEach(e => {
    e.hidden = !shown(JSON.parse(e.dataset.who), machines, devices);
  });
  document.querySelectorAll("[data-scene]").forEach(e => {
    const was = e.hidden;
    e.hidden = !scenes.has(e.dataset.scene);
    if (was && !e.hidden) e.querySelectorAll(".js-plotly-plot").forEach(gd => Plotly.Plots.resize(gd));
  });
  for (const [id, who] of Object.entries(HISTORY.plots)) {
    const gd = document.getElementById(id);
    if (!gd || !gd._fullLayout) continue;
    const layout = {};
    who.annotations.forEach((w, i) => { layout["annotations[" + i + "].visible"] = shown(w, machines, devices); });
    Plotly.update(gd, {visible: who.traces.map(w => shown(w, machines, devices))}, layout);
  }
}
plotlyReady.then(() => {
  document.querySelectorAll("input[data-kind]").forEach(i => i.addEventListener("change", apply));
  document.querySelectorAll(".plotly-graph-div").forEach(gd => gd.on("plotly_click", event => {
    const link = HISTORY.links[event.points[0].customdata];
    if (link) window.open(link[1] || link[0], "_blank");
  }));
});"""


def stamp(point):
    """The point's date and minute, as the plots' time axis takes it."""
    return point["started_at"][:16].replace("T", " ")


def compact(value):
    return None if value is None else float("%.5g" % value)


def label(row):
    """VK -m, GL, VK / GL: a combination's or a ratio's short name."""
    return row["ratio"] if "ratio" in row else summary.variant_label(row["api"], bool(row["multithreaded"]))


def devices_of(row):
    if "ratio" in row:
        return sorted({row["numerator"]["device"], row["denominator"]["device"]})
    return [row["device"]]


def who(row):
    """What the page's choice of machines and devices looks at."""
    return [row["machine"], devices_of(row)]


def figure_of(row):
    return row["numerator"]["metric"] if "ratio" in row else row["metric"]


def scene_of(row):
    combination = row["numerator"]["combination"] if "ratio" in row else row["combination"]
    return history.scene_number(combination) or 0, row["scene"]


def apart(before, after):
    """Whether two points' intervals do not overlap (a move beyond both)."""
    return (None not in (before["high"], after["low"]) and after["low"] > before["high"]) or \
        (None not in (before["low"], after["high"]) and after["high"] < before["low"])


def interval_words(point, digits):
    return history.interval_text(point["estimate"], point["low"], point["high"], digits)


class Links:
    """Each sitting's folder and report.html as links relative to the page,
    when the folder is there (a store of a lab's machines names folders on
    each of them)."""

    def __init__(self, directory):
        self.directory, self.index, self.targets = directory, {}, []

    def of(self, folder):
        """The sitting's number in the page's list of links (None when its folder is not reachable)."""
        if folder not in self.index:
            found = None
            if os.path.isdir(folder):
                relative = os.path.relpath(folder, self.directory).replace(os.sep, "/")
                page = os.path.join(folder, report.REPORT_NAME)
                found = [urllib.parse.quote(relative) + "/", urllib.parse.quote(relative + "/" + report.REPORT_NAME)
                         if os.path.isfile(page) else None]
            self.index[folder] = None if found is None else len(self.targets)
            if found is not None:
                self.targets.append(found)
        return self.index[folder]

    def anchor(self, folder, text):
        number = self.of(folder)
        if number is None:
            return html.escape(text)
        folder_link, page_link = self.targets[number]
        return '<a href="%s">%s</a>' % (html.escape(page_link or folder_link), html.escape(text))


def timeline(rows, axis_title, colours, links, found, ratio):
    """The rows' points over time with their intervals, one trace a series;
    driver and apiduel-version changes as marks along the time axis, change
    points as arrows with their size. (figure, who of each trace and each
    annotation)."""
    data, traces, annotations, notes, marked = [], [], [], [], set()
    for row in rows:
        points, colour = row["points"], colours[(row["machine"], tuple(devices_of(row)))]
        digits = history.digits_of(row["metric"])
        thinned = len(points) > PLOT_POINTS
        keep = range(len(points))
        if thinned:  # the extremes of each stretch, and every A/B sitting
            keep = sorted(set(report.thin(numpy.array([p["estimate"] for p in points]), PLOT_POINTS).tolist())
                          | {i for i, p in enumerate(points) if p["kind"] == "ab"})
        shown = [points[i] for i in keep]
        x = [stamp(p) for p in shown]
        high = [compact(p["high"]) if p["high"] is not None else compact(p["estimate"]) for p in shown]
        low = [compact(p["low"]) if p["low"] is not None else compact(p["estimate"]) for p in shown]
        trace = {
            "type": "scatter", "mode": "lines+markers", "legendgroup": row["id"],
            "name": "%s · %s · %s" % (row["machine"], label(row), row["combination"]),
            "x": x, "y": [compact(p["estimate"]) for p in shown], "customdata": [links.of(p["folder"]) for p in shown],
            "text": ["%s %s %s%s<br>%s<br>driver %s; apiduel %s %s" % (
                stamp(p), p["kind"], os.path.basename(p["folder"]),
                " (A/B variant %s)" % p["variant"] if p["variant"] else "", interval_words(p, digits),
                p["driver_version"], p["tool_version"], p["tool_revision"]) for p in shown],
            "hovertemplate": "%{text}<extra>" + html.escape("#%s %s" % (row["id"], row["device"])) + "</extra>",
            "marker": {"color": colour, "size": 6, "symbol": [SYMBOLS.get(p["kind"], "circle") for p in shown]},
            "line": {"color": colour, "width": 1, "dash": DASHES.get(label(row), "solid")}}
        if thinned:
            # Many points: the intervals as a band, a marker only for the A/B sittings (a mark and an error
            # bar for each of thousands of points would only slow the page).
            ab = [i for i, p in enumerate(shown) if p["kind"] == "ab"]
            trace.update(mode="lines", marker={"color": colour})
            data.append({"type": "scatter", "mode": "lines", "x": x + x[::-1], "y": high + low[::-1], "fill": "toself",
                         "fillcolor": colour + "33", "line": {"width": 0}, "hoverinfo": "skip", "showlegend": False,
                         "legendgroup": row["id"]})
            traces.append(who(row))
            if ab:
                data.append({"type": "scatter", "mode": "markers", "x": [x[i] for i in ab],
                             "y": [trace["y"][i] for i in ab], "customdata": [trace["customdata"][i] for i in ab],
                             "text": [trace["text"][i] for i in ab], "hovertemplate": trace["hovertemplate"],
                             "marker": {"color": colour, "size": 7, "symbol": SYMBOLS["ab"]}, "showlegend": False,
                             "legendgroup": row["id"]})
                traces.append(who(row))
        else:
            trace["error_y"] = {"type": "data", "symmetric": False, "thickness": 1, "width": 0, "color": colour,
                                "array": [compact(h - y) for h, y in zip(high, trace["y"])],
                                "arrayminus": [compact(y - v) for v, y in zip(low, trace["y"])]}
        data.append(trace)
        traces.append(who(row))
        marks = {"x": [], "y": [], "text": [], "symbol": []}
        for before, after in zip(points, points[1:]):
            for field, words, height, symbol in (("driver_version", "driver", 0.03, "triangle-up"),
                                                 ("tool_version", "apiduel", 0.09, "star")):
                if before[field] != after[field]:
                    key = (row["machine"], stamp(after), field, after[field])
                    if key in marked:
                        continue  # the machine's other series changed with it
                    marked.add(key)
                    marks["x"].append(stamp(after))
                    marks["y"].append(height)
                    marks["symbol"].append(symbol)
                    marks["text"].append(html.escape("%s: %s %s → %s" % (row["machine"], words, before[field],
                                                                         after[field])))
        if marks["x"]:
            data.append({"type": "scatter", "mode": "markers", "x": marks["x"], "y": marks["y"], "yaxis": "y2",
                         "text": marks["text"], "hovertemplate": "%{text}<extra></extra>", "showlegend": False,
                         "legendgroup": row["id"], "marker": {"symbol": marks["symbol"], "size": 10, "color": colour}})
            traces.append(who(row))
        checked = history.checked_points(points) if found.get(row["id"]) else points
        for reported in found.get(row["id"], []):
            change = reported["change"]
            point = checked[change.index]  # the index is among the points a check looks at
            annotations.append({
                "x": stamp(point), "y": compact(point["estimate"]), "text": history.signed(change.size.value),
                "hovertext": html.escape(reported["text"]), "showarrow": True, "arrowhead": 2, "ax": 0, "ay": -36,
                "font": {"size": 11, "color": SLOWER_COLOUR if reported["slower"] else FASTER_COLOUR},
                "arrowcolor": SLOWER_COLOUR if reported["slower"] else FASTER_COLOUR})
            notes.append(who(row))
    layout = {"height": 430, "margin": {"t": 20, "b": 40, "l": 70, "r": 20}, "hovermode": "closest",
              "xaxis": {"type": "date"}, "yaxis": {"title": {"text": axis_title}},
              "yaxis2": {"overlaying": "y", "range": [0, 1], "visible": False, "fixedrange": True},
              "legend": {"orientation": "h", "y": -0.12, "yanchor": "top"}, "annotations": annotations}
    if ratio:
        layout["shapes"] = [{"type": "line", "xref": "paper", "x0": 0, "x1": 1, "yref": "y", "y0": 1, "y1": 1,
                             "line": {"dash": "dash", "color": "#999", "width": 1}}]
    return {"data": data, "layout": layout}, {"traces": traces, "annotations": notes}


def column_name(column):
    machine, devices = column
    return "%s · %s" % (machine, " / ".join(devices))


def overview(ratios, columns, colours, links):
    """The latest ratio of each scene on each machine and device: a table
    (with the value before and whether it moved beyond both intervals) and
    a plot of them side by side."""
    lines = {}
    for row in ratios:
        lines.setdefault((scene_of(row), row["ratio"], figure_of(row)), {}).setdefault(
            (row["machine"], tuple(devices_of(row))), []).append(row)
    parts = ['<table class="overview"><tr><th>Scene</th><th>Ratio</th>']
    parts += ['<th data-who="%s">%s<br><small>%s</small></th>' % (
        html.escape(json.dumps([m, list(d)])), html.escape(m), html.escape(" / ".join(d))) for m, d in columns]
    parts.append("</tr>")
    plotted = {column: {"labels": [], "x": [], "low": [], "high": [], "links": []} for column in columns}
    for (scene, name, figure), cells in sorted(lines.items(), key=lambda line: (
            line[0][0], ORDER.get(line[0][1], 9), line[0])):
        scene_words = "%d %s" % scene if scene[0] else scene[1]
        line_name = "%s %s%s" % (scene_words, name, "" if figure == "mean_ms" else " (%s)" % FIGURES.get(
            figure, (figure,))[0])
        parts.append('<tr data-scene="%s"><td>%s</td><td>%s%s</td>' % (
            html.escape(scene[1]), html.escape(scene_words), html.escape(name),
            "" if figure == "mean_ms" else " <small>%s</small>" % html.escape(FIGURES.get(figure, (figure,))[0])))
        for column in columns:
            words = []
            for row in cells.get(column, []):
                latest = row["points"][-1]
                text = "%s %s" % (history.interval_text(latest["estimate"], latest["low"], latest["high"], 3),
                                  links.anchor(latest["folder"], stamp(latest)))
                moved = False
                if len(row["points"]) > 1:
                    before = row["points"][-2]
                    moved = apart(before, latest)
                    text += "<br><small>before: %s (%s)%s</small>" % (
                        history.interval_text(before["estimate"], before["low"], before["high"], 3),
                        history.signed(latest["estimate"] / before["estimate"]), ", <b>moved</b>" if moved else "")
                words.append('<span class="%s" title="#%s %s">%s</span>' % (
                    "moved" if moved else "", html.escape(row["id"]), html.escape(history.settings_words(
                        row["settings"])), text))
                plotted[column]["labels"].append(line_name)
                plotted[column]["x"].append(compact(latest["estimate"]))
                plotted[column]["low"].append(compact(latest["estimate"] - latest["low"]) if latest["low"] else 0)
                plotted[column]["high"].append(compact(latest["high"] - latest["estimate"]) if latest["high"] else 0)
                plotted[column]["links"].append(links.of(latest["folder"]))
            parts.append('<td data-who="%s">%s</td>' % (html.escape(json.dumps([column[0], list(column[1])])),
                                                        "<br>".join(words) or "-"))
        parts.append("</tr>")
    parts.append("</table>")
    data, traces = [], []
    for column in columns:
        shown = plotted[column]
        if not shown["x"]:
            continue
        data.append({"type": "scatter", "mode": "markers", "name": column_name(column),
                     "y": [shown["labels"], [column[0]] * len(shown["x"])], "x": shown["x"],
                     "customdata": shown["links"], "marker": {"size": 9, "color": colours[column]},
                     "error_x": {"type": "data", "symmetric": False, "array": shown["high"],
                                 "arrayminus": shown["low"], "thickness": 2, "width": 5, "color": colours[column]},
                     "hovertemplate": "%{y}: %{x:.3f}<extra>" + html.escape(column_name(column)) + "</extra>"})
        traces.append([column[0], list(column[1])])
    count = sum(len(shown["x"]) for shown in plotted.values())
    layout = {"height": max(260, 80 + 24 * count), "margin": {"t": 20, "b": 50, "l": 260, "r": 20},
              "hovermode": "closest",
              "xaxis": {"title": {"text": "latest ratio with its 95% interval (1: no difference; a frame-time ratio "
                                          "below 1, a peak ratio above 1: the first side is faster)"}},
              "yaxis": {"type": "multicategory", "autorange": "reversed"},
              "shapes": [{"type": "line", "xref": "x", "yref": "paper", "x0": 1, "x1": 1, "y0": 0, "y1": 1,
                          "line": {"dash": "dash", "color": "#999"}}]}
    return "\n".join(parts), {"data": data, "layout": layout}, {"traces": traces, "annotations": []}


def descriptions(store):
    """{machine: the words of its latest description}."""
    def work(connection):
        m, d = db.machines, db.machine_descriptions
        return connection.execute(select(m.c.name, d.c.description).join(d, d.c.machine_id == m.c.id).order_by(
            d.c.first_seen, d.c.id)).all()
    return {name: history.description_words(json.loads(text)) for name, text in store.read(work)}


def machine_news(machine, rows, links, described):
    """A machine's sittings, and its latest sitting against each series' point before it."""
    own = [row for row in rows if row["machine"] == machine]
    sittings = {}  # each sitting's earliest point: its start
    for row in own:
        for point in row["points"]:
            known = sittings.get(point["sitting_id"])
            if known is None or point["started_at"] < known["started_at"]:
                sittings[point["sitting_id"]] = point
    latest = max(sittings.values(), key=lambda p: (p["started_at"], p["sitting_id"]))
    kinds = sorted({p["kind"] for p in sittings.values()})
    first = min(p["started_at"] for p in sittings.values())
    words = ["<h3>%s</h3><p>%s<br>%d sitting%s (%s), %s to %s; the latest: %s %s</p>" % (
        html.escape(machine), html.escape(described.get(machine, "")), len(sittings),
        "" if len(sittings) == 1 else "s", ", ".join(kinds), history.day(first), history.day(latest["started_at"]),
        latest["kind"], links.anchor(latest["folder"], os.path.basename(latest["folder"])))]
    drivers, versions, moved = set(), set(), []
    for row in own:
        points = row["points"]
        at = [i for i, p in enumerate(points) if p["sitting_id"] == latest["sitting_id"]]
        if not at or at[0] == 0:
            continue
        before, after = points[at[0] - 1], points[at[0]]
        if "ratio" not in row and before["driver_version"] != after["driver_version"]:
            drivers.add("%s → %s" % (before["driver_version"], after["driver_version"]))
        if (before["tool_version"], before["tool_revision"]) != (after["tool_version"], after["tool_revision"]):
            versions.add("%s %s → %s %s" % (before["tool_version"], before["tool_revision"], after["tool_version"],
                                            after["tool_revision"]))
        if apart(before, after):
            moved.append("%s %s %s" % (row["scene"], label(row),
                                       history.signed(after["estimate"] / before["estimate"])))
    news = ["driver %s" % "; ".join(sorted(drivers)) if drivers else "the same drivers",
            "apiduel %s" % "; ".join(sorted(versions)) if versions else "the same apiduel"]
    news.append("moved beyond both intervals: %s" % ", ".join(moved) if moved
                else "nothing moved beyond both intervals")
    words.append("<p>Since each series' point before: %s.</p>" % html.escape("; ".join(news)))
    return "\n".join(words)


def build(store, options, path):
    """The page's parts and what it holds: (parts, counts)."""
    followed = [row for row in history.load_followed(store, options) if row["points"]]
    if not followed:
        raise history.HistoryError("no series with points matches the filters")
    series = [row for row in followed if "ratio" not in row]
    ratios = [row for row in followed if "ratio" in row]
    links = Links(os.path.dirname(os.path.abspath(path)))
    found = history.changes_found(followed)[2]
    columns = sorted({(row["machine"], tuple(devices_of(row))) for row in followed})
    colours = {column: report.ROUND_COLOURS[i % len(report.ROUND_COLOURS)] for i, column in enumerate(columns)}
    machines = sorted({row["machine"] for row in followed})
    devices = sorted({device for row in followed for device in devices_of(row)})
    scenes = sorted({scene_of(row) for row in followed})
    thinned = sum(len(row["points"]) > PLOT_POINTS for row in followed)
    plots = {}
    parts = report.page_head("apiduel history", STYLE)
    parts.append("<p>%d machine%s, %d series and %d ratio series, %d points; written %s from %s.</p>" % (
        len(machines), "" if len(machines) == 1 else "s", len(series), len(ratios),
        sum(len(row["points"]) for row in followed), history.day(history.now()), html.escape(
            history.shown_url(store.url))))
    if thinned:
        parts.append('<p class="note">%d series have more than %d points: their plots show the lowest and the '
                     'highest point of each of %d stretches of them and every A/B sitting, their intervals as a '
                     'band. The overview and the change points use every point.</p>'
                     % (thinned, PLOT_POINTS, PLOT_POINTS // 2))
    choose = ['<form class="choose">']
    for kind, title, values in (("machine", "Machines", machines), ("device", "Devices", devices),
                                ("scene", "Scenes", [scene for _, scene in scenes])):
        choose.append("<fieldset><legend>%s</legend>%s</fieldset>" % (title, "".join(
            '<label><input type="checkbox" data-kind="%s" value="%s" checked> %s</label>' % (
                kind, html.escape(value), html.escape(value)) for value in dict.fromkeys(values))))
    parts.append("".join(choose) + "</form>")
    parts.append("<h2>Machines</h2>")
    described = descriptions(store)
    parts += ['<div data-who="%s">%s</div>' % (html.escape(json.dumps([machine, devices])), machine_news(
        machine, followed, links, described)) for machine in machines]
    if ratios:
        parts.append("<h2>Ratios to OpenGL, latest</h2>")
        parts.append('<p class="key">Each machine\'s and device\'s latest ratio of mean frame times (a ramp\'s: of '
                     'peaks) with its 95% interval, a link to its sitting, and the value before; <b>moved</b>: the '
                     'two intervals do not overlap.</p>')
        table, figure, plot_who = overview(ratios, [c for c in columns if any(
            (r["machine"], tuple(devices_of(r))) == c for r in ratios)], colours, links)
        parts.append(table)
        parts.append(report.plot_div(figure, "overview"))
        plots["overview"] = plot_who
    parts.append('<p class="key">In the plots below: ● a suite, ■ a ramp, ◇ an A/B sitting (its variant named on '
                 'hover); ▲ along the time axis a new driver, ★ a new apiduel version (hover names them); an arrow '
                 'with a size marks a change point (red slower, green faster); a click on a point opens its '
                 'sitting\'s report.html, or its folder, where that is reachable from this page.</p>')
    for number, scene in enumerate(scenes, start=1):
        for figure in sorted({figure_of(row) for row in followed if scene_of(row) == scene}):
            name, unit = FIGURES.get(figure, (figure, figure))
            own = sorted((row for row in followed if scene_of(row) == scene and figure_of(row) == figure),
                         key=lambda row: (row["machine"], ORDER.get(label(row), 9), str(row["id"])))
            parts.append('<section data-scene="%s"><h2>%s — %s</h2>' % (
                html.escape(scene[1]), html.escape("%d %s" % scene if scene[0] else scene[1]), html.escape(name)))
            for kind, chosen, title, axis in (
                    ("ratios", [r for r in own if "ratio" in r], "Ratios to OpenGL", "ratio (1: no difference)"),
                    ("figures", [r for r in own if "ratio" not in r], "Each combination", "%s, %s" % (name, unit))):
                if not chosen:
                    continue
                plot_id = "%s-%d-%s" % (kind, number, figure)
                drawn, plot_who = timeline(chosen, axis, colours, links, found, kind == "ratios")
                parts.append("<h3>%s</h3>" % title)
                parts.append(report.plot_div(drawn, plot_id))
                plots[plot_id] = plot_who
            parts.append("</section>")
    parts.append("<script>const HISTORY = %s;%s</script>" % (
        json.dumps({"links": links.targets, "plots": plots}, separators=(",", ":")).replace("</", "<\\/"), SCRIPT))
    return parts, {"machines": machines, "series": len(series), "ratios": len(ratios),
                   "points": sum(len(row["points"]) for row in followed)}


def command(store, options, out):
    """history page: writes the page, says where and what it holds."""
    parts, counts = build(store, options, options.out)
    try:
        report.write_page(options.out, parts)
    except OSError as error:
        print("history: %s: cannot be written: %s" % (options.out, error.strerror or error), file=sys.stderr)
        return status.OUTPUT_FAILED
    out.write("%s: %d machine%s (%s), %d series, %d ratio series, %d points; %.1f MB\n" % (
        options.out, len(counts["machines"]), "" if len(counts["machines"]) == 1 else "s",
        ", ".join(counts["machines"]), counts["series"], counts["ratios"], counts["points"],
        os.path.getsize(options.out) / 1e6))
    return status.CLEAR
