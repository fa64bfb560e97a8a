"""docs/usage.md against the commands it documents: every table of options
that follows a line `<!-- options of: COMMAND ... -->` names the options of
those commands, and together the tables of a command name exactly the
options it takes (subcommands of a script too): `apiduel -help`'s for the program, the parser of
build_parser() for each script of scripts/*.py. ./run.sh's subcommands are
each documented there and in run.sh's own help, which names each form's
options as its script takes them, and docs/installing.md's manual build
names every package the CMake files look for. The README's short form names
no option the program lacks.

And the facts other documents repeat from the code: docs/installing.md's
tables of packages are the package lists, the schema versions the docs give
are those the code writes, and docs/architecture.md's list of the scripts'
modules is scripts/apiduel/*.py."""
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


def run_sh_forms():
    """{form: (options, text)} of run.sh's own help: "suite" for the form
    without a subcommand, else the subcommand's word; the options and
    upper-case arguments of the form's syntax lines (those that begin at
    its left margin, not the descriptions beside them), and its text."""
    forms = {}
    form = None
    with open(os.path.join(ROOT, "run.sh")) as file:
        for line in file:
            if not line.startswith("#"):
                break
            text = line[1:].rstrip("\n")
            start = re.match(r"^   \./run\.sh(?: ([a-z]+))?(.*)", text)
            if start:
                word = start.group(1)
                form = word if word else ("suite" if start.group(2).lstrip().startswith("[") else None)
                syntax = start.group(2)
            elif form and re.match(r"^ {4,19}\S", text):
                syntax = text
            else:
                if form and text.strip() and not re.match(r"^ {20,}", text):
                    form = None
                continue
            if form:
                syntax = re.split(r" {3,}", syntax.strip())[0]
                # An option's value ("-device N|NAME") is no argument of its own.
                syntax = re.sub(r"(--?[a-z][a-z-]*) [A-Z][\w|.=]*", r"\1", syntax)
                options, whole = forms.setdefault(form, (set(), []))
                options.update(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*|[A-Z][A-Z_]+)(?![\w-])", syntax))
                whole.append(syntax)
    return {form: (options, " ".join(whole)) for form, (options, whole) in forms.items()}


PACKAGES_MARKER = re.compile(r"^<!-- packages of: ([\w.-]+) -->$")


def documented_packages(text):
    """{list: [package, ...]} of the tables after the markers: every
    backticked word of each row's last column."""
    tables = {}
    current = None
    for line in text.splitlines():
        marker = PACKAGES_MARKER.match(line)
        if marker:
            current = tables.setdefault(marker.group(1), [])
        elif current is not None and line.startswith("|"):
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            if not set(cells[-1]) <= set("-: "):
                current += re.findall(r"`([a-z0-9][a-z0-9.+-]*)`", cells[-1])
        elif not line.strip() and current:
            current = None
    return tables


def package_list(name):
    with open(os.path.join(SCRIPTS, name)) as file:
        return [line.split("#")[0].strip() for line in file if line.split("#")[0].strip()]


def schema_versions_in(text):
    """(what, version) of every schema version the text gives: "summary.json
    (schema_version 3, kind suite summary" as ("suite summary", 3), a run's
    JSON as ("run", 2)."""
    found = [(kind, int(version)) for version, kind in
             re.findall(r"`summary\.json` \(`schema_version` (\d+), `kind` `([a-z ]+)`", text)]
    found += [("run", int(version)) for version in re.findall(r"\*\*JSON\*\* \(`-json`\), `schema_version` (\d+)", text)]
    return found


MODULES_MARKER = "<!-- modules of: scripts/apiduel -->"


def architecture_modules(text):
    """The modules of the list after the marker: "- `name`: what it is", or
    "- `name`, `other`: what they are"."""
    lines = text.split(MODULES_MARKER, 1)[1].lstrip("\n").splitlines()
    modules = []
    for line in lines:
        item = re.match(r"^- ((?:`\w+`(?:, )?)+):", line)
        if not item:
            break
        modules += re.findall(r"`(\w+)`", item.group(1))
    return modules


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

    def test_run_sh_s_help_names_each_form_s_options(self):
        forms = run_sh_forms()
        modules = script_modules()
        for form in ("suite", "ramp", "ab", "compare", "history"):
            self.assertIn(form, forms, "run.sh's own help has no form ./run.sh %s" % form)
        # run.sh gives --build itself.
        taken = {form: set(parser_options(modules[form].build_parser())) - {"--build"}
                 for form in ("suite", "ramp", "ab", "compare")}
        for form in ("suite", "ramp", "compare"):
            with self.subTest(form=form):
                named = forms[form][0]
                self.assertEqual(sorted(taken[form] - named), [], "run.sh's help leaves out these options")
                self.assertEqual(sorted(named - taken[form]), [], "run.sh's help names options it does not take")
        with self.subTest(form="ab"):
            # "[the suite's options]" stands for the suite's form.
            named, text = forms["ab"]
            self.assertIn("the suite's options", text)
            self.assertEqual(sorted(taken["ab"] - named - forms["suite"][0]), [])
            self.assertEqual(sorted(named - taken["ab"]), [])
        with self.subTest(form="history"):
            history_parser = modules["history"].build_parser()
            subcommands = [name for action in history_parser._actions
                           if isinstance(action, argparse._SubParsersAction) for name in action.choices]
            named = re.search(r"^([a-z|]+)", forms["history"][1].strip()).group(1).split("|")
            self.assertEqual(sorted(named), sorted(subcommands))

    def test_the_package_tables_are_the_package_lists(self):
        with open(os.path.join(ROOT, "docs", "installing.md")) as file:
            tables = documented_packages(file.read())
        self.assertEqual(sorted(tables), ["packages-test.txt", "packages.txt"])
        for name, documented_list in tables.items():
            with self.subTest(list=name):
                listed = package_list(name)
                self.assertEqual(sorted(set(listed) - set(documented_list)), [],
                                 "docs/installing.md leaves out these packages of scripts/%s" % name)
                self.assertEqual(sorted(set(documented_list) - set(listed)), [],
                                 "docs/installing.md names these packages, which scripts/%s lacks" % name)

    def test_the_schema_versions_in_the_docs_are_the_code_s(self):
        from apiduel import ab, ramp, summary
        with open(os.path.join(ROOT, "src", "framework", "ResultFiles.h")) as file:
            run_version = int(re.search(r"schemaVersion = (\d+);", file.read()).group(1))
        written = {"suite summary": summary.SCHEMA_VERSION, "ramp summary": ramp.SCHEMA_VERSION,
                   "ab summary": ab.SCHEMA_VERSION, "run": run_version}
        found = []
        for path in [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md"))):
            with open(path) as file:
                for kind, version in schema_versions_in(file.read()):
                    found.append((os.path.relpath(path, ROOT), kind, version, written[kind]))
        self.assertIn("suite summary", [kind for _, kind, _, _ in found])
        self.assertIn("run", [kind for _, kind, _, _ in found])
        self.assertEqual([f for f in found if f[2] != f[3]], [], "(document, kind, given, written)")

    def test_architecture_lists_every_module_of_the_scripts(self):
        with open(os.path.join(ROOT, "docs", "architecture.md")) as file:
            listed = architecture_modules(file.read())
        modules = sorted(name[:-3] for name in os.listdir(os.path.join(SCRIPTS, "apiduel"))
                         if name.endswith(".py") and name != "__init__.py")
        self.assertEqual(sorted(set(modules) - set(listed)), [], "docs/architecture.md leaves out these modules")
        self.assertEqual(sorted(set(listed) - set(modules)), [], "docs/architecture.md lists modules that are gone")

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
        self.assertEqual(documented_packages("<!-- packages of: a.txt -->\n| What | Packages |\n|---|---|\n"
                                             "| the build, `not-this` | `g++`, `libglfw3-dev` |\n\n| x | `no` |\n"),
                         {"a.txt": ["g++", "libglfw3-dev"]})
        self.assertEqual(schema_versions_in("- `summary.json` (`schema_version` 3, `kind` `suite summary`, its\n"
                                            "**JSON** (`-json`), `schema_version` 2 (since"),
                         [("suite summary", 3), ("run", 2)])
        self.assertEqual(architecture_modules("x\n%s\n- `a`: one\n- `b`, `c`: two\n\n- `d`: not listed\n"
                                              % MODULES_MARKER), ["a", "b", "c"])


if __name__ == "__main__":
    unittest.main()
