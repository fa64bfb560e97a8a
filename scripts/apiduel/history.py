"""The history of results: every suite, ramp and A/B sitting recorded in a
store (apiduel.store), and the commands that read it.

    history.py [-history URL] list
    history.py [-history URL] show [FILTERS] [--chart FILE]
    history.py [-history URL] check [FILTERS] [--fail-on-change]
    history.py [-history URL] [-machine NAME] import DIR...
    history.py [-history URL] export [FILTERS] --csv FILE
    history.py [-history URL] page [FILTERS] [--out FILE]

The store is -history URL, else $APIDUEL_HISTORY, else the SQLite file
results/history.sqlite (sqlite:///PATH, or postgresql://USER@HOST/DB or
postgresql:///DB?host=SOCKET-DIR for a PostgreSQL server). FILTERS:
--series IDS, --machine NAME, --device TEXT (a part of its name or UUID),
--combination IDS (t2-vk,t2-vk-m), --scene NAME, --metric NAME.

A series is one combination under the settings that change its work
(window size drawn at, present mode used, -still, seed, time and frame
limits, ramp floor, an A/B variant's environment) on one device (UUID and
name) of one machine (-machine NAME, default the host name). Driver
version, apiduel version and build, date and load belong to each point.
A ratio series (numbered N/D) follows a suite's or ramp's VK / GL,
VK -m / GL or GL -m / GL: series N over series D, sitting by sitting.

list: machines (and every description one name had), devices, series.
show: each series' points as a table, and a chart of them over time with
their intervals, the driver versions marked where they change.
check: the change points of each series (apiduel.changes), at a level
shared among all the series it judges, so that a check raises at most 0.05
false changes whatever the store's size; a series too short to show a change
at that level is counted as too short, never as checked.
import: results folders (a suite's, a ramp's, an A/B sitting's); a folder
already stored is stored once; a damaged one is refused, naming the file
and the field, and nothing of it is stored.
export: the points of the series chosen, as CSV.
page: the whole store (or what the filters choose) as one self-contained
HTML page (results/history.html, or --out FILE).
Exit status: 0 done (check: no slowdown, or no --fail-on-change);
1 check --fail-on-change found a slowdown; 2 wrong options, a store that
cannot be reached, has no history yet or is damaged, a damaged folder;
3 check could check no series (every one too short to show a change);
5 page could not be written.
"""
import argparse
import csv
import datetime
import hashlib
import json
import os
import platform
import re
import socket
import sys

import sqlalchemy
from sqlalchemy import select

from apiduel import formatting
from apiduel import intervals
from apiduel import results as runfiles
from apiduel import status
from apiduel import store as db

STORE_FILE = "history.sqlite"
ENVIRONMENT = "APIDUEL_HISTORY"
# results/ at the top of the source tree.
RESULTS_ROOT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "results")
# The metric of a point: the geometric mean over its measured runs of this
# figure; lower is better for a frame time, higher for a rate.
METRICS = {"suite": "mean_ms", "ab": "mean_ms", "ramp": "peak_draw_calls_per_s"}
HIGHER_IS_BETTER = {"peak_draw_calls_per_s", "peak_draw_calls_per_s_ratio"}
# A suite's or ramp's estimate that is a ratio to OpenGL: "2 terrain VK -m / GL"
# (a ramp's has no scene). Its two sides are the sitting's points of those combinations.
RATIO_NAME = re.compile(r"^(?:(\d+) .+ )?(VK|VK -m|GL -m) / GL$")
RATIO_SIDES = {"VK": ("vk", False), "VK -m": ("vk", True), "GL -m": ("gl", True)}


class HistoryError(Exception):
    """A command that cannot be carried out; the message says why."""


# ---- the machine --------------------------------------------------------

def _first_line_with(path, prefix, separator):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            for line in file:
                if line.startswith(prefix):
                    return line.split(separator, 1)[1].strip().strip('"')
    except OSError:
        pass
    return None


def describe_machine():
    """What describes this machine: CPU model, logical cores, memory (GiB), kernel, distribution."""
    memory = _first_line_with("/proc/meminfo", "MemTotal:", ":")
    return {"cpu": _first_line_with("/proc/cpuinfo", "model name", ":") or platform.processor() or None,
            "cores": os.cpu_count(),
            "memory_gib": round(int(memory.split()[0]) / 1048576) if memory else None,
            "kernel": platform.release(),
            "distribution": _first_line_with("/etc/os-release", "PRETTY_NAME=", "=")}


def description_words(description):
    parts = [description.get("cpu"), "%s cores" % description.get("cores") if description.get("cores") else None,
             "%s GiB" % description.get("memory_gib") if description.get("memory_gib") else None,
             "Linux %s" % description["kernel"] if description.get("kernel") else None, description.get("distribution")]
    return ", ".join(p for p in parts if p)


# ---- a results folder as a sitting --------------------------------------

def _digest(folder):
    """The source of a sitting: a digest of its JSON files (names and contents), the same when imported again."""
    digest = hashlib.sha256()
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(".json"):
                path = os.path.join(root, name)
                digest.update(os.path.relpath(path, folder).encode() + b"\0")
                with open(path, "rb") as file:
                    digest.update(file.read())
                digest.update(b"\0")
    return digest.hexdigest()


def _device(document):
    device = document.get("device") or {}
    return {"uuid": device.get("uuid") or "", "name": device.get("renderer") or device.get("name") or ""}


def driver_version(document):
    device = document.get("device") or {}
    if document["test"]["api"] == "gl":
        return device.get("version")
    return device.get("driver_info") or device.get("driver_version")


def identity_settings(document, environment, variant=None):
    """The settings that change a run's work, as the series' identity keeps them;
    B of an A/B sitting (another build, or the same under other settings) is
    kept apart from the series that A and the suites continue."""
    window, run = document.get("window") or {}, document.get("run") or {}
    settings = {"size": "%sx%s" % (window.get("surface_width"), window.get("surface_height")),
                "fullscreen": bool(window.get("fullscreen")), "present_mode": window.get("present_mode"),
                "still": bool(run.get("still")), "seed": document["test"].get("seed"),
                "time_limit_s": run.get("time_limit_s"), "frame_limit": run.get("frame_limit")}
    if isinstance(document.get("ramp"), dict):
        settings["ramp_floor_fps"] = document["ramp"].get("floor_fps")
    if environment:
        settings["environment"] = environment
    if variant == "B":
        settings["ab_variant"] = "B"
    return settings


def settings_words(settings):
    words = [settings.get("size"), settings.get("present_mode")]
    words.append("fullscreen" if settings.get("fullscreen") else None)
    words.append("-still" if settings.get("still") else None)
    words.append("seed %s" % settings.get("seed"))
    if settings.get("time_limit_s") is not None:
        words.append("%g s" % settings["time_limit_s"])
    if settings.get("frame_limit") is not None:
        words.append("%d frames" % settings["frame_limit"])
    if settings.get("ramp_floor_fps") is not None:
        words.append("floor %g FPS" % settings["ramp_floor_fps"])
    for name, value in sorted((settings.get("environment") or {}).items()):
        words.append("%s=%s" % (name, value))
    if settings.get("ab_variant"):
        words.append("A/B variant %s" % settings["ab_variant"])
    return ", ".join(w for w in words if w)


def run_row(stored):
    document = stored.json
    measured = document.get("measured") or {}
    phase = lambda name: runfiles.figure(document, name, "mean")  # noqa: E731
    peak = ((document.get("ramp") or {}).get("peak") or {}).get("draw_calls_per_s")
    load = runfiles.machine_load(document)
    row = {"repetition": stored.repetition, "outcome": runfiles.outcome(document),
           "started_at": (document.get("run") or {}).get("started_at"),
           "frames": measured.get("frames") if isinstance(measured.get("frames"), int) else None,
           "cpu_mean_ms": runfiles.figure(document, "cpu_mean_ms"), "gpu_mean_ms": phase("gpu_ms"),
           "api_mean_ms": phase("api_ms"), "update_mean_ms": phase("update_ms"), "submit_mean_ms": phase("submit_ms"),
           "peak_draw_calls_per_s": peak if intervals.finite(peak) else None}
    for name in ("mean_ms", "median_ms", "p90_ms", "p95_ms", "p99_ms", "p99_9_ms", "stddev_ms"):
        row[name] = runfiles.figure(document, name)
    row.update({name: load[name] for name in db.RUN_LOAD})
    return row


def _runs_of(folder):
    """The runs of a folder's run files (ResultsError naming a damaged one)."""
    stored = runfiles.read_directory(folder)
    for run in stored:  # a run's CSV is part of its record: a damaged one refuses the folder too
        if runfiles.outcome(run.json) == "measured":
            runfiles.measured_frame_times(run.csv)
    return stored


def read_folder(folder):
    """A results folder as a sitting to record: its kind, source, start, the
    points of its combinations (with their runs) and its estimates.
    ResultsError, naming the file and the field, for a folder that is not
    results or is damaged."""
    folder = os.path.abspath(folder)
    summary = runfiles.read_summary(folder) if os.path.isdir(folder) else None
    kind = {"suite summary": "suite", "ramp summary": "ramp", "ab summary": "ab"}.get((summary or {}).get("kind"))
    if kind == "ab":
        groups = [(variant, summary["variants"][variant]["name"], summary["variants"][variant]["environment"],
                   _runs_of(os.path.join(folder, variant))) for variant in ("A", "B")]
    else:
        stored = _runs_of(folder)
        # An apiduel that writes schema 2 runs writes a summary at the end, even of a sitting cut short.
        if summary is None and any(r.json.get("schema_version", 1) >= 2 for r in stored):
            raise runfiles.ResultsError("%s: no summary.json: a sitting still running, or one that never ended"
                                        % folder)
        kind = kind or ("ramp" if any(isinstance(r.json.get("ramp"), dict) for r in stored) else "suite")
        groups = [("", "", {}, stored)]
    metric = METRICS[kind]
    points = []
    for variant, name, environment, stored in groups:
        for combination in sorted({r.combination for r in stored}):
            own = [r for r in stored if r.combination == combination]
            rows = [run_row(r) for r in own]
            measured = [(r, row) for r, row in zip(own, rows) if row["outcome"] == "measured" and row[metric]]
            if not measured:
                continue
            first = measured[0][0].json
            estimate = intervals.geometric_interval([row[metric] for _, row in measured])
            dates = sorted(row["started_at"] for row in rows if row["started_at"])
            points.append({
                "metric": metric, "combination": combination, "scene": first["test"].get("scene") or "",
                "api": first["test"]["api"], "multithreaded": bool(first["test"]["multithreaded"]),
                "settings": identity_settings(first, environment, variant), "device": _device(first), "variant": name,
                "started_at": dates[0] if dates else None, "driver_version": driver_version(first),
                "tool_version": (first.get("tool") or {}).get("version"),
                "tool_revision": (first.get("tool") or {}).get("revision"),
                "estimate": estimate.value, "low": estimate.low, "high": estimate.high, "runs": estimate.n,
                "run_rows": rows})
    if not points:
        raise runfiles.ResultsError("%s: no measured run to record" % folder)
    dates = sorted(p["started_at"] for p in points if p["started_at"])
    started = dates[0] if dates else datetime.datetime.fromtimestamp(
        os.path.getmtime(folder), datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    for point in points:
        point["started_at"] = point["started_at"] or started
    first_tool = next((p for p in points if p["tool_version"]), points[0])
    return {"kind": kind, "folder": folder, "source": _digest(folder), "started_at": started,
            "tool_version": first_tool["tool_version"], "tool_revision": first_tool["tool_revision"],
            "points": points, "estimates": sitting_estimates(summary)}


def sitting_estimates(summary):
    """The sitting's own estimates with their intervals: the suite's and the
    ramp's ratios to OpenGL, the A/B sitting's changes B / A and overall."""
    if not summary:
        return []
    ratios = [r for scene in summary.get("scenes") or [] for r in scene.get("ratios") or []]
    ratios += summary.get("ratios") or []
    if isinstance(summary.get("overall"), dict):
        ratios.append(summary["overall"])
    found = []
    for ratio in ratios:
        value = ratio.get("ratio")
        if not intervals.finite(value):
            continue
        interval = ratio.get("ci95") or [None, None]
        name = ("%s %s" % (ratio["scene"], ratio["name"])) if ratio.get("scene") else ratio.get("name", "")
        found.append({"name": name, "estimate": value, "low": interval[0], "high": interval[1],
                      "pairs": ratio.get("pairs"), "verdict": ratio.get("verdict") or ratio.get("words")})
    return found


# ---- recording ----------------------------------------------------------

def now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def record(store, sitting, machine, description):
    """Records a sitting in one transaction: the number of series it added a point to, 0 when it was already there."""
    def work(connection):
        machine_id = store.ensure(connection, db.machines, {"name": machine}, ["name"])
        description_id = store.ensure(connection, db.machine_descriptions,
                                      {"machine_id": machine_id, "description": db.canonical(description),
                                       "first_seen": sitting["started_at"]}, ["machine_id", "description"])
        inserted = connection.execute(store.insert(db.sittings).values(
            source=sitting["source"], kind=sitting["kind"], folder=sitting["folder"],
            started_at=sitting["started_at"], recorded_at=now(), machine_description_id=description_id,
            tool_version=sitting["tool_version"], tool_revision=sitting["tool_revision"]
        ).on_conflict_do_nothing(index_elements=["source"]))
        if inserted.rowcount == 0:
            return 0
        sitting_id = connection.execute(select(db.sittings.c.id).where(
            db.sittings.c.source == sitting["source"])).scalar_one()
        series_ids = set()
        for point in sitting["points"]:
            device_id = store.ensure(connection, db.devices, point["device"], ["uuid", "name"])
            series_id = store.ensure(connection, db.series, {
                "machine_id": machine_id, "device_id": device_id, "metric": point["metric"],
                "combination": point["combination"], "scene": point["scene"], "api": point["api"],
                "multithreaded": point["multithreaded"], "settings": db.canonical(point["settings"])},
                ["machine_id", "device_id", "metric", "combination", "settings"])
            series_ids.add(series_id)
            point_id = connection.execute(db.points.insert().values(
                series_id=series_id, sitting_id=sitting_id,
                **{k: point[k] for k in ("variant", "started_at", "driver_version", "tool_version", "tool_revision",
                                         "estimate", "low", "high", "runs")})).inserted_primary_key[0]
            if point["run_rows"]:
                connection.execute(db.runs.insert(), [dict(row, point_id=point_id) for row in point["run_rows"]])
        if sitting["estimates"]:
            connection.execute(db.estimates.insert(), [dict(e, sitting_id=sitting_id) for e in sitting["estimates"]])
        return len(series_ids)
    return store.write(work)


def store_url(option=None, results=None):
    """The store: -history URL, else $APIDUEL_HISTORY, else history.sqlite in the results folder's root."""
    if option:
        return option
    if os.environ.get(ENVIRONMENT):
        return os.environ[ENVIRONMENT]
    return db.sqlite_url(os.path.join(os.path.abspath(results or RESULTS_ROOT), STORE_FILE))


def shown_url(url):
    """The URL without its password, for messages."""
    try:
        parsed = sqlalchemy.engine.make_url(url)
    except Exception:
        return url
    if parsed.get_backend_name() == "sqlite":
        if not parsed.database:
            return url
        path = os.path.abspath(parsed.database)
        return os.path.relpath(path) if path.startswith(os.getcwd() + os.sep) else path
    return parsed.render_as_string(hide_password=True)


def add_options(parser):
    """The history's options of a suite, a ramp and an A/B sitting."""
    parser.add_argument("-history", default=None, metavar="URL",
                        help="record the sitting in this store (sqlite:///PATH or postgresql://...; without it "
                        "$%s, else results/%s)" % (ENVIRONMENT, STORE_FILE))
    parser.add_argument("-no-history", action="store_true", dest="no_history", help="do not record the sitting")
    parser.add_argument("-machine", default=None, metavar="NAME",
                        help="the machine's name in the history (the host name)")


def check_options(parser, options):
    """Refuses, before anything runs, a -machine that names nothing and a
    -history URL that is no store apiduel keeps (whether it can be reached
    is found out when it is read or written)."""
    if options.machine is not None and not options.machine.strip():
        parser.error("-machine takes a name (without it, the host name)")
    if options.history is not None:
        try:
            db.dialect_of(options.history)
        except db.StoreError as error:
            parser.error("-history: %s" % error)


def after_sitting(outdir, options, results=None):
    """Records a finished sitting's folder, as its options say; a store that
    cannot be reached or written leaves the folder as it is and says so in
    one line. False when it could not be recorded."""
    if options.no_history:
        return None
    url = store_url(options.history, results)
    try:
        sitting = read_folder(outdir)
        store = db.Store(url)
        try:
            stored = record(store, sitting, options.machine or socket.gethostname(), describe_machine())
        finally:
            store.close()
        print("History: recorded in %s (%d series)" % (shown_url(url), stored), file=sys.stderr, flush=True)
        return True
    except Exception as error:  # the results folder is complete whatever the store does
        print("History not updated (%s): %s" % (shown_url(url), db.one_line(error)), file=sys.stderr, flush=True)
        return False


# ---- reading ------------------------------------------------------------

def load_series(store, options=None):
    """Every series of the store (dicts), with its machine, device and points
    in date order, those the filters choose."""
    def work(connection):
        s, m, d = db.series, db.machines, db.devices
        rows = connection.execute(select(s, m.c.name.label("machine"), d.c.name.label("device"),
                                         d.c.uuid.label("uuid")).join(m, m.c.id == s.c.machine_id)
                                  .join(d, d.c.id == s.c.device_id).order_by(s.c.id)).mappings().all()
        found = [dict(row, settings=json.loads(row["settings"]), points=[]) for row in rows if _chosen(row, options)]
        by_id = {row["id"]: row for row in found}
        p, t = db.points, db.sittings
        # Plain rows made dicts at once: a store of 100,000 points reads in a second, not in many.
        result = connection.execute(select(p, t.c.kind, t.c.folder).join(t, t.c.id == p.c.sitting_id)
                                    .order_by(p.c.started_at, p.c.id))
        keys = list(result.keys())
        series_at = keys.index("series_id")
        for point in result:
            if point[series_at] in by_id:
                by_id[point[series_at]]["points"].append(dict(zip(keys, point)))
        return found
    return store.read(work)


def _chosen(row, options):
    if options is None:
        return True
    def among(text, value):
        return not text or value in text.split(",")
    return (among(options.series, str(row["id"])) and among(options.combination, row["combination"])
            and (not options.machine or options.machine == row["machine"])
            and (not options.device or options.device.lower() in (row["device"] + " " + row["uuid"]).lower())
            and (not options.scene or options.scene == row["scene"]) and among(options.metric, row["metric"]))


def scene_number(combination):
    found = re.match(r"^t(\d+)-", combination)
    return int(found.group(1)) if found else None


def _both(numerator, denominator):
    """One text of the two sides' values: one of them when they agree."""
    return numerator if numerator == denominator else "%s / %s" % (numerator, denominator)


def _ratio_settings(numerator, denominator):
    """The two sides' settings as one, the values that differ (a present mode) as "VK's / GL's"."""
    settings = dict(numerator)
    for key in set(numerator) | set(denominator):
        one, other = numerator.get(key), denominator.get(key)
        if one != other and isinstance(one, (str, type(None))) and isinstance(other, (str, type(None))):
            settings[key] = _both(one, other)
    return settings


def load_ratio_series(store, options=None, series=None):
    """The ratio series: each suite's or ramp's estimate of a variant over
    OpenGL (the estimates table) as a point of the series that follows that
    variant's series over OpenGL's series (numbered "N/D"), with the two
    sides' machine, device and settings; those the filters choose. series:
    every series with its points (load_series), read when not given."""
    series = load_series(store) if series is None else series
    e = db.estimates
    estimates = store.read(lambda connection: connection.execute(select(
        e.c.id, e.c.sitting_id, e.c.name, e.c.estimate, e.c.low, e.c.high, e.c.pairs, e.c.verdict).order_by(
        e.c.id)).all())
    # Each sitting's points by (scene number, API, -m), and by (API, -m) for a ramp's ratios, which name no scene.
    by_sitting = {}
    for row in series:
        keys = ((scene_number(row["combination"]), row["api"], bool(row["multithreaded"])),
                (None, row["api"], bool(row["multithreaded"])))
        for point in row["points"]:
            if not point["variant"]:
                own = by_sitting.setdefault(point["sitting_id"], {})
                for key in keys:
                    own.setdefault(key, []).append((row, point))
    found, names = {}, {}
    for estimate_id, sitting_id, text, value, low, high, pairs, verdict in estimates:
        if text not in names:  # a few names over and over
            name = RATIO_NAME.match(text)
            names[text] = name and (int(name.group(1)) if name.group(1) else None, name.group(2))
        if not names[text] or sitting_id not in by_sitting:
            continue
        number, label = names[text]
        members = by_sitting[sitting_id]
        numerator = members.get((number,) + RATIO_SIDES[label], [])
        denominator = members.get((number, "gl", False), [])
        if len(numerator) != 1 or len(denominator) != 1:
            continue  # a ramp's sitting of several scenes: which two points it compares is not known
        (top, top_point), (bottom, bottom_point) = numerator[0], denominator[0]
        key = (top["id"], bottom["id"])
        if key not in found:
            found[key] = {
                "id": "%d/%d" % key, "ratio": label + " / GL", "numerator": top, "denominator": bottom,
                "machine": top["machine"], "device": _both(top["device"], bottom["device"]),
                "uuid": _both(top["uuid"], bottom["uuid"]), "scene": top["scene"], "api": top["api"],
                "multithreaded": top["multithreaded"], "metric": top["metric"] + "_ratio",
                "combination": "%s/%s" % (top["combination"], bottom["combination"]),
                "settings": _ratio_settings(top["settings"], bottom["settings"]), "points": []}
        found[key]["points"].append({
            "id": estimate_id, "sitting_id": sitting_id, "series_id": found[key]["id"],
            "kind": top_point["kind"], "folder": top_point["folder"], "variant": "",
            "started_at": min(top_point["started_at"], bottom_point["started_at"]),
            "driver_version": _both(top_point["driver_version"], bottom_point["driver_version"]),
            "tool_version": top_point["tool_version"], "tool_revision": top_point["tool_revision"],
            "estimate": value, "low": low, "high": high, "runs": pairs or 0, "verdict": verdict})
    ratios = sorted(found.values(), key=lambda row: (row["numerator"]["id"], row["denominator"]["id"]))
    for row in ratios:
        row["points"].sort(key=lambda point: (point["started_at"], point["id"]))
    return [row for row in ratios if _ratio_chosen(row, options)]


def _ratio_chosen(row, options):
    """A ratio series is chosen by --combination when both its combinations are named, or it is (t2-vk/t2-gl)."""
    if options is None:
        return True
    if options.combination:
        named = options.combination.split(",")
        if row["combination"] not in named and not (row["numerator"]["combination"] in named
                                                    and row["denominator"]["combination"] in named):
            return False
    return _chosen(row, argparse.Namespace(**dict(vars(options), combination=None)))


def load_followed(store, options=None):
    """The series and the ratio series the filters choose (each with its points)."""
    everything = load_series(store)
    return [row for row in everything if _chosen(row, options)] + load_ratio_series(store, options, everything)


def series_name(row):
    return "#%s %s %s %s %s (%s)" % (row["id"], row["machine"], row["device"], row["combination"], row["metric"],
                                     settings_words(row["settings"]))


def interval_text(estimate, low, high, digits):
    if low is None or high is None:
        return formatting.number(estimate, digits)
    return "%s (%s–%s)" % (formatting.number(estimate, digits), formatting.number(low, digits),
                           formatting.number(high, digits))


def digits_of(metric):
    if metric.endswith("_ratio"):
        return 3
    return 0 if metric in HIGHER_IS_BETTER else 2


def day(stamp):
    return (stamp or "")[:16].replace("T", " ")


def command_list(store, options, out):
    def work(connection):
        machines = connection.execute(select(db.machines.c.id, db.machines.c.name).order_by(db.machines.c.name)).all()
        descriptions = connection.execute(select(db.machine_descriptions).order_by(
            db.machine_descriptions.c.first_seen, db.machine_descriptions.c.id)).mappings().all()
        sittings = connection.execute(select(db.sittings.c.kind, db.sittings.c.started_at, db.machines.c.name).join(
            db.machine_descriptions, db.machine_descriptions.c.id == db.sittings.c.machine_description_id).join(
            db.machines, db.machines.c.id == db.machine_descriptions.c.machine_id)).all()
        return machines, descriptions, sittings
    machines, descriptions, sittings = store.read(work)
    all_series = load_series(store)
    out.write("Store: %s\n\n## Machines\n\n" % shown_url(store.url))
    for machine_id, name in machines:
        own = [json.loads(d["description"]) | {"first_seen": d["first_seen"]} for d in descriptions
               if d["machine_id"] == machine_id]
        dates = sorted(s.started_at for s in sittings if s.name == name)
        kinds = sorted({s.kind for s in sittings if s.name == name})
        out.write("- %s: %d sitting%s (%s), %s to %s\n" % (name, len(dates), "" if len(dates) == 1 else "s",
                                                             ", ".join(kinds), day(dates[0]), day(dates[-1])))
        out.write("  %s\n" % description_words(own[0]))
        for before, after in zip(own, own[1:]):
            changed = ["%s %s → %s" % (key, before.get(key), after.get(key)) for key in
                       ("cpu", "cores", "memory_gib", "kernel", "distribution") if before.get(key) != after.get(key)]
            out.write("  **described differently from %s**: %s\n" % (day(after["first_seen"]), "; ".join(changed)))
    out.write("\n## Devices\n\n")
    for device in sorted({(s["device"], s["uuid"]) for s in all_series}):
        out.write("- %s (UUID %s)\n" % device)
    out.write("\n## Series\n\n| # | Machine | Device | Combination | Metric | Settings | Points | First | Last | "
              "Last driver |\n|---|---|---|---|---|---|---|---|---|---|\n")
    for row in all_series:
        points = row["points"]
        out.write("| %d | %s | %s | %s | %s | %s | %d | %s | %s | %s |\n" % (
            row["id"], row["machine"], row["device"], row["combination"], row["metric"],
            settings_words(row["settings"]), len(points), day(points[0]["started_at"]) if points else "-",
            day(points[-1]["started_at"]) if points else "-", points[-1]["driver_version"] if points else "-"))
    ratios = load_ratio_series(store, None, all_series)
    if ratios:
        out.write("\n## Ratio series\n\nA suite's or ramp's ratio to OpenGL, sitting by sitting: series N over "
                  "series D.\n\n| # | Machine | Device | Ratio | Combinations | Metric | Settings | Points | First | "
                  "Last | Last driver |\n|---|---|---|---|---|---|---|---|---|---|---|\n")
    for row in ratios:
        points = row["points"]
        out.write("| %s | %s | %s | %s | %s | %s | %s | %d | %s | %s | %s |\n" % (
            row["id"], row["machine"], row["device"], row["ratio"], row["combination"], row["metric"],
            settings_words(row["settings"]), len(points), day(points[0]["started_at"]),
            day(points[-1]["started_at"]), points[-1]["driver_version"]))
    return 0


def command_show(store, options, out):
    chosen = [row for row in load_followed(store, options) if row["points"]]
    if not chosen:
        raise HistoryError("no series with points matches the filters")
    for row in chosen:
        digits = digits_of(row["metric"])
        out.write("## %s\n\n| # | Date | Sitting | Variant | Driver | apiduel | %s (95%% CI) | Runs |\n"
                  "|---|---|---|---|---|---|---|---|\n" % (series_name(row), row["metric"]))
        for number, point in enumerate(row["points"], start=1):
            out.write("| %d | %s | %s %s | %s | %s | %s %s | %s | %d |\n" % (
                number, day(point["started_at"]), point["kind"], os.path.basename(point["folder"]),
                point["variant"] or "-", point["driver_version"], point["tool_version"], point["tool_revision"],
                interval_text(point["estimate"], point["low"], point["high"], digits), point["runs"]))
        out.write("\n")
    chart(chosen, options.chart)
    out.write("Chart: %s\n" % options.chart)
    return 0


def chart(chosen, path):
    """Each series' points over time with their intervals, one panel a series,
    a dashed line where the driver version changes."""
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib import pyplot
    shown = chosen[:12]
    figure, axes = pyplot.subplots(len(shown), 1, figsize=(9, 2.6 * len(shown)), squeeze=False)
    for axis, row in zip(axes[:, 0], shown):
        points = row["points"]
        when = [datetime.datetime.strptime(p["started_at"][:19], "%Y-%m-%dT%H:%M:%S") for p in points]
        values = [p["estimate"] for p in points]
        low = [p["estimate"] - (p["low"] if p["low"] is not None else p["estimate"]) for p in points]
        high = [(p["high"] if p["high"] is not None else p["estimate"]) - p["estimate"] for p in points]
        axis.errorbar(when, values, yerr=[low, high], fmt="o-", color="#2f6fb0", ecolor="#8db8e2", capsize=3,
                      markersize=4, linewidth=1)
        for before, after, moment in zip(points, points[1:], when[1:]):
            if before["driver_version"] != after["driver_version"]:
                axis.axvline(moment, color="#c0392b", linestyle="--", linewidth=1)
                axis.annotate(after["driver_version"] or "?", (moment, 1), xycoords=("data", "axes fraction"),
                              fontsize=7, color="#c0392b", rotation=90, va="top", ha="right")
        axis.set_title(series_name(row), fontsize=8)
        axis.set_ylabel(row["metric"], fontsize=8)
        axis.tick_params(labelsize=7)
    figure.autofmt_xdate()
    figure.tight_layout()
    figure.savefig(path, dpi=90)
    pyplot.close(figure)


def signed(ratio):
    """A ratio as a signed change in percent: 1.094 -> +9.4%."""
    return "%+.1f%%" % (100 * (ratio - 1))


def checked_points(points):
    """The points a series' changes are looked for in: of each A/B sitting,
    the first only. B's points are a series of their own; in a store recorded
    before they were, A's and B's share a series, A's first."""
    seen, kept = set(), []
    for point in points:
        if point["kind"] == "ab":
            if point["sitting_id"] in seen:
                continue
            seen.add(point["sitting_id"])
        kept.append(point)
    return kept


def check_series(row, series=1):
    """The changes of a series, in a check of `series` series: dicts with the
    change, its place and its words."""
    from apiduel import changes  # scipy.stats takes a while to load: only check needs it
    points = checked_points(row["points"])
    values = [p["estimate"] for p in points]
    found = changes.detect(values, series=series)
    noise = changes.noise(values, [c.index for c in found])
    reports = []
    for change in found:
        before, after = points[change.index - 1], points[change.index]
        size = change.size
        rises = size.value > 1
        slower = rises != (row["metric"] in HIGHER_IS_BETTER)
        upper = "an upper figure, from the points that found it"
        if size.low is None:
            bounds = " (%s)" % upper if change.overstated else ""
        else:
            bounds = " (95%% CI %s to %s%s)" % (signed(size.low), signed(size.high),
                                                "; " + upper if change.overstated else "")
        text = ("%s: %s %s%s, %s from %s (point %d); before: driver %s, apiduel %s %s; after: driver %s, "
                "apiduel %s %s; noise %s" % (
                    series_name(row), row["metric"], signed(size.value), bounds,
                    "slower" if slower else "faster", day(after["started_at"]), change.index + 1,
                    before["driver_version"], before["tool_version"], before["tool_revision"],
                    after["driver_version"], after["tool_version"], after["tool_revision"],
                    formatting.percent(noise) if noise is not None else "n/a"))
        reports.append({"change": change, "slower": slower, "text": text})
    return reports, noise


def changes_found(chosen):
    """The changes a check of the chosen series finds: (the series checked,
    how many were judged, {series id: its changes (check_series)}); the page
    marks the same changes that check reports."""
    from apiduel import changes
    lengths = {row["id"]: len(checked_points(row["points"])) for row in chosen}
    # The false alarms a check may raise are shared among the places of every series that has one.
    judged = sum(1 for row in chosen if changes.places(lengths[row["id"]]))
    checked = [row for row in chosen if changes.can_find(lengths[row["id"]], judged)]
    return checked, judged, {row["id"]: check_series(row, judged)[0] for row in checked}


def command_check(store, options, out):
    from apiduel import changes
    chosen = load_followed(store, options)
    checked, judged, by_series = changes_found(chosen)
    found = [report for row in checked for report in by_series[row["id"]]]
    for report in found:
        out.write("%s: %s\n" % ("SLOWER" if report["slower"] else "faster", report["text"]))
    slower = sum(r["slower"] for r in found)
    need = changes.shortest(max(judged, 1))
    if not judged:
        why = "a change needs at least %d points" % need
    elif need:
        why = "a change needs %d points in a check of %d series" % (need, judged)
    else:
        why = "no series can show a change in a check of %d series" % judged
    out.write("%d series checked, %d too short to check (%s); %d change%s, %d of them slower\n" % (
        len(checked), len(chosen) - len(checked), why, len(found), "" if len(found) == 1 else "s", slower))
    if judged:
        places = sum(changes.places(len(checked_points(row["points"]))) for row in chosen)
        out.write("False alarms: at most %g expected per check of %d series (shared among their %d places)\n"
                  % (changes.FALSE_ALARMS, judged, places))
    if options.fail_on_change and slower:
        return status.SLOWER
    return status.CANNOT_TELL if not checked else status.CLEAR


def command_import(store, options, out):
    machine, description = options.machine_name or socket.gethostname(), describe_machine()
    read = []
    for folder in options.folders:  # every folder is read before anything is stored
        try:
            read.append(read_folder(folder))
        except runfiles.ResultsError as error:
            raise HistoryError("%s; nothing of it was stored" % error) from None
    for sitting in read:
        stored = record(store, sitting, machine, description)
        out.write("%s: %s\n" % (os.path.relpath(sitting["folder"]), "%d series" % stored if stored
                                else "already stored"))
    return 0


EXPORT_COLUMNS = ("series", "machine", "device", "device_uuid", "combination", "metric", "settings", "started_at",
                  "sitting", "variant", "driver_version", "tool_version", "tool_revision", "estimate", "ci95_low",
                  "ci95_high", "runs")


def command_export(store, options, out):
    chosen = load_followed(store, options)
    with open(options.csv, "w", newline="", encoding="utf-8") as file:
        writer = csv.writer(file, lineterminator="\n")
        writer.writerow(EXPORT_COLUMNS)
        count = 0
        for row in chosen:
            for point in row["points"]:
                writer.writerow([row["id"], row["machine"], row["device"], row["uuid"], row["combination"],
                                 row["metric"], settings_words(row["settings"]), point["started_at"],
                                 os.path.basename(point["folder"]), point["variant"], point["driver_version"],
                                 point["tool_version"], point["tool_revision"], repr(point["estimate"]),
                                 "" if point["low"] is None else repr(point["low"]),
                                 "" if point["high"] is None else repr(point["high"]), point["runs"]])
                count += 1
    out.write("%s: %d points of %d series\n" % (options.csv, count, len(chosen)))
    return 0


def add_filters(parser):
    parser.add_argument("--series", default=None, help="these series, by number (1,4; 6/5 a ratio series)")
    parser.add_argument("--machine", default=None, help="the series of this machine")
    parser.add_argument("--device", default=None, help="the series of devices whose name or UUID has this in it")
    parser.add_argument("--combination", default=None, help="these combinations (t2-vk,t2-vk-m)")
    parser.add_argument("--scene", default=None, help="the series of this scene (balls, terrain, shadow mapping)")
    parser.add_argument("--metric", default=None, help="the series of this figure (mean_ms, peak_draw_calls_per_s)")


def build_parser():
    """The command line's parser: its options, and each command's."""
    parser = argparse.ArgumentParser(prog="history", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-history", default=None, metavar="URL", help="the store (without it $%s, else results/%s)"
                        % (ENVIRONMENT, STORE_FILE))
    parser.add_argument("-machine", default=None, dest="machine_name", metavar="NAME",
                        help="import: the machine's name (the host name)")
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("list", help="machines, devices and series")
    show = commands.add_parser("show", help="series as a table and a chart")
    add_filters(show)
    show.add_argument("--chart", default=os.path.join(RESULTS_ROOT, "history.png"), help="the chart's file")
    check = commands.add_parser("check", help="the change points of every series")
    add_filters(check)
    check.add_argument("--fail-on-change", action="store_true",
                       help="exit 1 when a series got slower (else 0; 3 when no series could be checked)")
    imported = commands.add_parser("import", help="results folders")
    imported.add_argument("folders", nargs="+", metavar="DIR")
    export = commands.add_parser("export", help="points as CSV")
    add_filters(export)
    export.add_argument("--csv", required=True, metavar="FILE")
    page = commands.add_parser("page", help="the history as one self-contained HTML page")
    add_filters(page)
    page.add_argument("--out", default=os.path.join(RESULTS_ROOT, "history.html"), metavar="FILE",
                      help="the page's file (results/history.html)")
    return parser


def command_page(store, options, out):
    from apiduel import history_page
    return history_page.command(store, options, out)


COMMANDS = {"list": command_list, "show": command_show, "check": command_check, "import": command_import,
            "export": command_export, "page": command_page}


def main(argv=None, out=None):
    options = build_parser().parse_args(argv)
    out = out or sys.stdout
    url = store_url(options.history)
    if url.startswith("sqlite:///") and options.command != "import" and not os.path.exists(url[len("sqlite:///"):]):
        print("history: %s: no history yet (a suite, ramp or A/B sitting, or history import, starts it)" %
              shown_url(url), file=sys.stderr)
        return status.USAGE
    try:
        store = db.Store(url)
    except db.StoreError as error:
        print("history: %s: %s" % (shown_url(url), error), file=sys.stderr)
        return status.USAGE
    try:
        return COMMANDS[options.command](store, options, out)
    except (HistoryError, db.StoreError) as error:
        print("history: %s" % error, file=sys.stderr)
        return status.USAGE
    finally:
        store.close()
