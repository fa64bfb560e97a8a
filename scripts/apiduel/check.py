"""Checks result files against their schemas (schemas/*.schema.json).

    check-results.py FILE [FILE...]

summary.json is checked as a suite's summary (the comparison suite's or the
ramp suite's), every other file as a run's JSON (apiduel -json). Prints one
line on standard error for each file that is missing, no JSON or breaks its
schema, naming the file, the field (a JSON pointer) and what is wrong; the
exit status is then 1, else 0 and nothing is printed.
"""
import argparse
import sys

from apiduel import results
from apiduel import schemas


def build_parser():
    """The command line's options, for main and the usage document's check."""
    parser = argparse.ArgumentParser(prog="check-results.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="+", metavar="FILE")
    return parser


def main(arguments=None):
    parser = build_parser()
    options = parser.parse_args(arguments)
    status = 0
    for path in options.files:
        try:
            results.read_json(path, schemas.kind_of(path))
        except results.ResultsError as error:
            print("check-results.py: %s" % error, file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
