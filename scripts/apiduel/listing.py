"""The combinations of the benchmark as `apiduel -list` prints them: the one
reader of that table, for the suites and (through this module as a command)
for the shell scripts.

    python3 -m apiduel.listing BINARY   prints each combination's arguments, "-t 1 -api gl -m"
"""
import dataclasses
import re
import subprocess
import sys

# "-t 1 -api gl -m   balls           [GL] MultithreadedBallsSceneTest  -ramp"
LIST_LINE = re.compile(r"^-t (\d+) -api (gl|vk)( -m)?\s{2,}(\S.*?)\s{2,}(\[(?:GL|VK)\] \S+)(\s{2,}-ramp)?$")


@dataclasses.dataclass(frozen=True)
class Combination:
    """A test with an API, single- or multithreaded: what one run runs."""
    number: int
    api: str
    multithreaded: bool
    scene: str = ""
    title: str = ""
    ramp: bool = False  # -ramp can run it (the draw-call ramp)

    @property
    def id(self):
        """As the result files are named: t1-gl-m."""
        return "t%d-%s%s" % (self.number, self.api, "-m" if self.multithreaded else "")

    @property
    def command_line(self):
        """Its arguments as one text: -t 1 -api gl -m."""
        return "-t %d -api %s%s" % (self.number, self.api, " -m" if self.multithreaded else "")

    @property
    def arguments(self):
        return self.command_line.split()


def parse(listing):
    """The combinations of `apiduel -list`'s output, in its order;
    ValueError naming a line that is not one."""
    combinations = []
    for line in listing.splitlines():
        match = LIST_LINE.match(line)
        if not match:
            raise ValueError("unexpected line in apiduel -list: " + line)
        number, api, multithreaded, scene, title, ramp = match.groups()
        combinations.append(Combination(int(number), api, bool(multithreaded), scene, title, bool(ramp)))
    return combinations


def read(binary):
    """The combinations that the program lists: the one table of the benchmark.
    ValueError, saying what went wrong, when the program cannot be run, fails
    or lists something else."""
    try:
        listed = subprocess.run([binary, "-list"], capture_output=True, text=True)
    except OSError as error:
        raise ValueError("cannot run %s: %s" % (binary, error.strerror)) from error
    if listed.returncode != 0:
        said = listed.stderr.strip().splitlines()
        raise ValueError("%s -list ended with status %d%s" % (binary, listed.returncode,
                                                              ": " + said[-1] if said else ""))
    return parse(listed.stdout)


def read_for(binary, script):
    """read, or None after a message that starts with the script's name."""
    try:
        return read(binary)
    except ValueError as error:
        print("%s: %s" % (script, error), file=sys.stderr)
        return None


def main(arguments=None):
    arguments = sys.argv[1:] if arguments is None else arguments
    if len(arguments) != 1:
        print("usage: python3 -m apiduel.listing BINARY", file=sys.stderr)
        return 2
    combinations = read_for(arguments[0], "apiduel.listing")
    if combinations is None:
        return 1
    for combination in combinations:
        print(combination.command_line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
