"""scripts/setup.sh's package check, with a stand-in dpkg-query on PATH:
which packages of a package list (comments, blank lines, spaces and all)
are missing."""
import os
import subprocess
import tempfile
import unittest

SETUP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "setup.sh")

# Says "install ok installed" for the packages in $INSTALLED, and fails as
# dpkg-query does for any other.
FAKE_DPKG_QUERY = """#!/bin/sh
package=$3
for installed in $INSTALLED; do
    [ "$installed" = "$package" ] && { printf 'install ok installed'; exit 0; }
done
echo "dpkg-query: no packages found matching $package" >&2
exit 1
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
            for installed, missing in [("g++ cmake ninja-build libgtest-dev", ""),
                                       ("cmake", "g++ ninja-build libgtest-dev"),
                                       ("", "g++ cmake ninja-build libgtest-dev")]:
                with self.subTest(installed=installed):
                    result = subprocess.run(
                        ["/bin/bash", "-c", 'source "$1"; APIDUEL_ROOT=$2; apiduel_missing_packages', "bash", SETUP,
                         os.path.join(directory, "root")],
                        env=dict(os.environ, PATH=os.path.join(directory, "bin") + ":" + os.environ["PATH"],
                                 INSTALLED=installed), capture_output=True, text=True)
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (0, missing + "\n", ""))


if __name__ == "__main__":
    unittest.main()
