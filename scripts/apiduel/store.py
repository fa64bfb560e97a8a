"""The history's store: one schema for SQLite (one machine) and PostgreSQL (a
lab's machines writing at once), written with SQLAlchemy Core.

    machines              a name the user chose (-machine, default the host name)
    machine_descriptions  what described it at each sitting (CPU, cores, memory, kernel, distribution)
    devices               a device by UUID and name
    series                a combination under the settings that change its work, on a device of a machine
    sittings              a suite, ramp or A/B sitting, once (its source: a digest of its result files)
    points                a series' estimate in a sitting, with its interval and what it ran with
    runs                  the runs behind a point, with their figures and the machine's load
    estimates             the sitting's own estimates (ratios) with their intervals
    meta                  schema_version

A sitting goes in one transaction; the rows a sitting shares with others
(machines, devices, series) are inserted "on conflict do nothing" and read
back, so that writers at the same moment neither fail nor duplicate them.
A store of an older schema_version is upgraded in place when opened.
"""
import json
import sys

import sqlalchemy
from sqlalchemy import (Boolean, Column, Float, ForeignKey, Integer, MetaData, String, Table, Text, UniqueConstraint,
                        event, select)
from sqlalchemy.dialects import postgresql
from sqlalchemy.dialects import sqlite

SCHEMA_VERSION = 2
# A second writer into one SQLite file waits this long for the first.
SQLITE_WAIT_S = 120.0
# Serialises the creation and upgrade of the tables on PostgreSQL.
SCHEMA_LOCK = 0x61706964

metadata = MetaData()
meta = Table("meta", metadata, Column("key", String(64), primary_key=True), Column("value", Text, nullable=False))
machines = Table("machines", metadata, Column("id", Integer, primary_key=True),
                 Column("name", String(255), nullable=False, unique=True))
machine_descriptions = Table(
    "machine_descriptions", metadata, Column("id", Integer, primary_key=True),
    Column("machine_id", Integer, ForeignKey("machines.id"), nullable=False),
    Column("description", Text, nullable=False), Column("first_seen", String(32), nullable=False),
    UniqueConstraint("machine_id", "description"))
devices = Table("devices", metadata, Column("id", Integer, primary_key=True),
                Column("uuid", String(64), nullable=False), Column("name", String(255), nullable=False),
                UniqueConstraint("uuid", "name"))
series = Table("series", metadata, Column("id", Integer, primary_key=True),
               Column("machine_id", Integer, ForeignKey("machines.id"), nullable=False),
               Column("device_id", Integer, ForeignKey("devices.id"), nullable=False),
               Column("metric", String(64), nullable=False), Column("combination", String(32), nullable=False),
               Column("scene", String(64), nullable=False), Column("api", String(8), nullable=False),
               Column("multithreaded", Boolean, nullable=False), Column("settings", Text, nullable=False),
               UniqueConstraint("machine_id", "device_id", "metric", "combination", "settings"))
sittings = Table("sittings", metadata, Column("id", Integer, primary_key=True),
                 Column("source", String(64), nullable=False, unique=True), Column("kind", String(16), nullable=False),
                 Column("folder", Text, nullable=False), Column("started_at", String(32), nullable=False),
                 Column("recorded_at", String(32), nullable=False),
                 Column("machine_description_id", Integer, ForeignKey("machine_descriptions.id"), nullable=False),
                 Column("tool_version", String(64)), Column("tool_revision", String(64)))
points = Table("points", metadata, Column("id", Integer, primary_key=True),
               Column("series_id", Integer, ForeignKey("series.id"), nullable=False),
               Column("sitting_id", Integer, ForeignKey("sittings.id"), nullable=False),
               Column("variant", String(64), nullable=False), Column("started_at", String(32), nullable=False),
               Column("driver_version", Text), Column("tool_version", String(64)), Column("tool_revision", String(64)),
               Column("estimate", Float, nullable=False), Column("low", Float), Column("high", Float),
               Column("runs", Integer, nullable=False), UniqueConstraint("series_id", "sitting_id", "variant"))
RUN_FIGURES = ("frames", "mean_ms", "median_ms", "p90_ms", "p95_ms", "p99_ms", "p99_9_ms", "stddev_ms",
               "cpu_mean_ms", "gpu_mean_ms", "api_mean_ms", "update_mean_ms", "submit_mean_ms",
               "peak_draw_calls_per_s")
# Added by schema 2: what else the machine was doing during the run.
RUN_LOAD = ("others_cpu_share", "steal_cpu_share", "load_average_1min")
runs = Table("runs", metadata, Column("id", Integer, primary_key=True),
             Column("point_id", Integer, ForeignKey("points.id"), nullable=False),
             Column("repetition", Integer, nullable=False), Column("outcome", String(16), nullable=False),
             Column("started_at", String(32)),
             *[Column(name, Integer if name == "frames" else Float) for name in RUN_FIGURES + RUN_LOAD])
estimates = Table("estimates", metadata, Column("id", Integer, primary_key=True),
                  Column("sitting_id", Integer, ForeignKey("sittings.id"), nullable=False),
                  Column("name", Text, nullable=False), Column("estimate", Float), Column("low", Float),
                  Column("high", Float), Column("pairs", Integer), Column("verdict", Text))

# What each schema_version added to the one before: (table, column, SQL type).
UPGRADES = {2: [("runs", name, "DOUBLE PRECISION") for name in RUN_LOAD]}


class StoreError(Exception):
    """A store that cannot be reached, read or written; the message says why on one line."""


def one_line(error):
    text = str(getattr(error, "orig", None) or error)
    return " ".join(text.split()) or type(error).__name__


def _sqlite_engine(url):
    engine = sqlalchemy.create_engine(url, connect_args={"timeout": 0}, future=True)

    # Python's sqlite3 begins a transaction only before a change, which lets
    # two writers both read and then fail; BEGIN IMMEDIATE takes the write
    # lock at the start, so the second one waits for the first instead.
    @event.listens_for(engine, "connect")
    def _connect(dbapi_connection, _record):
        dbapi_connection.isolation_level = None
        dbapi_connection.execute("PRAGMA foreign_keys = ON")

    @event.listens_for(engine, "begin")
    def _begin(connection):
        connection.exec_driver_sql("BEGIN" if connection.info.get("reading") else "BEGIN IMMEDIATE")

    return engine


def dialect_of(url):
    """The kind of store a URL names, "sqlite" or "postgresql"; StoreError
    for any other (a URL apiduel keeps no store in)."""
    try:
        dialect = sqlalchemy.engine.make_url(url).get_backend_name()
    except Exception:
        dialect = None
    if dialect not in ("sqlite", "postgresql"):
        raise StoreError("%s: not a store apiduel keeps (sqlite:/// or postgresql://)" % url)
    return dialect


class Store:
    """An open store: Store(url) reaches it, creates or upgrades its tables,
    and write() runs a function in one transaction."""

    def __init__(self, url, say=None):
        self.url = url
        self.say = say or (lambda text: print(text, file=sys.stderr, flush=True))
        try:
            self.dialect = dialect_of(url)
            if self.dialect == "sqlite":
                self.engine = _sqlite_engine(url)
            else:
                self.engine = sqlalchemy.create_engine(url, future=True, pool_pre_ping=True)
            self.write(self._prepare)
        except StoreError:
            raise
        except Exception as error:
            raise StoreError(one_line(error)) from None

    def insert(self, table):
        return (postgresql.insert if self.dialect == "postgresql" else sqlite.insert)(table)

    def write(self, work):
        """work(connection) in one transaction; on SQLite, a writer that finds
        another one at work says so once and waits for it."""
        try:
            try:
                with self.engine.begin() as connection:
                    return work(connection)
            except sqlalchemy.exc.OperationalError as error:
                if self.dialect != "sqlite" or "locked" not in str(error):
                    raise
            self.say("History: %s is busy (another apiduel is writing to it); waiting for it (up to %g s)" %
                     (self.url, SQLITE_WAIT_S))
            with self.engine.connect() as connection:
                cursor = connection.connection.cursor()
                cursor.execute("PRAGMA busy_timeout = %d" % int(SQLITE_WAIT_S * 1000))
                try:
                    with connection.begin():
                        return work(connection)
                finally:
                    cursor.execute("PRAGMA busy_timeout = 0")
        except StoreError:
            raise
        except Exception as error:
            raise StoreError(one_line(error)) from None

    def read(self, work):
        try:
            with self.engine.connect() as connection:
                if self.dialect != "sqlite":
                    return work(connection)
                # A reader waits for a writer's commit rather than failing.
                cursor = connection.connection.cursor()
                cursor.execute("PRAGMA busy_timeout = %d" % int(SQLITE_WAIT_S * 1000))
                connection.info["reading"] = True
                try:
                    return work(connection)
                finally:
                    connection.rollback()
                    connection.info.pop("reading")
                    cursor.execute("PRAGMA busy_timeout = 0")
        except Exception as error:
            raise StoreError(one_line(error)) from None

    def _prepare(self, connection):
        if self.dialect == "postgresql":
            connection.execute(sqlalchemy.text("SELECT pg_advisory_xact_lock(%d)" % SCHEMA_LOCK))
        inspector = sqlalchemy.inspect(connection)
        if not inspector.has_table("meta"):
            metadata.create_all(connection)
            connection.execute(meta.insert().values(key="schema_version", value=str(SCHEMA_VERSION)))
            return
        version = int(connection.execute(select(meta.c.value).where(meta.c.key == "schema_version")).scalar_one())
        if version > SCHEMA_VERSION:
            raise StoreError("%s: schema_version %d is newer than this apiduel's (%d); use a later apiduel" %
                             (self.url, version, SCHEMA_VERSION))
        for step in range(version + 1, SCHEMA_VERSION + 1):
            for table, column, kind in UPGRADES.get(step, []):
                connection.exec_driver_sql("ALTER TABLE %s ADD COLUMN %s %s" % (table, column, kind))
        if version < SCHEMA_VERSION:
            metadata.create_all(connection)  # tables a later schema added
            connection.execute(meta.update().where(meta.c.key == "schema_version").values(value=str(SCHEMA_VERSION)))
            self.say("History: %s upgraded from schema %d to %d" % (self.url, version, SCHEMA_VERSION))

    def ensure(self, connection, table, values, keys):
        """The id of the row with these key values, inserted when missing
        (without failing when another writer inserts it at the same moment)."""
        connection.execute(self.insert(table).values(**values).on_conflict_do_nothing(index_elements=list(keys)))
        condition = [table.c[key] == values[key] for key in keys]
        return connection.execute(select(table.c.id).where(*condition)).scalar_one()

    def close(self):
        self.engine.dispose()


def sqlite_url(path):
    return "sqlite:///" + path


def canonical(value):
    """A JSON text that is the same for equal values (identity keys and descriptions)."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"))
