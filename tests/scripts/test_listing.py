"""The one reader of `apiduel -list`: its table as combinations, a line
that is not one refused, and the arguments the shell scripts get from it
(setup.sh's apiduel_combinations)."""
import contextlib
import io
import os
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from apiduel import listing  # noqa: E402

SETUP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "setup.sh")
LISTING = """\
-t 1 -api gl      balls           [GL] SimpleBallsSceneTest         -ramp
-t 1 -api vk -m   balls           [VK] MultithreadedBallsSceneTest  -ramp
-t 3 -api gl      shadow mapping  [GL] ShadowMappingSceneTest
"""


class Listing(unittest.TestCase):
    def test_the_table_reads_as_combinations(self):
        combinations = listing.parse(LISTING)
        self.assertEqual(combinations, [
            listing.Combination(1, "gl", False, "balls", "[GL] SimpleBallsSceneTest", True),
            listing.Combination(1, "vk", True, "balls", "[VK] MultithreadedBallsSceneTest", True),
            listing.Combination(3, "gl", False, "shadow mapping", "[GL] ShadowMappingSceneTest")])
        self.assertEqual([(c.id, c.command_line) for c in combinations],
                         [("t1-gl", "-t 1 -api gl"), ("t1-vk-m", "-t 1 -api vk -m"), ("t3-gl", "-t 3 -api gl")])
        with self.assertRaisesRegex(ValueError, "^unexpected line in apiduel -list: -t 1 -api dx  balls  x$"):
            listing.parse("-t 1 -api dx  balls  x\n")

    def test_the_shell_scripts_get_each_combinations_arguments(self):
        with tempfile.TemporaryDirectory() as build:
            program = os.path.join(build, "apiduel")

            def shell(listed):
                with open(program, "w") as file:
                    file.write("#!/bin/sh\n[ \"$1\" = -list ] && cat <<'EOF'\n%sEOF\n" % listed)
                os.chmod(program, 0o755)
                return subprocess.run(["/bin/bash", "-c", 'source "$1"; APIDUEL_BUILD=$2; apiduel_combinations',
                                       "bash", SETUP, build], capture_output=True, text=True)

            result = shell(LISTING)
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (0, "-t 1 -api gl\n-t 1 -api vk -m\n-t 3 -api gl\n", ""))
            result = shell("Usage: apiduel ...\n")
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (1, "", "apiduel.listing: unexpected line in apiduel -list: Usage: apiduel ...\n"))

    def test_a_program_that_cannot_list_ends_the_suites_with_one_line(self):
        from apiduel import ramp, suite
        with tempfile.TemporaryDirectory() as build:
            program = os.path.join(build, "apiduel")
            cases = [(None, "cannot run %s: No such file or directory" % program),
                     ("echo 'no display' >&2; exit 3", "%s -list ended with status 3: no display" % program),
                     ("echo Usage: apiduel", "unexpected line in apiduel -list: Usage: apiduel")]
            for body, message in cases:
                if body is not None:
                    with open(program, "w") as file:
                        file.write("#!/bin/sh\n%s\n" % body)
                    os.chmod(program, 0o755)
                for name, module in (("suite.py", suite), ("ramp.py", ramp)):
                    with self.subTest(body=body, script=name), \
                            mock.patch.object(sys, "argv", [name, "--build", build]), \
                            contextlib.redirect_stderr(io.StringIO()) as said:
                        self.assertEqual((module.main(), said.getvalue()), (2, "%s: %s\n" % (name, message)))


if __name__ == "__main__":
    unittest.main()
