#!/usr/bin/env bash
# Builds apiduel (installing what is missing), then
#   ./run.sh [-time SECONDS] [-seed N]   runs the comparison suite: every test,
#                                        both APIs, then summary.md and summary.png
#   ./run.sh -t T -api API [...]         runs one test, as the program does
# The exit status is the suite's or the program's.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
apiduel_install_packages
apiduel_build apiduel
for argument in "$@"; do
    if [ "$argument" = "-t" ] || [ "$argument" = "-list" ]; then
        cd "$APIDUEL_BUILD"
        apiduel_with_display ./apiduel "$@"
        exit
    fi
done
# Debian's own Python, which has the matplotlib of the package list.
apiduel_with_display /usr/bin/python3 "$APIDUEL_ROOT/scripts/suite.py" --build "$APIDUEL_BUILD" "$@"
