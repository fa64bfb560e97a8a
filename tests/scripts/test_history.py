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

from apiduel import changes  # noqa: E402
from apiduel import history  # noqa: E402
from apiduel import store as db  # noqa: E402
from apiduel import summary  # noqa: E402
import documents  # noqa: E402

MACHINE = {"cpu": "Test CPU", "cores": 2, "memory_gib": 4, "kernel": "6.1.0", "distribution": "Debian 12"}


def write_folder(directory, mean_ms=100.0, started_at="2026-12-16T10:00:00Z", driver="4.5 Mesa 22.3.6"):
    """A suite's results folder of three rounds of t2-gl and t2-vk around mean_ms."""
    os.makedirs(directory)
    for api in ("gl", "vk"):
        for repetition, factor in ((1, 0.99), (2, 1.0), (3, 1.01)):
            document = documents.run_document(2, api, False, [mean_ms * factor] * 10)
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
    summary.write_json(documents.suite_summary(), os.path.join(directory, "summary.json"))
    return directory


def sitting(number, mean_ms, driver):
    """A sitting as read_folder gives it, of one point of t2-gl (for long series without folders)."""
    stamp = "2026-12-%02dT%02d:00:00Z" % (1 + number // 24, number % 24)
    return {"kind": "suite", "folder": "/results/%d" % number, "source": "synthetic-%d" % number, "started_at": stamp,
            "tool_version": "0.3.0", "tool_revision": "abc", "estimates": [], "points": [{
                "metric": "mean_ms", "combination": "t2-gl", "scene": "terrain", "api": "gl", "multithreaded": False,
                "settings": {"size": "800x600", "seed": 1}, "device": {"uuid": "u", "name": "llvmpipe"},
                "variant": "", "started_at": stamp, "driver_version": driver, "tool_version": "0.3.0",
                "tool_revision": "abc", "estimate": mean_ms, "low": mean_ms * 0.98, "high": mean_ms * 1.02, "runs": 3,
                "run_rows": [{"repetition": 1, "outcome": "measured", "mean_ms": mean_ms}]}]}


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
        raise RuntimeError("no PostgreSQL server: install Debian's postgresql package (scripts/packages.txt)")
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
        for number in range(24):
            mean = 100.0 * (1.1 if number >= 12 else 1.0) * float(numpy.exp(rng.normal(0, 0.01)))
            history.record(store, sitting(number, mean, "Mesa 23" if number >= 12 else "Mesa 22"), "lab-1", MACHINE)
        store.close()
        status, out, _ = run_history("-history", self.url, "check", "--fail-on-change")
        self.assertEqual(status, 1)
        lines = out.splitlines()
        self.assertEqual(len(lines), 2)
        found = re.match(r"^SLOWER: #1 lab-1 llvmpipe t2-gl mean_ms \(800x600, seed 1\): mean_ms \+\d+\.\d% "
                         r"\(95% CI \+(\d+\.\d)% to \+(\d+\.\d)%\), slower from 2026-12-01 12:00 \(point 13\); before: "
                         r"driver Mesa 22, apiduel 0.3.0 abc; after: driver Mesa 23, apiduel 0.3.0 abc; noise \d\.\d%$",
                         lines[0])
        self.assertTrue(found, lines[0])
        self.assertLess(float(found[1]), 10.0)
        self.assertGreater(float(found[2]), 10.0)
        self.assertEqual(lines[1], "1 series checked, 0 with fewer than 12 points (too few to tell); 1 change, "
                         "1 of them slower")
        self.assertEqual(run_history("-history", self.url, "check")[0], 0)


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


class PostgreSQLStore(StoreCases, unittest.TestCase):
    @property
    def unreachable(self):
        return "postgresql+psycopg2://apiduel@/nothing?host=%s" % os.path.join(self.directory, "no-server")

    def new_store(self):
        return postgresql_database()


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
                # docs/history.md: found at its place in at least 90 of 100 such series.
                self.assertGreaterEqual(places.count([20]), 45, places)
                self.assertTrue(all(places), places)

    def test_pure_noise_gives_at_most_the_documented_false_changes(self):
        rng = numpy.random.default_rng(40)
        for spread in (0.01, 0.03, 0.1):
            with self.subTest(spread=spread):
                found = sum(len(changes.detect(self.noise(rng, spread))) for _ in range(100))
                # docs/history.md: at most 5 false changes in 100 series of 40 points.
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

    def test_noise_is_the_spread_around_the_levels(self):
        rng = numpy.random.default_rng(5)
        values = self.noise(rng, 0.05, 400)
        values[200:] *= 2
        self.assertAlmostEqual(changes.noise(values, [200]), 0.05, delta=0.008)


if __name__ == "__main__":
    unittest.main()
