"""A results directory as the comparison suite writes it: the runs' files,
their names, how a run ended, and reading them with a clear error for a file
that is missing or damaged.

    t<T>-<api>[-m].r<N>.json   the run's statistics (apiduel -json)
    t<T>-<api>[-m].r<N>.csv    its frames (apiduel -frametimes)
    t<T>-<api>[-m].r<N>.out    its standard output, .err its standard error
    summary.json               the suite's summary (read_summary)

Directories of suites from before repetitions (t1-gl.json, ...) read as one
repetition each.
"""
import csv
import dataclasses
import json
import math
import os
import re

from apiduel import schemas
from apiduel.listing import Combination

RUN_FILE = re.compile(r"^(t(\d+)-(gl|vk)(-m)?)(?:\.r(\d+))?\.json$")
INTERRUPTED_BY = ("SIGINT", "SIGTERM", "window closed")
SIGNAL_STATUSES = (130, 143)


class ResultsError(Exception):
    """A results directory or file that cannot be read; the message names it."""


def run_id(combination, repetition):
    return "%s.r%d" % (combination, repetition)


@dataclasses.dataclass
class RunResult:
    """A run of a suite: its combination and round; its exit status (None
    while it has not run); its JSON (None when it wrote none that is
    readable); its CSV's path; what it said when it failed; its wall time;
    its place in the suite's order; and whether the watchdog ended it."""
    test: Combination
    repetition: int
    status: int | None = None
    json: dict | None = None
    csv: str | None = None
    error: list = dataclasses.field(default_factory=list)
    wall_s: float = 0.0
    position: int = 0
    hung: bool = False

    @property
    def id(self):
        return run_id(self.test.id, self.repetition)


@dataclasses.dataclass
class StoredRun:
    """A run found in a results directory: its combination and round, its JSON and the path of its CSV."""
    test: Combination
    repetition: int
    json: dict
    csv: str

    @property
    def id(self):
        return run_id(self.test.id, self.repetition)

    @property
    def combination(self):
        return self.test.id


def outcome(document, status=None):
    """How a run ended, the one rule for the suite, its summary and compare:

    "measured"     it ran its time and wrote its figures, from at least one
                   measured frame;
    "interrupted"  a signal or the closed window cut it short: its files
                   cover the frames so far;
    "failed"       anything else: no readable JSON, an error (its JSON then
                   says so), an exit status that is neither 0 nor a
                   signal's, or a run that says it completed without a
                   measured frame.
    status is the exit status when known (the suite), None when only the
    files are there (compare)."""
    if not isinstance(document, dict):
        return "failed"
    run = document.get("run") or {}
    if status not in (None, 0) + SIGNAL_STATUSES:
        return "failed"
    if run.get("completed") is True:
        return "measured" if status in (None, 0) and measured_frames(document) > 0 else "failed"
    if run.get("ended_by") in INTERRUPTED_BY:
        return "interrupted"
    return "failed"


def result_outcome(result):
    """outcome() of a run the suite ran: a run the watchdog ended (hung) has
    failed, whatever it wrote on its way out."""
    return "failed" if result.hung else outcome(result.json, result.status)


def measured_frames(document):
    """The run's measured frames (after its warm-up); 0 when it has none or does not say."""
    frames = (document.get("measured") or {}).get("frames") if isinstance(document, dict) else None
    return frames if isinstance(frames, int) and not isinstance(frames, bool) and frames > 0 else 0


# What else the machine did during a run's measured period (JSON schema 2):
# shares of the whole machine's CPU capacity, and the load average.
MACHINE_LOAD_KEYS = ("logical_cpus", "period_s", "busy_cpu_share", "own_cpu_share", "others_cpu_share",
                     "steal_cpu_share", "load_average_1min")


def machine_load(document):
    """The run's machine_load with every key, None for what it does not say
    (files from before schema 2 say nothing)."""
    load = document.get("machine_load") if isinstance(document, dict) else None
    load = load if isinstance(load, dict) else {}
    return {key: load.get(key) if isinstance(load.get(key), (int, float)) and not isinstance(load.get(key), bool)
            and math.isfinite(load.get(key)) else None for key in MACHINE_LOAD_KEYS}


def figure(document, key, field=None):
    """A number from the run's measured statistics, or None: missing, null
    or not finite (a key that an older apiduel did not write reads as null)."""
    if not isinstance(document, dict):
        return None
    value = (document.get("measured") or {}).get(key)
    if field is not None:
        value = value.get(field) if isinstance(value, dict) else None
    finite = isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)
    return value if finite else None


def _reject_constant(name):
    raise ValueError("%s is not a number JSON allows" % name)


WHAT = {schemas.RUN: "not a run's JSON", schemas.SUMMARY: "not a suite's summary"}


def read_json(path, kind):
    """The JSON document of a result file of this kind (schemas.RUN or
    schemas.SUMMARY); ResultsError naming the file when it cannot be read,
    is no JSON, or breaks its schema (naming the field and what is wrong)."""
    try:
        with open(path, encoding="utf-8") as file:
            document = json.load(file, parse_constant=_reject_constant)
    except FileNotFoundError:
        raise ResultsError("%s: missing" % path) from None
    except (OSError, UnicodeDecodeError) as error:
        raise ResultsError("%s: cannot be read: %s" % (path, error)) from None
    except ValueError as error:
        raise ResultsError("%s: damaged, %s: %s" % (path, WHAT[kind], error)) from None
    wrong = schemas.problem(document, kind)
    if wrong:
        raise ResultsError("%s: damaged, %s: %s" % (path, WHAT[kind], wrong))
    return document


def read_summary(directory):
    """The directory's summary.json (read_json of a summary), None when it has
    none; ResultsError when it cannot be read or breaks its schema."""
    path = os.path.join(directory, "summary.json")
    if not os.path.exists(path):
        return None
    return read_json(path, schemas.SUMMARY)


def load_json(path):
    """A run's JSON document (read_json of a run's file)."""
    return read_json(path, schemas.RUN)


def measured_frame_times(path):
    """The measured (not warm-up) frame times of a run's CSV, in ms;
    ResultsError naming the file when it is missing or damaged."""
    times = []
    try:
        with open(path, newline="", encoding="utf-8") as file:
            reader = csv.DictReader(file)
            if not reader.fieldnames or not {"frametime_ms", "warmup"} <= set(reader.fieldnames):
                raise ResultsError("%s: damaged, not a run's CSV: no frametime_ms and warmup columns" % path)
            for line, row in enumerate(reader, start=2):
                try:
                    value = float(row["frametime_ms"])
                    warmup = row["warmup"]
                    if not math.isfinite(value) or warmup not in ("0", "1"):
                        raise ValueError
                except (TypeError, ValueError):
                    raise ResultsError("%s: damaged at line %d" % (path, line)) from None
                if warmup == "0":
                    times.append(value)
    except FileNotFoundError:
        raise ResultsError("%s: missing" % path) from None
    except (OSError, UnicodeDecodeError, csv.Error) as error:
        raise ResultsError("%s: cannot be read: %s" % (path, error)) from None
    return times


def read_directory(directory):
    """The runs of a results directory (StoredRun), in file-name order.
    ResultsError for a directory that is missing or holds no runs,
    and for any run file that is damaged."""
    if not os.path.isdir(directory):
        raise ResultsError("%s: no such directory" % directory)
    runs = []
    for name in sorted(os.listdir(directory)):
        match = RUN_FILE.match(name)
        if not match:
            continue
        _, number, api, multithreaded, repetition = match.groups()
        path = os.path.join(directory, name)
        document = load_json(path)
        test = document["test"]
        if (test["number"], test["api"], bool(test["multithreaded"])) != (int(number), api, bool(multithreaded)):
            raise ResultsError("%s: damaged: it holds the run of -t %s -api %s%s" %
                               (path, test["number"], test["api"], " -m" if test["multithreaded"] else ""))
        runs.append(StoredRun(Combination(int(number), api, bool(multithreaded), test.get("scene", "")),
                              int(repetition or 1), document, path[:-len(".json")] + ".csv"))
    if not runs:
        raise ResultsError("%s: not a results directory: no run files (t<T>-<api>[-m].r<N>.json)" % directory)
    return runs
