"""scripts/setup.sh's package check, with a stand-in dpkg-query on PATH:
which packages of a package list (comments, blank lines, spaces and all)
are missing."""
import os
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


if __name__ == "__main__":
    unittest.main()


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
