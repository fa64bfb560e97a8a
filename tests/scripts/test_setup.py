"""scripts/setup.sh: which packages of a package list (comments, blank
lines, spaces and all) are missing, with a stand-in dpkg-query on PATH; what
./run.sh and ./test.sh install and how they configure the build they share,
with stand-ins for apt-get, dpkg-query, cmake and ctest; the note of a
private X server; the libraries the sanitizer stage keeps loaded."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SETUP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "setup.sh")

# As dpkg-query -W -f='${Package}\t${Status}\n' PACKAGE...: a line for each
# package in $INSTALLED (installed) or in $REMOVED (known, not installed),
# nothing but a message for any other, and status 1 when there was one.
FAKE_DPKG_QUERY = """#!/bin/bash
shift 2
status=0
for package in "$@"; do
    if [[ " $INSTALLED " == *" $package "* ]]; then
        printf '%s\\tinstall ok installed\\n' "$package"
    elif [[ " $REMOVED " == *" $package "* ]]; then
        printf '%s\\tdeinstall ok config-files\\n' "$package"
    else
        echo "dpkg-query: no packages found matching $package" >&2
        status=1
    fi
done
exit $status
"""

PACKAGES = """# Build
g++
cmake   # trailing words are a comment too

  ninja-build
# xvfb is commented out
libgtest-dev
"""


class MissingPackages(unittest.TestCase):
    def test_only_the_packages_not_installed_are_missing(self):
        with tempfile.TemporaryDirectory() as directory:
            os.makedirs(os.path.join(directory, "bin"))
            os.makedirs(os.path.join(directory, "root", "scripts"))
            fake = os.path.join(directory, "bin", "dpkg-query")
            with open(fake, "w") as file:
                file.write(FAKE_DPKG_QUERY)
            os.chmod(fake, 0o755)
            with open(os.path.join(directory, "root", "scripts", "packages.txt"), "w") as file:
                file.write(PACKAGES)
            for installed, removed, missing in [("g++ cmake ninja-build libgtest-dev", "", ""),
                                                ("cmake", "", "g++ ninja-build libgtest-dev"),
                                                ("cmake", "g++ libgtest-dev", "g++ ninja-build libgtest-dev"),
                                                ("", "", "g++ cmake ninja-build libgtest-dev")]:
                with self.subTest(installed=installed, removed=removed):
                    result = subprocess.run(
                        ["/bin/bash", "-c", 'source "$1"; APIDUEL_ROOT=$2; apiduel_missing_packages', "bash", SETUP,
                         os.path.join(directory, "root")],
                        env=dict(os.environ, PATH=os.path.join(directory, "bin") + ":" + os.environ["PATH"],
                                 INSTALLED=installed, REMOVED=removed), capture_output=True, text=True)
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (0, missing + "\n", ""))


class SoftwareDisplayNote(unittest.TestCase):
    """Without DISPLAY, a machine with a GPU is told that Xvfb means software OpenGL."""

    def note(self, render_nodes):
        with tempfile.TemporaryDirectory() as dri:
            for node in render_nodes:
                open(os.path.join(dri, node), "w").close()
            done = subprocess.run(["bash", "-c", 'source "$0"; apiduel_software_display_note "$1"', SETUP, dri],
                                  capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stdout), (0, ""))
        return done.stderr

    def test_only_a_machine_with_a_render_node_is_told(self):
        self.assertEqual(self.note([]), "")
        self.assertEqual(self.note(["card0"]), "", "a display without a render node is no GPU to measure")
        note = self.note(["card0", "renderD128"])
        self.assertTrue(note.startswith("apiduel: no DISPLAY, so the runs go to a private Xvfb server, where OpenGL "
                                        "renders in software (llvmpipe)"), note)
        self.assertIn("To measure the GPU, run from a terminal of the desktop session", note)


INSTRUMENTED = os.path.join(os.path.dirname(SETUP), "instrumented.sh")


class KeptLoaded(unittest.TestCase):
    def test_the_sanitizer_stage_keeps_loaded_the_libraries_the_drivers_load(self):
        # The Vulkan loader opens a layer named without a path through the
        # dynamic linker's cache; the sanitizer stage must keep that very file
        # loaded, not another package's copy under /usr/lib (Chromium ships a
        # newer validation layer, which then printed its own warnings).
        done = subprocess.run(["bash", "-c", 'source "$0"; source "$1"; apiduel_driver_libraries', SETUP,
                               INSTRUMENTED], capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        libraries = done.stdout.strip().split(":")
        cache = subprocess.run(["/sbin/ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
        layer = [path for path in libraries if os.path.basename(path) == "libVkLayer_khronos_validation.so"]
        self.assertEqual(len(layer), 1, libraries)
        cached = [line.split(" => ")[-1] for line in cache.splitlines()
                  if line.strip().startswith("libVkLayer_khronos_validation.so ")]
        self.assertIn(layer[0], cached)
        for path in libraries:
            self.assertTrue(os.path.isfile(path), path)
        # Mesa's EGL, which libglvnd opens for an EGL context and closes at exit.
        self.assertIn("libEGL_mesa.so.0", [os.path.basename(path) for path in libraries])


ROOT = os.path.normpath(os.path.join(os.path.dirname(SETUP), ".."))

# Stand-ins that log what they are asked to $LOG: dpkg-query knows no
# package, apt-get installs nothing, cmake makes a build directory whose
# cache holds the BUILD_TESTING it was given and whose program prints its
# arguments, ctest runs nothing.
STAND_INS = {
    "dpkg-query": "#!/bin/bash\nexit 1\n",
    "sudo": '#!/bin/bash\nexec "$@"\n',
    "apt-get": '#!/bin/bash\necho "apt-get $*" >>"$LOG"\n',
    "ctest": '#!/bin/bash\necho "ctest $*" >>"$LOG"\n',
    "cmake": r"""#!/bin/bash
echo "cmake $*" >>"$LOG"
if [ "$1" = --build ]; then
    printf '#!/bin/bash\necho "apiduel $*"\n' >"$2/apiduel"
    chmod +x "$2/apiduel"
    echo "ninja: no work to do."
    exit 0
fi
build= testing=
while [ $# -gt 0 ]; do
    case "$1" in
    -B) build=$2; shift ;;
    -DBUILD_TESTING=*) testing=${1#-DBUILD_TESTING=} ;;
    esac
    shift
done
mkdir -p "$build"
touch "$build/build.ninja"
[ -n "$testing" ] && echo "BUILD_TESTING:BOOL=$testing" >"$build/CMakeCache.txt"
exit 0
""",
}

# What a benchmark machine must not get from ./run.sh: a server, a browser,
# a compositor, a sanitizer toolchain, the tests' libraries and tools.
TEST_ONLY = ["postgresql", "chromium", "chromium-driver", "python3-selenium", "weston", "clang", "llvm",
             "libclang-rt-14-dev", "linux-perf", "libgtest-dev", "libgmock-dev", "libbenchmark-dev", "clang-format",
             "vulkan-validationlayers", "libpng-dev"]
# What running needs, the lab's history store included.
RUN_NEEDS = ["g++", "cmake", "ninja-build", "libglfw3-dev", "libvulkan-dev", "mesa-vulkan-drivers", "libgl1-mesa-dri",
             "xvfb", "xauth", "python3-numpy", "python3-scipy", "python3-matplotlib", "python3-jsonschema",
             "python3-plotly", "python3-sqlalchemy", "python3-psycopg2"]


def package_list(name):
    with open(os.path.join(ROOT, "scripts", name)) as file:
        return [line.split("#")[0].strip() for line in file if line.split("#")[0].strip()]


class EachCommandInstallsItsOwnList(unittest.TestCase):
    """./run.sh and ./test.sh of a copy of the scripts, with stand-ins that
    report nothing installed: what each asks apt-get to install, and how it
    configures build/, which both share."""

    def setUp(self):
        self.directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.directory)
        self.root = os.path.join(self.directory, "root")
        os.makedirs(os.path.join(self.root, "scripts"))
        for name in ("run.sh", "test.sh"):
            shutil.copy2(os.path.join(ROOT, name), self.root)
        for name in ("setup.sh", "instrumented.sh", "packages.txt", "packages-test.txt"):
            shutil.copy2(os.path.join(ROOT, "scripts", name), os.path.join(self.root, "scripts"))
        bin_directory = os.path.join(self.directory, "bin")
        os.makedirs(bin_directory)
        for name, text in STAND_INS.items():
            with open(os.path.join(bin_directory, name), "w") as file:
                file.write(text)
            os.chmod(os.path.join(bin_directory, name), 0o755)
        self.log = os.path.join(self.directory, "log")
        self.env = dict(os.environ, PATH=bin_directory + ":" + os.environ["PATH"], LOG=self.log, DISPLAY=":99")
        self.env.pop("APIDUEL_TESTS", None)

    def run_command(self, *arguments):
        """The command's output, and the lines it logged: (installed, configured, other)."""
        open(self.log, "w").close()
        done = subprocess.run(list(arguments), cwd=self.root, env=self.env, capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.log) as file:
            logged = file.read().splitlines()
        installs = [line.split()[5:] for line in logged if line.startswith("apt-get install")]
        self.assertEqual(len(installs), 1, logged)
        self.assertEqual([line for line in logged if line.startswith("apt-get") and
                          not line.startswith(("apt-get update", "apt-get install"))], [], "nothing downloaded")
        configured = [line for line in logged if line.startswith("cmake -S")]
        return done.stdout, installs[0], configured, logged

    def test_run_sh_installs_what_running_needs_and_test_sh_the_rest(self):
        out, installed, configured, _ = self.run_command("./run.sh", "-list")
        self.assertEqual(out, "apiduel -list\n")
        self.assertEqual(sorted(set(installed) & set(TEST_ONLY)), [], "./run.sh installs test packages")
        self.assertEqual(sorted(set(RUN_NEEDS) - set(installed)), [], "./run.sh leaves out what running needs")
        self.assertEqual(len(configured), 1)
        self.assertIn("-DBUILD_TESTING=OFF", configured[0].split())

        # ./test.sh installs the rest and makes the shared build a test build.
        _, installed, configured, logged = self.run_command("./test.sh")
        self.assertEqual(sorted(set(TEST_ONLY + RUN_NEEDS) - set(installed)), [])
        self.assertEqual(len(configured), 1, logged)
        self.assertIn("-DBUILD_TESTING=ON", configured[0].split())
        self.assertTrue(any(line.startswith("ctest ") for line in logged), logged)

        # ./run.sh after it keeps the tests: the build is not configured again.
        _, _, configured, _ = self.run_command("./run.sh", "-list")
        self.assertEqual(configured, [])
        # Nor is a test build by ./test.sh.
        _, _, configured, _ = self.run_command("./test.sh")
        self.assertEqual(configured, [])

    def test_the_lists_hold_each_package_once(self):
        run, test = package_list("packages.txt"), package_list("packages-test.txt")
        self.assertEqual(sorted(p for p in set(run + test) if (run + test).count(p) > 1), [])
        self.assertEqual(sorted(set(TEST_ONLY) - set(test)), [])


class DefaultConfigure(unittest.TestCase):
    def test_the_default_build_needs_no_test_package_and_no_download(self):
        # The manual build of the README, off Debian too: without
        # -DBUILD_TESTING=ON no test, no benchmark and no Wayland GLFW.
        with tempfile.TemporaryDirectory() as build:
            done = subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            with open(os.path.join(build, "build.ninja")) as file:
                ninja = file.read()
            with open(os.path.join(build, "CMakeCache.txt")) as file:
                cache = file.read()
        self.assertIn("build apiduel:", ninja)
        for target in ("apiduel_unit_tests", "apiduel_e2e_tests", "apiduel_bench", "wayland-glfw"):
            self.assertNotIn(target, ninja)
        self.assertIsNone(re.search(r"^(GTest_DIR|benchmark_DIR|PNG_LIBRARY_RELEASE):\w+=/", cache, re.M),
                          "looked for a test package")


if __name__ == "__main__":
    unittest.main()
