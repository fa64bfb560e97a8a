#!/usr/bin/env bash
# Builds apiduel (installing what is missing), then
#   ./run.sh [-repeat N] [-budget MINUTES] [-time SECONDS] [-min-frames N]
#            [-frames N] [-seed N] [-only IDS] [-watchdog SECONDS]
#            [-size WxH | -fullscreen] [-present MODE] [-device N|NAME]
#            [-history URL | -no-history] [-machine NAME] [--results DIR]
#                                        runs the comparison suite: every test,
#                                        both APIs, interleaved rounds (3, then
#                                        more until firm within the budget; N
#                                        with -repeat alone), then summary.md,
#                                        summary.json and summary.png
#   ./run.sh ramp [-repeat N] [-ramp-fps F] [-seed N] [-only IDS] [-watchdog SECONDS]
#            [-size WxH | -fullscreen] [-present MODE] [-device N|NAME]
#            [-history URL | -no-history] [-machine NAME] [--results DIR]
#                                        the draw-call ramp of the combinations that
#                                        -list marks -ramp, N interleaved rounds, then
#                                        summary.md, summary.json and summary.png
#   ./run.sh ab [-a-env NAME=VALUE]... [-b-env NAME=VALUE]... [-a-build DIR] [-b-build DIR]
#            [-a-name NAME] [-b-name NAME] [--fail-above PCT] [the suite's options]
#                                        two variants (drivers, builds) of the same
#                                        combinations interleaved in one sitting,
#                                        then each change B / A with its interval
#   ./run.sh -t T -api API [...]         runs one test, as the program does, in build/
#                                        (where its -json and -frametimes files land)
#   ./run.sh -list | -list-devices       the tests, or the devices, as the program lists them
#   ./run.sh compare DIR_A DIR_B [--fail-above PCT] [--chart FILE]
#            [-history URL | -no-history] [-machine NAME]
#                                        compares two results directories (no build):
#                                        each combination and their overall change,
#                                        the smallest change the runs and the machine's
#                                        movement between the sittings let them see,
#                                        the machine's drift; chart
#                                        DIR_B/compare-<A's name>.png. With
#                                        --fail-above: 1 slower by more than PCT,
#                                        0 every interval below +PCT, 3 cannot tell
#                                        (2: usage, not results, a damaged file, or
#                                        two folders of different kinds; 5: the chart
#                                        not written)
#   ./run.sh history list|show|check|import|export|page [...]
#                                        the history of every suite, ramp and A/B
#                                        sitting (results/history.sqlite, or
#                                        -history URL): machines and series, a
#                                        series' points and chart, its change
#                                        points (--fail-on-change), older folders
#                                        imported, points as CSV, the whole history
#                                        as one HTML page (no build); the
#                                        suite, ramp and ab record into it unless
#                                        -no-history (-machine NAME names the machine)
# The exit status is the suite's, the ramp's, the program's or the comparison's.
# The suite, the ramp and ab: 0 done, 1 slower beyond PCT (--fail-above), 2
# usage, 3 cannot tell (--fail-above), 4 a run failed or was lost, 5 a chart,
# report or history record not written, 128+N stopped by signal N; the first
# of 128+N, 2, 4, 1, 3, 5, 0 wins (docs/exit-statuses.md).
# Every option of each form: docs/usage.md (a script's own: ./run.sh [SUBCOMMAND] -h).
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
apiduel_install_packages
if [ "${1:-}" = "compare" ]; then
    shift
    exec /usr/bin/python3 "$APIDUEL_ROOT/scripts/compare.py" "$@"
fi
if [ "${1:-}" = "history" ]; then
    shift
    exec /usr/bin/python3 "$APIDUEL_ROOT/scripts/history.py" "$@"
fi
apiduel_build apiduel
if [ "${1:-}" = "ab" ]; then
    shift
    apiduel_with_display /usr/bin/python3 "$APIDUEL_ROOT/scripts/ab.py" --build "$APIDUEL_BUILD" "$@"
    exit
fi
if [ "${1:-}" = "ramp" ]; then
    shift
    apiduel_with_display /usr/bin/python3 "$APIDUEL_ROOT/scripts/ramp.py" --build "$APIDUEL_BUILD" "$@"
    exit
fi
for argument in "$@"; do
    if [ "$argument" = "-t" ] || [ "$argument" = "-list" ] || [ "$argument" = "-list-devices" ]; then
        cd "$APIDUEL_BUILD"
        apiduel_with_display ./apiduel "$@"
        exit
    fi
done
# Debian's own Python, which has the matplotlib of the package list.
apiduel_with_display /usr/bin/python3 "$APIDUEL_ROOT/scripts/suite.py" --build "$APIDUEL_BUILD" "$@"
