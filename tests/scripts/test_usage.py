"""docs/usage.md against the commands it documents: every table of options
that follows a line `<!-- options of: COMMAND ... -->` names the options of
those commands, and together the tables of a command name exactly the
options it takes (subcommands of a script too): `apiduel -help`'s for the program, the parser of
build_parser() for each script of scripts/*.py. ./run.sh's subcommands are
each documented there and in run.sh's own help, and docs/installing.md's
manual build names every package the CMake files look for. The README's short
form names no option the program lacks."""
import argparse
import glob
import importlib
import os
import re
import subprocess
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPTS = os.path.join(ROOT, "scripts")
sys.path.insert(0, SCRIPTS)

USAGE = os.path.join(ROOT, "docs", "usage.md")
MARKER = re.compile(r"^<!-- options of: ([\w -]+?) -->$")
# "| `-device N\|NAME` | ...", "| `DIR_A` | ..." or "| `list` | ...": the option, an
# argument's name, or a subcommand of the script.
ROW = re.compile(r"^\| `(-{1,2}[a-z][a-z-]*|[A-Z][A-Z_]*|[a-z][a-z-]*)[ `]")
# "  -time SECONDS  the time limit ..." in apiduel -help.
HELP_LINE = re.compile(r"^  (-[a-z][a-z-]*)(?: \S+)? {2,}\S")


def documented(text):
    """{command: [option, ...]} from the tables after the markers, each
    option as often as it is documented for the command."""
    options = {}
    commands = None
    for line in text.splitlines():
        marker = MARKER.match(line)
        if marker:
            commands = marker.group(1).split()
            for command in commands:
                options.setdefault(command, [])
            continue
        if commands is None:
            continue
        if not line.startswith("|"):
            if line.strip():
                raise AssertionError("a marker must be followed by its table: %r" % line)
            if any(options[c] for c in commands):
                commands = None
            continue
        row = ROW.match(line)
        if row:
            for command in commands:
                options[command].append(row.group(1))
    return options


def script_modules():
    """{command: module} of scripts/*.py, each a wrapper of one module of the
    apiduel package (check-results.py: apiduel.check)."""
    modules = {}
    for name in sorted(os.listdir(SCRIPTS)):
        if not name.endswith(".py"):
            continue
        with open(os.path.join(SCRIPTS, name)) as file:
            found = re.search(r"^from apiduel import (\w+)", file.read(), re.M)
        if found:
            modules[name[:-3]] = importlib.import_module("apiduel." + found.group(1))
    return modules


def parser_options(parser):
    """The options of an argparse parser (each spelling), its positional
    arguments' names, and its subcommands with their own, without -h and
    --help."""
    names = []
    for action in parser._actions:
        if isinstance(action, argparse._SubParsersAction):
            for name, subparser in action.choices.items():
                names += [name] + parser_options(subparser)
        elif action.option_strings:
            names += [o for o in action.option_strings if o not in ("-h", "--help")]
        else:
            names.append(action.metavar or action.dest.upper())
    return names


def program():
    build = os.environ.get("APIDUEL_BUILD", os.path.join(ROOT, "build"))
    return os.path.join(build, "apiduel")


def help_options(text):
    return [match.group(1) for match in map(HELP_LINE.match, text.splitlines()) if match]


def run_sh_subcommands():
    """The words run.sh takes as its first argument to run a script."""
    with open(os.path.join(ROOT, "run.sh")) as file:
        return re.findall(r'"\$\{1:-\}" = "(\w+)"', file.read())


class Usage(unittest.TestCase):
    def setUp(self):
        with open(USAGE) as file:
            self.text = file.read()
        self.documented = documented(self.text)

    def check(self, command, taken):
        """The command's options in usage.md are those it takes, each once."""
        written = self.documented.get(command)
        self.assertIsNotNone(written, "docs/usage.md has no table of %s's options (<!-- options of: %s -->)"
                             % (command, command))
        twice = sorted({o for o in written if written.count(o) > 1})
        self.assertEqual(twice, [], "%s: documented twice in docs/usage.md" % command)
        self.assertEqual(sorted(set(taken) - set(written)), [],
                         "%s takes these options, which docs/usage.md does not document" % command)
        self.assertEqual(sorted(set(written) - set(taken)), [],
                         "docs/usage.md documents these options, which %s does not take" % command)

    def test_the_program_s_options_are_those_of_its_help(self):
        binary = program()
        self.assertTrue(os.access(binary, os.X_OK), "%s: not built (APIDUEL_BUILD names the build)" % binary)
        shown = subprocess.run([binary, "-help"], capture_output=True, text=True, timeout=60)
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        listed = help_options(shown.stdout)
        self.assertGreaterEqual(len(listed), 10, shown.stdout)
        self.check("apiduel", listed)
        # The README's short form may leave options out, but names none the program lacks.
        with open(os.path.join(ROOT, "README.md")) as file:
            short = [match.group(1) for match in map(ROW.match, file.read().splitlines()) if match]
        self.assertEqual(sorted(set(short) - set(listed)), [], "README.md names options the program does not take")

    def test_each_script_s_options_are_those_of_its_parser(self):
        modules = script_modules()
        self.assertGreaterEqual(len(modules), 5)
        for command, module in modules.items():
            with self.subTest(script=command):
                self.assertTrue(hasattr(module, "build_parser"),
                                "%s has no build_parser() giving its command line's parser" % module.__name__)
                self.check(command, parser_options(module.build_parser()))
        self.assertEqual(sorted(set(self.documented) - set(modules) - {"apiduel"}), [],
                         "docs/usage.md has tables of commands that do not exist")

    def test_each_subcommand_of_run_sh_is_documented_there_and_in_its_help(self):
        subcommands = run_sh_subcommands()
        self.assertGreaterEqual(len(subcommands), 3)
        with open(os.path.join(ROOT, "run.sh")) as file:
            own_help = "".join(line for line in file if line.startswith("#"))
        for word in subcommands:
            self.assertIn("`./run.sh %s" % word, self.text, "docs/usage.md does not document ./run.sh %s" % word)
            self.assertIn("./run.sh %s" % word, own_help, "run.sh's own help leaves out ./run.sh %s" % word)

    def test_the_manual_build_names_every_package_cmake_finds(self):
        found = set()
        for pattern in ("CMakeLists.txt", "*/CMakeLists.txt", "*/*/CMakeLists.txt"):
            for path in glob.glob(os.path.join(ROOT, pattern)):
                if not os.path.relpath(path, ROOT).startswith("build"):
                    with open(path) as file:
                        found |= set(re.findall(r"find_package\((\S+?)[ )]", file.read()))
        with open(os.path.join(ROOT, "docs", "installing.md")) as file:
            installing = file.read()
        self.assertIn("GTest", found)
        self.assertEqual(sorted(p for p in found if "`%s`" % p not in installing), [],
                         "docs/installing.md does not name these packages that CMake looks for")

    def test_the_tables_are_read_as_they_are_meant(self):
        text = ("<!-- options of: suite ab -->\n| Option | Meaning |\n|---|---|\n"
                "| `-repeat N` | rounds |\n| `-device N\\|NAME` | device |\n\n"
                "| `-time S` | not after a marker |\n"
                "<!-- options of: compare -->\n| `scripts/compare.py` | Meaning |\n|---|---|\n| `DIR_A` | a |\n"
                "| `--chart FILE` | b |\n| `list` | a subcommand |\n")
        self.assertEqual(documented(text), {"suite": ["-repeat", "-device"], "ab": ["-repeat", "-device"],
                                            "compare": ["DIR_A", "--chart", "list"]})
        parser = argparse.ArgumentParser()
        parser.add_argument("--build")
        commands = parser.add_subparsers()
        commands.add_parser("list").add_argument("-machine")
        commands.add_parser("show").add_argument("RUN")
        self.assertEqual(parser_options(parser), ["--build", "list", "-machine", "show", "RUN"])
        self.assertEqual(help_options("Usage: `apiduel -t T`\n\n  -t T        test number\n  -m          multi\n"
                                      "\nOptions may come in any order.\n"), ["-t", "-m"])


if __name__ == "__main__":
    unittest.main()
