"""docs/lab.md's PostgreSQL set-up, followed step by step against a real
server started here (as the history's tests start theirs, but listening on
a TCP port of the loopback with password authentication, as a lab's server
does): the role and database of its SQL, the password in a PGPASSFILE
written as its .pgpass line, the store named by APIDUEL_HISTORY without a
password; a sitting recorded and listed through it."""
import glob
import os
import pwd
import re
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SCRIPTS = os.path.join(ROOT, "scripts")
sys.path.insert(0, SCRIPTS)
from test_history import run_history, write_folder  # noqa: E402

PLACEHOLDER = "CHOOSE-A-PASSWORD"
LAB_HOST = "db.lab.example"


def lab_steps():
    """(the SQL, the .pgpass line, the APIDUEL_HISTORY URL) as docs/lab.md gives them."""
    with open(os.path.join(ROOT, "docs", "lab.md")) as file:
        text = file.read()
    sql = re.search(r"^```sql\n(.*?)^```", text, re.M | re.S).group(1)
    pgpass = re.search(r"^echo '([^']*)' >> ~/\.pgpass$", text, re.M).group(1)
    url = re.search(r"^export APIDUEL_HISTORY='([^']*)'$", text, re.M).group(1)
    return sql, pgpass, url


class LabSetUp(unittest.TestCase):
    def setUp(self):
        found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
        self.assertTrue(found, "no PostgreSQL server: install Debian's postgresql package (scripts/packages-test.txt)")
        self.binaries = os.path.dirname(found[-1])
        self.top = tempfile.mkdtemp(prefix="apiduel-lab-")
        self.addCleanup(shutil.rmtree, self.top, ignore_errors=True)
        self.as_user = []
        if os.geteuid() == 0:  # the server refuses to run as root
            nobody = pwd.getpwnam("nobody")
            os.chmod(self.top, 0o700)
            os.chown(self.top, nobody.pw_uid, nobody.pw_gid)
            self.as_user = ["runuser", "-u", "nobody", "--"]
        data = os.path.join(self.top, "data")
        # The superuser over the private socket without a password; every TCP
        # connection with one, as pg_hba.conf's line in docs/lab.md says.
        subprocess.run(self.as_user + [os.path.join(self.binaries, "initdb"), "-D", data, "-U", "postgres",
                                       "--auth-local=trust", "--auth-host=scram-sha-256", "-E", "UTF8", "--locale",
                                       "C", "--no-sync"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        subprocess.run(self.as_user + [os.path.join(self.binaries, "pg_ctl"), "-D", data, "-l",
                                       os.path.join(self.top, "log"), "-w", "-o",
                                       "-k %s -c listen_addresses=127.0.0.1 -p %d -F" % (self.top, self.port), "start"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(subprocess.run, self.as_user + [os.path.join(self.binaries, "pg_ctl"), "-D", data, "-m",
                                                        "immediate", "-w", "stop"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.home = os.path.join(self.directory(), "home")
        os.makedirs(self.home)

    def directory(self):
        made = tempfile.mkdtemp(prefix="apiduel-lab-client-")
        self.addCleanup(shutil.rmtree, made, ignore_errors=True)
        return made

    def superuser(self, sql):
        return subprocess.run([os.path.join(self.binaries, "psql"), "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
                               "-h", self.top, "-p", str(self.port), "-U", "postgres", "-d", "postgres"],
                              input=sql, capture_output=True, text=True, check=True).stdout

    def history(self, env, *arguments):
        """history.py's (status, out, err) in this process, under env (the
        client library reads PGPASSFILE and HOME from it)."""
        with mock.patch.dict(os.environ, env, clear=True):
            return run_history(*arguments)

    def test_the_documented_steps_give_a_store_every_machine_can_write_without_a_password_in_sight(self):
        sql, pgpass, url = lab_steps()
        password = "lab-" + secrets.token_hex(8)
        self.assertIn(PLACEHOLDER, sql)
        self.superuser(sql.replace(PLACEHOLDER, password))
        # The role may log in and own its database, and nothing more.
        self.assertEqual(self.superuser("SELECT rolcanlogin, rolsuper, rolcreaterole, rolcreatedb FROM pg_roles "
                                        "WHERE rolname = 'apiduel'").split(), ["t|f|f|f"])

        # The password only in the file, the file only for its owner.
        self.assertNotIn(":", url.split("//", 1)[1].split("@", 1)[0], "a password in the URL")
        self.assertIn(LAB_HOST, url)
        url = url.replace(LAB_HOST, "127.0.0.1:%d" % self.port)
        line = pgpass.replace(LAB_HOST, "127.0.0.1").replace(":5432:", ":%d:" % self.port)
        passfile = os.path.join(self.home, "lab.pgpass")
        with open(passfile, "w") as file:
            file.write(line.replace(PLACEHOLDER, password) + "\n")
        os.chmod(passfile, 0o600)
        env = dict(os.environ, HOME=self.home, APIDUEL_HISTORY=url, PGPASSFILE=passfile)
        for name in ("PGPASSWORD", "PGHOST", "PGPORT", "PGUSER", "PGDATABASE"):
            env.pop(name, None)

        folder = write_folder(os.path.join(self.directory(), "sitting"))
        status, out, err = self.history(env, "-machine", "bench-1", "import", folder)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.endswith(": 2 series\n"), out)
        status, out, err = self.history(env, "list")
        self.assertEqual((status, err), (0, ""))
        self.assertIn("bench-1", out)

        # Without the file, or with one others may read, the server refuses,
        # and the message names the store without a password.
        for mode, environment in ((None, dict(env, PGPASSFILE=os.path.join(self.home, "none"))),
                                  (0o644, env)):
            with self.subTest(passfile_mode=mode):
                if mode is not None:
                    os.chmod(passfile, mode)
                status, out, err = self.history(environment, "list")
                self.assertEqual(status, 2, out + err)
                self.assertIn("postgresql://apiduel@127.0.0.1:%d/apiduel_history" % self.port, err)
                self.assertNotIn(password, out + err)


if __name__ == "__main__":
    unittest.main()
