#!/usr/bin/env bash
# Soak test: runs every combination for MINUTES each, one after the other,
# and reports per run its resident memory at the start (after the warm-up
# second), after the first minute and at the end, and the average frame time
# of its first and of its last minute. The memory must not grow after the
# first minute, in which the drivers still compile and allocate.
#
#   scripts/soak.sh MINUTES
#
# The combinations are those of `apiduel -list`. Each run is
# `apiduel ARGS -benchmark -time SECONDS -frametimes CSV` (SECONDS =
# MINUTES * 60, after the one-second warm-up). While it runs, the script
# samples twice a second the program's VmRSS (/proc/PID/status). The first
# and last minute's average frame time are the mean frametime_ms of the
# run's own measured frames (CSV) that ended in the first and in the last 60
# seconds of the measured run; the number of frames is in parentheses. The
# mean frame time of the whole measured run (its JSON's measured.mean_ms) is
# reported beside them. With a one-minute run, first and last minute are the
# same minute.
#
# It uses the display in $DISPLAY, or a private Xvfb when there is none (the
# display helper of setup.sh), and whatever drivers the machine has. Logs,
# samples and each run's CSV and JSON go to results/soak-*/.
# Not part of CI.
set -euo pipefail

usage() {
    echo "Usage: $0 MINUTES   (a whole number of minutes per run, at least 1)" >&2
    exit 2
}
[ $# -eq 1 ] || usage
[[ "$1" =~ ^[1-9][0-9]*$ ]] || usage
minutes=$1
seconds=$((minutes * 60))

source "$(dirname "$0")/setup.sh"
# perf and xwininfo are in the test list.
apiduel_install_packages "$APIDUEL_RUN_PACKAGES" "$APIDUEL_TEST_PACKAGES"
apiduel_build apiduel

# Every combination that exists: the program's own table, as its arguments ("-t 1 -api gl -m").
mapfile -t COMBINATIONS < <(apiduel_combinations)

results="$APIDUEL_ROOT/results/soak-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$results"

# Mean frame time (ms) of the measured frames of CSV that ended at
# measured-run seconds [from, to), with their count; the measured run starts
# at the first frame with warmup 0.
minute_mean() {
    awk -F, -v from="$1" -v to="$2" 'NR > 1 && $6 == 0 {
            if (start == "") start = $2 - $3 / 1000
            t = $2 - start
            if (t >= from && t < to) { sum += $3; n++ }
        }
        END { if (n) printf "%.3f (%d)", sum / n, n; else printf "-" }' "$3"
}

# The mean frame time of the whole measured run, from the run's JSON.
run_mean() {
    /usr/bin/python3 -c 'import json, sys
try:
    value = json.load(open(sys.argv[1]))["measured"]["mean_ms"]
except (OSError, ValueError, KeyError, TypeError):
    value = None
print("-" if value is None else "%.3f" % value)' "$1"
}

soak() {
    printf '%-18s %5s %12s %12s %12s %20s %20s %14s\n' "combination" "exit" "RSS start" "RSS 1st min" "RSS end" \
        "1st min ms (frames)" "last min ms (frames)" "run mean ms" | tee "$results/summary.txt"

    local status=0 combination name csv pid start rss_start rss_first rss_last now rss exit_status first last average
    for combination in "${COMBINATIONS[@]}"; do
        name=$(echo "$combination" | tr -d ' -')
        csv="$results/$name.csv"
        (cd "$APIDUEL_BUILD" && exec ./apiduel $combination -benchmark -time "$seconds" -frametimes "$csv" \
            -json "$results/$name.json") >"$results/$name.out" 2>"$results/$name.err" &
        pid=$!
        start=$(date +%s.%N)
        rss_start=""
        rss_first=""
        rss_last=""
        while kill -0 "$pid" 2>/dev/null; do
            now=$(date +%s.%N)
            rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
            [ -n "$rss" ] && rss_last=$rss
            if [ -z "$rss_start" ] && [ -n "$rss" ] && awk -v a="$now" -v b="$start" 'BEGIN { exit !(a - b >= 2) }'; then
                rss_start=$rss
            fi
            if [ -z "$rss_first" ] && [ -n "$rss" ] && awk -v a="$now" -v b="$start" 'BEGIN { exit !(a - b >= 60) }'; then
                rss_first=$rss
            fi
            sleep 0.5
        done
        set +e
        wait "$pid"
        exit_status=$?
        set -e
        [ -z "$rss_start" ] && rss_start=$rss_last # the run ended within its first seconds
        [ -z "$rss_first" ] && rss_first=$rss_last # the run ended within its first minute
        first=$(minute_mean 0 60 "$csv")
        last=$(minute_mean "$((seconds - 60))" "$((seconds + 3600))" "$csv")
        average=$(run_mean "$results/$name.json")
        printf '%-18s %5s %9s kB %9s kB %9s kB %20s %20s %14s\n' "$combination" "$exit_status" "${rss_start:--}" "${rss_first:--}" \
            "${rss_last:--}" "$first" "$last" "${average:--}" | tee -a "$results/summary.txt"
        if [ "$exit_status" -ne 0 ] || [ -s "$results/$name.err" ]; then
            echo "  run failed or wrote to standard error: $results/$name.err" | tee -a "$results/summary.txt"
            status=1
        fi
    done
    echo "Samples and the program's output: $results" >&2
    return $status
}

apiduel_with_display soak
