"""The history of results: one table of store cases run against SQLite and
against a real PostgreSQL server started here (once for the module), and
the change points on series with a known answer."""
import argparse
import contextlib
import glob
import io
import multiprocessing
import json
import os
import pwd
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
sys.path.insert(0, SCRIPTS)
import numpy  # noqa: E402
import sqlalchemy  # noqa: E402

from apiduel import browser  # noqa: E402
from apiduel import changes  # noqa: E402
from apiduel import history  # noqa: E402
from apiduel import history_page  # noqa: E402
from apiduel import report  # noqa: E402
from apiduel import status  # noqa: E402
from apiduel import store as db  # noqa: E402
from apiduel import summary  # noqa: E402
import documents  # noqa: E402

MACHINE = {"cpu": "Test CPU", "cores": 2, "memory_gib": 4, "kernel": "6.1.0", "distribution": "Debian 12"}


def write_folder(directory, mean_ms=100.0, started_at="2026-12-16T10:00:00Z", driver="4.5 Mesa 22.3.6",
                 vk_over_gl=1.0):
    """A suite's results folder of three rounds of t2-gl and t2-vk around mean_ms
    (t2-vk's times vk_over_gl), its summary's VK / GL that ratio."""
    os.makedirs(directory)
    for api in ("gl", "vk"):
        for repetition, factor in ((1, 0.99), (2, 1.0), (3, 1.01)):
            document = documents.run_document(2, api, False, [mean_ms * factor * (vk_over_gl if api == "vk" else 1)]
                                              * 10)
            document["run"]["started_at"] = started_at
            document["device"]["uuid"] = "6d657361-0000-0000-0000-000000000000"
            if api == "gl":
                document["device"]["version"] = driver
            base = os.path.join(directory, "t2-%s.r%d" % (api, repetition))
            with open(base + ".json", "w") as file:
                json.dump(document, file)
            with open(base + ".csv", "w") as file:
                file.write("frame,elapsed_s,frametime_ms,cpu_ms,draws,warmup\n1,0.1,100.0,1.0,5,1\n")
                file.writelines("%d,%g,%r,1.0,5,0\n" % (i + 2, 0.2 + i / 10, mean_ms * factor) for i in range(10))
    data = documents.suite_summary()
    data["scenes"][0]["ratios"][0].update(ratio=vk_over_gl, ci95=[vk_over_gl * 0.97, vk_over_gl * 1.03])
    summary.write_json(data, os.path.join(directory, "summary.json"))
    return directory


def write_ab_folder(directory, a_ms, b_ms, started_at="2026-12-16T10:00:00Z"):
    """An A/B sitting's results folder of two builds under the same environment: A's runs around a_ms, B's
    around b_ms."""
    for variant, mean_ms in (("A", a_ms), ("B", b_ms)):
        write_folder(os.path.join(directory, variant), mean_ms=mean_ms, started_at=started_at)
        os.remove(os.path.join(directory, variant, "summary.json"))
    change = {"name": "overall", "ratio": b_ms / a_ms, "ci95": [b_ms / a_ms * 0.98, b_ms / a_ms * 1.02],
              "no_interval": None, "within": None, "within_next_round": None, "pairs": 3, "verdict": "slower",
              "rounds": 3}
    data = {"schema_version": 1, "kind": "ab summary",
            "variants": {"A": {"name": "main", "environment": {}, "build": "/src/main/build"},
                         "B": {"name": "branch", "environment": {}, "build": "/src/branch/build"}},
            "machine": {"opengl": None, "vulkan": None, "tool": None},
            "devices": {"same": True, "by": "uuid", "devices": [], "text": ""},
            "settings": {"planned_rounds": 3, "adaptive": False, "confidence_each": 0.95, "family_confidence": 0.95,
                         "firm_within": 0.05},
            "differences": [], "same": [], "rounds": None, "completed": True, "stopped_by": None, "scenes": [],
            "overall": change, "fail_above": None,
            "runs": [{"id": "%s/t2-%s.r%d" % (variant, api, repetition), "variant": variant, "outcome": "measured"}
                     for variant in "AB" for api in ("gl", "vk") for repetition in (1, 2, 3)]}
    summary.write_json(data, os.path.join(directory, "summary.json"))
    return directory


def sitting(number, mean_ms, driver, vk_over_gl=None, kind="suite", variant=""):
    """A sitting as read_folder gives it, of one point of t2-gl (for long series without folders); with
    vk_over_gl, a point of t2-vk too and the suite's VK / GL."""
    stamp = "2026-12-%02dT%02d:00:00Z" % (1 + number // 24, number % 24)

    def point(api, value):
        return {"metric": "mean_ms", "combination": "t2-" + api, "scene": "terrain", "api": api,
                "multithreaded": False, "settings": {"size": "800x600", "seed": 1},
                "device": {"uuid": "u", "name": "llvmpipe"}, "variant": variant, "started_at": stamp,
                "driver_version": driver, "tool_version": "0.3.0", "tool_revision": "abc", "estimate": value,
                "low": value * 0.98, "high": value * 1.02, "runs": 3,
                "run_rows": [{"repetition": 1, "outcome": "measured", "mean_ms": value}]}
    found = {"kind": kind, "folder": "/results/%d" % number, "source": "synthetic-%d" % number,
             "started_at": stamp, "tool_version": "0.3.0", "tool_revision": "abc", "estimates": [],
             "points": [point("gl", mean_ms)]}
    if vk_over_gl is not None:
        found["points"].append(point("vk", mean_ms * vk_over_gl))
        found["estimates"].append({"name": "2 terrain VK / GL", "estimate": vk_over_gl, "low": vk_over_gl * 0.99,
                                   "high": vk_over_gl * 1.01, "pairs": 3, "verdict": "words"})
    return found


def run_history(*arguments):
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stderr(err):
        status = history.main(list(arguments), out)
    return status, out.getvalue(), err.getvalue()


def count(url, table):
    engine = sqlalchemy.create_engine(url)
    try:
        with engine.connect() as connection:
            return connection.execute(sqlalchemy.select(sqlalchemy.func.count()).select_from(table)).scalar_one()
    finally:
        engine.dispose()


# ---- a PostgreSQL server for the module ---------------------------------

SERVER = {}


def setUpModule():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
    if not found:
        raise RuntimeError("no PostgreSQL server: install Debian's postgresql package (scripts/packages-test.txt)")
    binaries = os.path.dirname(found[-1])
    top = tempfile.mkdtemp(prefix="apiduel-pg-")
    as_user = []
    if os.geteuid() == 0:  # the server refuses to run as root
        nobody = pwd.getpwnam("nobody")
        os.chmod(top, 0o700)
        os.chown(top, nobody.pw_uid, nobody.pw_gid)
        as_user = ["runuser", "-u", "nobody", "--"]
    SERVER.update(top=top, binaries=binaries, as_user=as_user)
    subprocess.run(as_user + [os.path.join(binaries, "initdb"), "-D", os.path.join(top, "data"), "-A", "trust",
                              "-U", "apiduel", "-E", "UTF8", "--locale", "C", "--no-sync"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # A unix socket in the temporary directory only: no TCP.
    subprocess.run(as_user + [os.path.join(binaries, "pg_ctl"), "-D", os.path.join(top, "data"), "-l",
                              os.path.join(top, "log"), "-w", "-o", "-k %s -c listen_addresses='' -F" % top, "start"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def tearDownModule():
    if SERVER:
        subprocess.run(SERVER["as_user"] + [os.path.join(SERVER["binaries"], "pg_ctl"), "-D",
                                            os.path.join(SERVER["top"], "data"), "-m", "immediate", "-w", "stop"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(SERVER["top"], ignore_errors=True)


def postgresql_database():
    """A new empty database on the module's server: its URL."""
    name = "case_%d_%d" % (os.getpid(), time.monotonic_ns())
    engine = sqlalchemy.create_engine("postgresql+psycopg2://apiduel@/postgres?host=%s" % SERVER["top"],
                                      isolation_level="AUTOCOMMIT")
    with engine.connect() as connection:
        connection.exec_driver_sql("CREATE DATABASE %s" % name)
    engine.dispose()
    return "postgresql+psycopg2://apiduel@/%s?host=%s" % (name, SERVER["top"])


def write_in_a_process(url, folder, said, go):
    """Records a folder into a store from a process of its own (forked), once
    told to go: what the store says, then the number of points stored, go to
    the queue."""
    go.wait(60)
    opened = db.Store(url, say=said.put)
    said.put(history.record(opened, history.read_folder(folder), "lab-1", MACHINE))


def writer(url, folder, go=None):
    """A writer started in a forked process (the modules are loaded already):
    (process, its queue). It starts writing when `go` is set (at once
    without one): SQLite's locks must not be held when it is forked, as the
    child would inherit the parent's view of them."""
    context = multiprocessing.get_context("fork")
    said = context.Queue()
    if go is None:
        go = context.Event()
        go.set()
    process = context.Process(target=write_in_a_process, args=(url, folder, said, go))
    process.start()
    return process, said


class StoreCases:
    """The cases every store passes; a subclass gives new_store() (a URL) and unreachable (a URL)."""

    def setUp(self):
        self.directory = tempfile.mkdtemp()
        self.url = self.new_store()

    def tearDown(self):
        shutil.rmtree(self.directory)

    def folder(self, name, **settings):
        return write_folder(os.path.join(self.directory, name), **settings)

    def test_a_recorded_folder_reads_back_as_series_with_their_points(self):
        first = self.folder("a", mean_ms=100.0, started_at="2026-12-16T10:00:00Z")
        second = self.folder("b", mean_ms=110.0, started_at="2026-12-17T10:00:00Z", driver="4.5 Mesa 23.0.0")
        status, out, err = run_history("-history", self.url, "-machine", "lab-1", "import", first, second)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "%s: 2 series\n%s: 2 series\n" % (os.path.relpath(first), os.path.relpath(second)))
        store = db.Store(self.url)
        try:
            rows = history.load_series(store)
        finally:
            store.close()
        self.assertEqual([(r["machine"], r["combination"], r["device"]) for r in rows],
                         [("lab-1", "t2-gl", "llvmpipe"), ("lab-1", "t2-vk", "llvmpipe")])
        gl = rows[0]
        self.assertEqual(gl["settings"], {"size": "800x600", "fullscreen": False, "present_mode": "swap interval 0",
                                          "still": False, "seed": 1, "time_limit_s": 2.0, "frame_limit": None})
        self.assertEqual([p["driver_version"] for p in gl["points"]], ["4.5 Mesa 22.3.6", "4.5 Mesa 23.0.0"])
        # The geometric mean of the runs' means, with its interval around it.
        self.assertAlmostEqual(gl["points"][0]["estimate"], 100.0 * (0.99 * 1.0 * 1.01) ** (1 / 3))
        self.assertLess(gl["points"][1]["low"], gl["points"][1]["estimate"])
        self.assertEqual(count(self.url, db.runs), 12)
        status, out, _ = run_history("-history", self.url, "list")
        self.assertEqual(status, 0)
        self.assertIn("| 1 | lab-1 | llvmpipe | t2-gl | mean_ms | 800x600, swap interval 0, seed 1, 2 s | 2 | "
                      "2026-12-16 10:00 | 2026-12-17 10:00 | 4.5 Mesa 23.0.0 |", out)
        chart = os.path.join(self.directory, "chart.png")
        status, out, _ = run_history("-history", self.url, "show", "--combination", "t2-gl", "--chart", chart)
        self.assertEqual(status, 0)
        self.assertIn("| 2 | 2026-12-17 10:00 | suite b | - | 4.5 Mesa 23.0.0 | 0.3.0 abc1234 | 110.00", out)
        self.assertGreater(os.path.getsize(chart), 1000)
        csv_path = os.path.join(self.directory, "points.csv")
        self.assertEqual(run_history("-history", self.url, "export", "--series", "2", "--csv", csv_path)[0], 0)
        with open(csv_path) as file:
            lines = file.read().splitlines()
        self.assertEqual(lines[0].split(","), list(history.EXPORT_COLUMNS))
        self.assertEqual([line.split(",")[4] for line in lines[1:]], ["t2-vk", "t2-vk"])

    def test_a_folder_imported_twice_is_stored_once(self):
        folder = self.folder("a")
        self.assertEqual(run_history("-history", self.url, "import", folder)[0], 0)
        status, out, _ = run_history("-history", self.url, "import", folder)
        self.assertEqual((status, out), (0, "%s: already stored\n" % os.path.relpath(folder)))
        self.assertEqual((count(self.url, db.sittings), count(self.url, db.points)), (1, 2))

    def test_a_damaged_folder_is_refused_naming_file_and_field_and_nothing_is_stored(self):
        good, damaged = self.folder("good"), self.folder("damaged")
        path = os.path.join(damaged, "t2-vk.r2.json")
        with open(path) as file:
            document = json.load(file)
        document["measured"]["mean_ms"] = "fast"
        with open(path, "w") as file:
            json.dump(document, file)
        status, out, err = run_history("-history", self.url, "import", good, damaged)
        self.assertEqual((status, out), (2, ""))
        self.assertEqual(err, "history: %s: damaged, not a run's JSON: /measured/mean_ms: \"fast\" is not a number "
                         "or null; nothing of it was stored\n" % path)
        self.assertEqual(count(self.url, db.sittings), 0)
        # A folder whose sitting has not ended (no summary yet) is not taken either.
        os.remove(os.path.join(good, "summary.json"))
        status, _, err = run_history("-history", self.url, "import", good)
        self.assertEqual((status, err), (2, "history: %s: no summary.json: a sitting still running, or one that never "
                                            "ended; nothing of it was stored\n" % good))
        self.assertEqual(count(self.url, db.sittings), 0)

    def test_a_store_that_cannot_be_reached_leaves_the_results_and_says_so_in_one_line(self):
        folder = self.folder("a")
        before = sorted(os.listdir(folder))
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            # False: the sitting then exits with 5, an output not written.
            self.assertIs(history.after_sitting(folder, argparse.Namespace(no_history=False, history=self.unreachable,
                                                                           machine=None)), False)
        self.assertRegex(err.getvalue(), r"\AHistory not updated \(%s\): [^\n]+\n\Z" %
                         re.escape(history.shown_url(self.unreachable)))
        self.assertEqual(sorted(os.listdir(folder)), before)

    def test_two_writers_at_once_both_succeed_and_lose_nothing(self):
        folders = [self.folder(name, mean_ms=100.0 + i) for i, name in enumerate("ab")]
        writers = [writer(self.url, folder) for folder in folders]
        for process, said in writers:
            process.join(60)
            self.assertEqual(process.exitcode, 0)
            stored = said.get(timeout=1)
            while isinstance(stored, str):  # the SQLite writer that waited for the other said so
                self.assertIn("is busy", stored)
                stored = said.get(timeout=1)
            self.assertEqual(stored, 2)
        # Both sittings, and their points in the same two series.
        self.assertEqual((count(self.url, db.sittings), count(self.url, db.series), count(self.url, db.points)),
                         (2, 2, 4))

    def test_a_store_of_an_older_schema_is_upgraded_in_place(self):
        # Schema 1: the runs without the machine's load.
        old = sqlalchemy.MetaData()
        for table in db.metadata.sorted_tables:
            columns = [sqlalchemy.Column(c.name, c.type, *[sqlalchemy.ForeignKey(k.target_fullname)
                                                           for k in c.foreign_keys],
                                         primary_key=c.primary_key, nullable=c.nullable)
                       for c in table.columns if not (table.name == "runs" and c.name in db.RUN_LOAD)]
            unique = [sqlalchemy.UniqueConstraint(*[c.name for c in constraint.columns])
                      for constraint in list(table.constraints) if isinstance(constraint, sqlalchemy.UniqueConstraint)]
            sqlalchemy.Table(table.name, old, *columns, *unique)
        engine = sqlalchemy.create_engine(self.url)
        with engine.begin() as connection:
            old.create_all(connection)
            connection.execute(old.tables["meta"].insert().values(key="schema_version", value="1"))
        engine.dispose()
        store = db.Store(self.url, say=lambda text: None)
        history.record(store, sitting(0, 100.0, "old"), "lab-1", MACHINE)
        store.close()
        said = []
        store = db.Store(self.url, say=said.append)
        store.close()
        self.assertEqual(said, [])  # already upgraded by the first opening
        folder = self.folder("a")
        status, _, err = run_history("-history", self.url, "import", folder)
        self.assertEqual((status, err), (0, ""))
        engine = sqlalchemy.create_engine(self.url)
        with engine.connect() as connection:
            version = connection.execute(sqlalchemy.select(db.meta.c.value)).scalar_one()
            loads = connection.execute(sqlalchemy.select(db.runs.c.others_cpu_share)).scalars().all()
        engine.dispose()
        self.assertEqual(version, str(db.SCHEMA_VERSION))
        self.assertEqual(sorted(loads, key=lambda v: v is not None), [None] + [0.1] * 6)

    def test_series_neither_split_by_a_new_description_nor_merged_across_machines(self):
        store = db.Store(self.url)
        history.record(store, sitting(0, 100.0, "Mesa 22"), "lab-1", MACHINE)
        # The same name described differently (a new kernel, more memory), and a new driver: one series goes on.
        history.record(store, sitting(1, 101.0, "Mesa 23"), "lab-1", dict(MACHINE, kernel="6.2.0", memory_gib=8))
        # Another machine alike in every way is another series.
        history.record(store, sitting(2, 100.0, "Mesa 22"), "lab-2", MACHINE)
        store.close()
        status, out, _ = run_history("-history", self.url, "list")
        self.assertEqual(status, 0)
        self.assertIn("- lab-1: 2 sittings (suite), 2026-12-01 00:00 to 2026-12-01 01:00\n"
                      "  Test CPU, 2 cores, 4 GiB, Linux 6.1.0, Debian 12\n"
                      "  **described differently from 2026-12-01 01:00**: memory_gib 4 → 8; kernel 6.1.0 → 6.2.0\n"
                      "- lab-2: 1 sitting (suite), 2026-12-01 02:00 to 2026-12-01 02:00\n", out)
        rows = [line.split(" | ")[1:7] for line in out.splitlines() if line.startswith("| ") and "t2-gl" in line]
        self.assertEqual([(row[0], row[5]) for row in rows], [("lab-1", "2"), ("lab-2", "1")])

    def test_check_finds_a_slowdown_at_its_place_and_fails_on_it(self):
        rng = numpy.random.default_rng(7)
        store = db.Store(self.url)
        for number in range(40):
            mean = 100.0 * (1.1 if number >= 20 else 1.0) * float(numpy.exp(rng.normal(0, 0.01)))
            history.record(store, sitting(number, mean, "Mesa 23" if number >= 20 else "Mesa 22"), "lab-1", MACHINE)
        store.close()
        status, out, _ = run_history("-history", self.url, "check", "--fail-on-change")
        self.assertEqual(status, 1)
        lines = out.splitlines()
        self.assertEqual(len(lines), 3)
        found = re.match(r"^SLOWER: #1 lab-1 llvmpipe t2-gl mean_ms \(800x600, seed 1\): mean_ms \+\d+\.\d% "
                         r"\(95% CI \+(\d+\.\d)% to \+(\d+\.\d)%\), slower from 2026-12-01 20:00 \(point 21\); before: "
                         r"driver Mesa 22, apiduel 0.3.0 abc; after: driver Mesa 23, apiduel 0.3.0 abc; noise \d\.\d%$",
                         lines[0])
        self.assertTrue(found, lines[0])
        self.assertLess(float(found[1]), 10.0)
        self.assertGreater(float(found[2]), 10.0)
        self.assertEqual(lines[1:], [
            "1 series checked, 0 too short to check (a change needs 12 points in a check of 1 series); 1 change, "
            "1 of them slower",
            "False alarms: at most 0.05 expected per check of 1 series (shared among their 29 places)"])
        self.assertEqual(run_history("-history", self.url, "check")[0], 0)


    def test_a_ratio_to_opengl_is_a_series_of_its_own_with_its_change_points(self):
        rng = numpy.random.default_rng(11)
        store = db.Store(self.url)
        for number in range(24):
            ratio = 0.8 * (1.1 if number >= 12 else 1.0) * float(numpy.exp(rng.normal(0, 0.01)))
            history.record(store, sitting(number, 100.0, "Mesa 22", vk_over_gl=ratio), "lab-1", MACHINE)
        store.close()
        status, out, _ = run_history("-history", self.url, "list")
        self.assertEqual(status, 0)
        self.assertIn("\n## Ratio series\n", out)
        self.assertIn("\n| 2/1 | lab-1 | llvmpipe | VK / GL | t2-vk/t2-gl | mean_ms_ratio | 800x600, seed 1 | 24 | "
                      "2026-12-01 00:00 | 2026-12-01 23:00 | Mesa 22 |\n", out)
        status, out, _ = run_history("-history", self.url, "show", "--series", "2/1", "--chart",
                                     os.path.join(self.directory, "chart.png"))
        self.assertEqual(status, 0)
        self.assertIn("## #2/1 lab-1 llvmpipe t2-vk/t2-gl mean_ms_ratio (800x600, seed 1)\n", out)
        self.assertRegex(out, r"\n\| 24 \| 2026-12-01 23:00 \| suite 23 \| - \| Mesa 22 \| 0.3.0 abc \| "
                         r"0\.8\d\d \(0\.8\d\d–0\.8\d\d\) \| 3 \|\n")
        csv_path = os.path.join(self.directory, "ratios.csv")
        self.assertEqual(run_history("-history", self.url, "export", "--series", "2/1", "--csv", csv_path)[0], 0)
        with open(csv_path) as file:
            rows = [line.split(",") for line in file.read().splitlines()[1:]]
        self.assertEqual({(row[0], row[4], row[5]) for row in rows}, {("2/1", "t2-vk/t2-gl", "mean_ms_ratio")})
        self.assertEqual(len(rows), 24)
        status, out, _ = run_history("-history", self.url, "check", "--fail-on-change")
        self.assertEqual(status, 1)
        self.assertRegex(out, r"(?m)^SLOWER: #2/1 lab-1 llvmpipe t2-vk/t2-gl mean_ms_ratio \(800x600, seed 1\): "
                         r"mean_ms_ratio \+\d+\.\d% .*, slower from 2026-12-01 12:00 \(point 13\);")
        # The filters choose a ratio by its number, its two combinations, or its metric.
        store = db.Store(self.url)
        try:
            for filters, chosen in ((dict(combination="t2-vk"), ["2"]), (dict(combination="t2-vk,t2-gl"),
                                                                           ["1", "2", "2/1"]),
                                    (dict(combination="t2-vk/t2-gl"), ["2/1"]), (dict(series="2/1"), ["2/1"]),
                                    (dict(metric="mean_ms_ratio"), ["2/1"]), (dict(scene="terrain"), ["1", "2", "2/1"]),
                                    (dict(machine="lab-2"), [])):
                options = argparse.Namespace(**dict(dict.fromkeys(("series", "machine", "device", "combination",
                                                                   "scene", "metric")), **filters))
                with self.subTest(**filters):
                    self.assertEqual([str(row["id"]) for row in history.load_followed(store, options)], chosen)
        finally:
            store.close()


class SQLiteStore(StoreCases, unittest.TestCase):
    unreachable = "sqlite:////nonexistent/apiduel/history.sqlite"

    def new_store(self):
        return db.sqlite_url(os.path.join(self.directory, "history.sqlite"))

    def test_a_second_writer_waits_for_the_first_and_says_so(self):
        db.Store(self.url).close()
        go = multiprocessing.get_context("fork").Event()
        process, said = writer(self.url, self.folder("a"), go)
        holder = sqlite3.connect(self.url[len("sqlite:///"):], isolation_level=None)
        holder.execute("BEGIN IMMEDIATE")
        go.set()
        first = said.get(timeout=60)
        holder.rollback()
        holder.close()
        process.join(60)
        self.assertEqual(first, "History: %s is busy (another apiduel is writing to it); waiting for it (up to 120 s)"
                         % self.url)
        self.assertEqual((process.exitcode, said.get(timeout=1)), (0, 2))


    def test_each_ratio_estimate_follows_the_two_series_it_compares(self):
        def point(combination, metric="mean_ms"):
            number, api = combination.split("-")[:2]
            return {"metric": metric, "combination": combination, "scene": {"t1": "balls", "t2": "terrain"}[number],
                    "api": api, "multithreaded": combination.endswith("-m"), "settings": {"seed": 1},
                    "device": {"uuid": "u", "name": "llvmpipe"}, "variant": "", "started_at": "2026-12-01T00:00:00Z",
                    "driver_version": "Mesa", "tool_version": "0.3.0", "tool_revision": "abc", "estimate": 10.0,
                    "low": None, "high": None, "runs": 3, "run_rows": []}

        def estimate(name):
            return {"name": name, "estimate": 0.9, "low": 0.8, "high": 1.0, "pairs": 3, "verdict": None}
        suite = {"kind": "suite", "folder": "/results/suite", "source": "suite", "started_at": "2026-12-01T00:00:00Z",
                 "tool_version": "0.3.0", "tool_revision": "abc",
                 "points": [point(c) for c in ("t1-gl", "t1-vk", "t2-gl", "t2-gl-m", "t2-vk", "t2-vk-m")],
                 "estimates": [estimate(n) for n in ("1 balls VK / GL", "2 terrain VK -m / GL", "2 terrain GL -m / GL",
                                                     "2 terrain VK / GL", "1 balls VK -m / GL", "2 terrain GL B/A",
                                                     "overall")]}
        ramp = dict(suite, kind="ramp", folder="/results/ramp", source="ramp",
                    points=[point(c, "peak_draw_calls_per_s") for c in ("t1-gl", "t1-vk-m")],
                    estimates=[estimate("VK -m / GL"), estimate("VK / GL")])
        store = db.Store(self.url)
        try:
            history.record(store, suite, "lab-1", MACHINE)
            history.record(store, ramp, "lab-1", MACHINE)
            found = [(row["ratio"], row["combination"], row["metric"], len(row["points"]))
                     for row in history.load_ratio_series(store)]
        finally:
            store.close()
        # "1 balls VK -m / GL": the sitting has no t1-vk-m; the A/B and overall estimates are no ratios to OpenGL.
        self.assertEqual(found, [("VK / GL", "t1-vk/t1-gl", "mean_ms_ratio", 1),
                                 ("GL -m / GL", "t2-gl-m/t2-gl", "mean_ms_ratio", 1),
                                 ("VK / GL", "t2-vk/t2-gl", "mean_ms_ratio", 1),
                                 ("VK -m / GL", "t2-vk-m/t2-gl", "mean_ms_ratio", 1),
                                 ("VK -m / GL", "t1-vk-m/t1-gl", "peak_draw_calls_per_s_ratio", 1)])


    def test_a_page_that_cannot_be_written_or_has_nothing_to_show_says_so(self):
        store = db.Store(self.url)
        history.record(store, sitting(0, 100.0, "Mesa 22", vk_over_gl=0.8), "lab-1", MACHINE)
        store.close()
        missing = os.path.join(self.directory, "no-such-folder", "history.html")
        self.assertEqual(run_history("-history", self.url, "page", "--out", missing),
                         (status.OUTPUT_FAILED, "", "history: %s: cannot be written: No such file or directory\n"
                          % missing))
        self.assertEqual(run_history("-history", self.url, "page", "--machine", "lab-2", "--out", missing),
                         (status.USAGE, "", "history: no series with points matches the filters\n"))

    def test_a_long_series_is_thinned_for_its_plot_keeping_its_extremes_and_a_b_sittings(self):
        rng = numpy.random.default_rng(8)
        points = [{"started_at": "2026-%02d-%02dT%02d:00:00Z" % (1 + i // 672 % 12, 1 + i // 24 % 28, i % 24),
                   "estimate": float(v), "low": float(v) * 0.98, "high": float(v) * 1.02, "kind": "ab" if i % 97 == 3
                   else "suite", "variant": "A" if i % 97 == 3 else "", "folder": "/results/%d" % i,
                   "driver_version": "Mesa", "tool_version": "0.3.0", "tool_revision": "abc", "sitting_id": i}
                  for i, v in enumerate(100 * numpy.exp(rng.normal(0, 0.03, 3000)))]
        points[1234]["estimate"] = 500.0
        for count, thinned in ((history_page.PLOT_POINTS, False), (3000, True)):
            row = {"id": 1, "machine": "lab-1", "device": "llvmpipe", "combination": "t2-gl", "api": "gl",
                   "multithreaded": False, "metric": "mean_ms", "scene": "terrain", "settings": {},
                   "points": points[:count]}
            with self.subTest(points=count):
                figure, who = history_page.timeline([row], "ms", {("lab-1", ("llvmpipe",)): "#1f77b4"},
                                                    history_page.Links(self.directory), {}, False)
                line = next(t for t in figure["data"] if t.get("name"))
                ab = sum(p["kind"] == "ab" for p in points[:count])
                self.assertEqual(len(who["traces"]), len(figure["data"]))
                if not thinned:
                    self.assertEqual(len(line["y"]), count)
                    self.assertEqual(len(line["error_y"]["array"]), count)
                    continue
                self.assertLessEqual(len(line["y"]), history_page.PLOT_POINTS + ab)
                self.assertIn(500.0, line["y"])
                self.assertEqual(max(line["y"]), 500.0)
                self.assertEqual(min(line["y"]), history_page.compact(min(p["estimate"] for p in points)))
                # The intervals as a band, each A/B sitting a marker of its own.
                self.assertEqual([t.get("fill") for t in figure["data"]], ["toself", None, None])
                self.assertEqual(len(figure["data"][1]["x"]), ab)


class PostgreSQLStore(StoreCases, unittest.TestCase):
    @property
    def unreachable(self):
        return "postgresql+psycopg2://apiduel@/nothing?host=%s" % os.path.join(self.directory, "no-server")

    def new_store(self):
        return postgresql_database()


class PageInChromium(unittest.TestCase):
    """history page from a store on the PostgreSQL server, of two machines:
    a's 30 sittings (its VK / GL 10% up from the 16th, with a new driver),
    and an A/B sitting; b's two results folders imported, the second with
    its report.html. The page opened once in headless Chromium."""

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="apiduel-page-")
        cls.addClassCleanup(shutil.rmtree, cls.directory)
        url = postgresql_database()
        store = db.Store(url)
        rng = numpy.random.default_rng(5)
        for number in range(30):
            ratio = 0.8 * (1.1 if number >= 15 else 1.0) * float(numpy.exp(rng.normal(0, 0.005)))
            history.record(store, sitting(number, 100.0, "Mesa 23" if number >= 15 else "Mesa 22", vk_over_gl=ratio),
                           "a", MACHINE)
        history.record(store, sitting(40, 100.0, "Mesa 23", kind="ab", variant="A"), "a", MACHINE)
        store.close()
        folders = [write_folder(os.path.join(cls.directory, "b%d" % number), mean_ms=120.0, vk_over_gl=ratio,
                                started_at="2026-12-%02dT10:00:00Z" % (14 + number))
                   for number, ratio in ((1, 0.7), (2, 0.75))]
        with open(os.path.join(folders[1], "report.html"), "w") as file:
            file.write("<html></html>")
        assert run_history("-history", url, "-machine", "b", "import", *folders)[0] == 0
        cls.page = os.path.join(cls.directory, "history.html")
        cls.said = run_history("-history", url, "page", "--out", cls.page)
        cls.only_b = os.path.join(cls.directory, "only-b.html")
        cls.said_b = run_history("-history", url, "page", "--machine", "b", "--out", cls.only_b)
        cls.driver = browser.start(1300, 1000)
        cls.addClassCleanup(cls.driver.quit)
        browser.open_report(cls.driver, cls.page, timeout=120)

    def plot(self, name):
        """(names, drawn traces, drawn points, annotations' texts, symbols and y axes of the traces) of a plot."""
        return self.driver.execute_script(
            "const gd = document.getElementById(arguments[0]);"
            "return [gd._fullData.filter(t => t.visible === true && t.yaxis !== 'y2').map(t => t.name),"
            " gd.querySelectorAll('.scatterlayer .trace').length, gd.querySelectorAll('.scatterlayer .point').length,"
            " Array.from(gd.querySelectorAll('.annotation-text'), a => a.textContent),"
            " gd.data.map(t => [t.name, [].concat(t.marker.symbol || []), t.yaxis || 'y', t.text || []])];", name)

    def test_both_machines_and_their_ratios_are_drawn(self):
        status, out, err = self.said
        self.assertEqual((status, err), (0, ""))
        self.assertRegex(out, r"^%s: 2 machines \(a, b\), 4 series, 2 ratio series, 97 points; \d+\.\d MB\n$"
                         % re.escape(self.page))
        self.assertEqual(browser.console_errors(self.driver), [])
        self.assertEqual(browser.remote(browser.requests_made(self.driver)), [])
        text = self.driver.find_element("tag name", "body").text
        self.assertIn("2 machines, 4 series and 2 ratio series, 97 points", text)
        self.assertIn("\na\nTest CPU, 2 cores, 4 GiB, Linux 6.1.0, Debian 12\n31 sittings (ab, suite)", text)
        names, traces, points, _, _ = self.plot("overview")
        self.assertEqual((names, traces), (["a · llvmpipe", "b · llvmpipe"], 2))
        self.assertEqual(points, 2)
        names, traces, points, notes, data = self.plot("ratios-1-mean_ms")
        self.assertEqual(names[:1] + names[-1:], ["a · VK / GL · t2-vk/t2-gl", "b · VK / GL · t2-vk/t2-gl"])
        self.assertEqual(points, 30 + 2 + 1)  # a's points, b's, and a's new driver along the time axis
        self.assertEqual(len(notes), 1)
        self.assertRegex(notes[0], r"^\+(9|10|11)\.\d%$")  # the change point with its size
        marks = [t for t in data if t[2] == "y2"]
        self.assertEqual([t[3] for t in marks], [["a: driver Mesa 22 → Mesa 23"]])
        # Each machine in its own colour, over a white page.
        import io
        import matplotlib.image
        element = self.driver.find_element("id", "ratios-1-mean_ms")
        self.driver.execute_script("arguments[0].scrollIntoView();", element)
        pixels = matplotlib.image.imread(io.BytesIO(element.screenshot_as_png), format="png")[:, :, :3]
        colours = numpy.unique(numpy.round(pixels.reshape(-1, 3) * 255).astype(int), axis=0)
        for colour in report.ROUND_COLOURS[:2]:
            rgb = numpy.array([int(colour[i:i + 2], 16) for i in (1, 3, 5)])
            self.assertLess(numpy.abs(colours - rgb).sum(axis=1).min(), 12, colour)
        # The A/B sitting's point is a diamond among a's GL points.
        _, _, _, _, data = self.plot("figures-1-mean_ms")
        symbols = next(t[1] for t in data if t[0] == "a · GL · t2-gl")
        self.assertEqual((len(symbols), symbols.count("diamond-open")), (31, 1))

    def test_choosing_machines_on_the_page_hides_the_others(self):
        driver = self.driver
        box = driver.find_element("css selector", 'input[data-kind="machine"][value="b"]')
        column = driver.find_element("css selector", '.overview th[data-who]:last-child')
        self.assertTrue(column.is_displayed())
        box.click()
        try:
            self.assertEqual(self.plot("ratios-1-mean_ms")[0], ["a · VK / GL · t2-vk/t2-gl"])
            self.assertEqual(self.plot("overview")[0], ["a · llvmpipe"])
            self.assertFalse(column.is_displayed())
        finally:
            box.click()
        self.assertEqual(len(self.plot("ratios-1-mean_ms")[0]), 2)
        # --machine narrows the page itself.
        self.assertEqual(self.said_b[0], 0)
        with open(self.only_b, encoding="utf-8") as file:
            page = file.read()
        self.assertIn('value="b"', page)
        self.assertNotIn('value="a"', page)

    def test_points_link_to_their_sittings_where_reachable(self):
        links = self.driver.execute_script("return HISTORY.links;")
        # b's two folders (a's were never on this machine); the second with its report.html.
        self.assertEqual(sorted(links), [["b1/", None], ["b2/", "b2/report.html"]])
        cell = self.driver.find_element("css selector", ".overview td[data-who]:last-child a")
        self.assertEqual(cell.get_attribute("href"), "file://" + os.path.join(self.directory, "b2", "report.html"))
        customdata = self.driver.execute_script(
            "return document.getElementById('ratios-1-mean_ms').data.map(t => t.customdata || []);")
        self.assertEqual([links[i] for i in customdata[-1]], [["b1/", None], ["b2/", "b2/report.html"]])
        self.assertEqual(set(customdata[0]), {None})


class CheckCommand(unittest.TestCase):
    """history check on an SQLite store: what it counts as checked, its exit statuses, A/B sittings."""

    def setUp(self):
        self.directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.directory)

    def store_of(self, name, means):
        """A store of one t2-gl series of these means (a sitting each): its URL."""
        url = db.sqlite_url(os.path.join(self.directory, name + ".sqlite"))
        store = db.Store(url)
        for number, mean in enumerate(means):
            history.record(store, sitting(number, float(mean), "Mesa 22"), "lab-1", MACHINE)
        store.close()
        return url

    def test_exit_statuses_and_what_is_counted_as_checked(self):
        noise = 100.0 * numpy.exp(numpy.random.default_rng(9).normal(0, 0.01, 40))
        step = numpy.r_[noise[:6], noise[6:12] * 1.2]
        damaged = os.path.join(self.directory, "damaged.sqlite")
        with open(damaged, "w") as file:
            file.write("not a store\n" * 100)
        too_short = "0 series checked, 1 too short to check (a change needs at least 12 points); 0 changes, 0 of them slower"
        found = ("1 series checked, 0 too short to check (a change needs 12 points in a check of 1 series); "
                 "1 change, 1 of them slower")
        alarms = "False alarms: at most 0.05 expected per check of 1 series (shared among their %d places)"
        cases = [  # (store, options, status, its last lines)
            (self.store_of("short", step[:11]), ["--fail-on-change"], 3, [too_short]),
            # 6 points against 6 can show a change in a check of one series: p = 2/924 is below 0.05.
            (self.store_of("twelve", step), ["--fail-on-change"], 1, [found, alarms % 1]),
            ("twelve", [], 0, [found, alarms % 1]),
            (self.store_of("noise", noise), ["--fail-on-change"], 0, [
                "1 series checked, 0 too short to check (a change needs 12 points in a check of 1 series); 0 changes,"
                " 0 of them slower", alarms % 29]),
            (db.sqlite_url(damaged), [], 2, []),
        ]
        urls = {}
        for url, options, expected, lines in cases:
            url = urls.setdefault(url, db.sqlite_url(os.path.join(self.directory, url + ".sqlite"))) \
                if "://" not in url else url
            with self.subTest(store=os.path.basename(url), options=options):
                status, out, err = run_history("-history", url, "check", *options)
                self.assertEqual(status, expected, out + err)
                if lines:
                    self.assertEqual(out.splitlines()[-len(lines):], lines)
                else:
                    self.assertRegex(err, r"^history: .*damaged.sqlite: .*\n$")
        status, out, _ = run_history("-history", urls["twelve"], "check")
        # Nothing lies beyond the windows that found it: the size they give is an upper figure.
        self.assertRegex(out, r"^SLOWER: #1 lab-1 llvmpipe t2-gl mean_ms \(800x600, seed 1\): mean_ms \+\d+\.\d% "
                         r"\(95% CI \+\d+\.\d% to \+\d+\.\d%; an upper figure, from the points that found it\), "
                         r"slower from 2026-12-01 06:00 \(point 7\);")
        usage = history.build_parser().format_help()
        self.assertIn("1 check --fail-on-change found a slowdown", usage)
        self.assertIn("3 check could check no series", usage)

    def test_an_a_b_sitting_of_two_builds_keeps_b_out_of_a_s_series(self):
        url = db.sqlite_url(os.path.join(self.directory, "history.sqlite"))
        folders = [write_folder(os.path.join(self.directory, "suite"), mean_ms=100.0)]
        folders += [write_ab_folder(os.path.join(self.directory, "ab%d" % number), 100.0, 130.0,
                                    started_at="2026-12-%02dT10:00:00Z" % (17 + number)) for number in range(2)]
        self.assertEqual(run_history("-history", url, "import", *folders)[0], 0)
        store = db.Store(url)
        rows = history.load_series(store)
        store.close()
        # A continues the suite's series; B, another build under the same environment, is a series of its own.
        self.assertEqual([(r["combination"], history.settings_words(r["settings"]),
                           [(p["variant"], round(p["estimate"])) for p in r["points"]]) for r in rows], [
            ("t2-gl", "800x600, swap interval 0, seed 1, 2 s", [("", 100), ("main", 100), ("main", 100)]),
            ("t2-vk", "800x600, Immediate, seed 1, 2 s", [("", 100), ("main", 100), ("main", 100)]),
            ("t2-gl", "800x600, swap interval 0, seed 1, 2 s, A/B variant B", [("branch", 130), ("branch", 130)]),
            ("t2-vk", "800x600, Immediate, seed 1, 2 s, A/B variant B", [("branch", 130), ("branch", 130)])])

    def test_a_store_recorded_before_keeps_its_a_b_points_and_check_takes_a_s(self):
        # Recorded as apiduel did before: an A/B sitting's A and B of one environment in one series, A first.
        url = db.sqlite_url(os.path.join(self.directory, "history.sqlite"))
        store = db.Store(url)
        rng = numpy.random.default_rng(12)
        for number in range(30):
            recorded = sitting(number, 100.0 * float(numpy.exp(rng.normal(0, 0.01))), "Mesa 22")
            if number >= 10:  # A main, B a branch 30% slower
                recorded["kind"] = "ab"
                b = dict(recorded["points"][0], variant="branch", estimate=recorded["points"][0]["estimate"] * 1.3)
                recorded["points"] = [dict(recorded["points"][0], variant="main"), b]
            history.record(store, recorded, "lab-1", MACHINE)
        rows = history.load_series(store)
        store.close()
        self.assertEqual(len(rows[0]["points"]), 50)
        self.assertEqual([p["variant"] for p in history.checked_points(rows[0]["points"])], [""] * 10 + ["main"] * 20)
        status, out, _ = run_history("-history", url, "check", "--fail-on-change")
        self.assertEqual((status, out.splitlines()[0]), (0, "1 series checked, 0 too short to check (a change needs "
                                                           "12 points in a check of 1 series); 0 changes, 0 of them "
                                                           "slower"))


class ChangePoints(unittest.TestCase):
    """Series with a known answer: noise of a given spread (log-normal), a fixed seed."""

    def noise(self, rng, spread, count=40):
        return 100.0 * numpy.exp(rng.normal(0, spread, count))

    def test_a_ten_percent_step_after_twenty_points_is_found_at_its_place(self):
        rng = numpy.random.default_rng(20)
        for spread in (0.01, 0.02):
            with self.subTest(spread=spread):
                places = []
                for _ in range(50):
                    values = self.noise(rng, spread)
                    values[20:] *= 1.1
                    places.append([c.index for c in changes.detect(values)])
                # docs/history.md: found at its place in 92 or more of 100 such series.
                self.assertGreaterEqual(places.count([20]), 45, places)
                self.assertTrue(all(places), places)

    def test_pure_noise_gives_at_most_the_documented_false_changes(self):
        rng = numpy.random.default_rng(40)
        for spread in (0.01, 0.03, 0.1):
            with self.subTest(spread=spread):
                found = sum(len(changes.detect(self.noise(rng, spread))) for _ in range(100))
                # docs/history.md: a check of one series raises at most 0.05 false changes.
                self.assertLessEqual(found, 5)

    def test_a_single_outlying_point_is_not_a_change(self):
        rng = numpy.random.default_rng(3)
        for spread in (0.01, 0.05):
            for factor in (0.5, 1.5, 3.0):
                for place in (6, 20, 33):
                    with self.subTest(spread=spread, factor=factor, place=place):
                        values = self.noise(rng, spread)
                        values[place] *= factor
                        self.assertEqual(changes.detect(values), [])

    def test_the_shortest_series_in_which_a_change_is_found(self):
        # 6 against 6 reach p = 2/924 = 0.00216 at best: a check of up to 23 series shares its 0.05 false alarms so
        # that a 12-point series' one place gets more than that; more series need longer ones.
        for series, shortest in ((1, 12), (20, 12), (30, 15), (100, 17), (1000, 22)):
            with self.subTest(series=series):
                self.assertEqual(changes.shortest(series), shortest)
                for count in (shortest - 1, shortest):
                    values = numpy.linspace(100.0, 100.1, count)  # a step of 50% in the middle, no noise
                    values[count // 2:] *= 1.5
                    found = [c.index for c in changes.detect(values, series=series)]
                    self.assertEqual(changes.can_find(count, series), count == shortest)
                    self.assertEqual(found, [count // 2] if count == shortest else [])

    def test_the_exact_rank_test_is_scipy_s(self):
        from scipy import stats
        rng = numpy.random.default_rng(8)
        for before, after in ((6, 6), (6, 15), (15, 15), (9, 4)):
            with self.subTest(before=before, after=after):
                x, y = rng.normal(size=(50, before)), rng.normal(size=(50, after)) + rng.normal(0, 2, (50, 1))
                numpy.testing.assert_allclose(changes.rank_test(x, y), stats.mannwhitneyu(
                    x, y, axis=1, alternative="two-sided", method="exact").pvalue, rtol=1e-9)

    def test_a_change_s_size_covers_the_true_step_at_the_stated_rate(self):
        # A 6% step after 30 of 60 points: the windows that find it at high noise are those that overstate it, so
        # its size comes from the points beyond them; 95% intervals (docs/history.md).
        rng = numpy.random.default_rng(11)
        step = 1.06
        for spread in (0.04, 0.06):
            with self.subTest(spread=spread):
                covered, sizes = [], []
                for _ in range(150):
                    values = self.noise(rng, spread, 60)
                    values[30:] *= step
                    for change in changes.detect(values):
                        if abs(change.index - 30) <= 2 and not getattr(change, "overstated", False):  # said below
                            covered.append(change.size.low <= step <= change.size.high)
                            sizes.append(change.size.value)
                self.assertGreaterEqual(len(sizes), 20)
                self.assertGreaterEqual(numpy.mean(covered), 0.92)
                self.assertAlmostEqual(float(numpy.median(sizes)), step, delta=0.01)

    def test_a_change_with_few_points_beyond_its_windows_is_marked_an_upper_figure(self):
        values = self.noise(numpy.random.default_rng(4), 0.01, 30)
        values[22:] *= 1.2
        found = changes.detect(values)
        self.assertEqual([(c.index, c.overstated) for c in found], [(22, True)])

    def test_a_store_of_noise_alone_raises_at_most_the_stated_false_alarms_per_check(self):
        # Checks of 10 series of 40 points: without the correction, 10 and 15 false changes in these 40 checks.
        rng = numpy.random.default_rng(30)
        checks, series = 40, 10
        for spread in (0.1, 0.3):
            with self.subTest(spread=spread):
                found = [sum(len(changes.detect(self.noise(rng, spread), series=series)) for _ in range(series))
                         for _ in range(checks)]
                # At most 0.05 expected a check: 2 in 40 checks; 6 or more has a chance below 2% at that rate.
                self.assertLessEqual(sum(found), 5, found)

    def test_noise_is_the_spread_around_the_levels(self):
        rng = numpy.random.default_rng(5)
        values = self.noise(rng, 0.05, 400)
        values[200:] *= 2
        self.assertAlmostEqual(changes.noise(values, [200]), 0.05, delta=0.008)


if __name__ == "__main__":
    unittest.main()
