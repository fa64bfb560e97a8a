#!/usr/bin/env bash
# Soak test: runs every combination for MINUTES each, one after the other,
# and reports per run its resident memory after the first minute and at the
# end, and the average frame time of its first and of its last minute.
#
#   scripts/soak.sh MINUTES
#
# Each run is `apiduel ARGS -benchmark -time SECONDS` (SECONDS = MINUTES * 60,
# after the one-second warm-up). While it runs, the script samples twice a
# second the program's VmRSS (/proc/PID/status) and its window title. The
# title shows, once a second, the program's own average frame time over the
# last interval (its frames divided into its time); a minute's figure is the
# mean of the title values shown in that minute. The benchmark's own "Average
# frame time" over the whole measured run is reported beside them. With a
# one-minute run, first and last minute are the same minute.
#
# It uses the display in $DISPLAY, or a private Xvfb when there is none, and
# whatever drivers the machine has. Logs and samples go to results/soak-*/.
# Not part of CI.
set -euo pipefail

# Every combination that exists, one per line.
COMBINATIONS=(
    "-t 1 -api gl"
    "-t 1 -api gl -m"
    "-t 2 -api gl"
    "-t 3 -api gl"
    "-t 1 -api vk"
    "-t 1 -api vk -m"
)

usage() {
    echo "Usage: $0 MINUTES   (a whole number of minutes per run, at least 1)" >&2
    exit 2
}
[ $# -eq 1 ] || usage
[[ "$1" =~ ^[1-9][0-9]*$ ]] || usage
minutes=$1
seconds=$((minutes * 60))

source "$(dirname "$0")/setup.sh"
apiduel_install_packages
apiduel_build apiduel

results="$APIDUEL_ROOT/results/soak-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$results"

xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    return 0
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display and writes its number into the file when ready.
    exec {ready}>"$results/xvfb.display"
    Xvfb -displayfd "$ready" -screen 0 1024x768x24 -nolisten tcp >"$results/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec {ready}>&-
    for _ in $(seq 300); do
        grep -q '^[0-9]*$' "$results/xvfb.display" 2>/dev/null && [ "$(wc -l <"$results/xvfb.display")" -ge 1 ] && break
        sleep 0.1
    done
    number=$(head -n 1 "$results/xvfb.display")
    [ -n "$number" ] || { echo "soak: Xvfb did not start (see $results/xvfb.log)" >&2; exit 1; }
    export DISPLAY=":$number"
fi

# The frame time in milliseconds shown in the program's window title, or nothing.
title_frame_time() {
    xwininfo -root -tree 2>/dev/null |
        sed -n 's/.*"\[\(GL\|VK\)\] [^"]* | \([0-9.]*\)ms | FPS: [0-9]*".*/\2/p' | head -n 1
}

# mean of column 2 of the samples file for sample times in [from, to)
mean_between() {
    awk -v from="$1" -v to="$2" '$1 >= from && $1 < to && $2 != "" { sum += $2; n++ }
        END { if (n) printf "%.3f (%d)", sum / n, n; else printf "-" }' "$3"
}

printf '%-18s %5s %12s %12s %20s %20s %14s\n' "combination" "exit" "RSS 1st min" "RSS end" \
    "1st min ms (values)" "last min ms (values)" "run avg ms" | tee "$results/summary.txt"

status=0
for combination in "${COMBINATIONS[@]}"; do
    name=$(echo "$combination" | tr -d ' -')
    samples="$results/$name.samples" # elapsed seconds, title frame time, VmRSS kB
    : >"$samples"
    (cd "$APIDUEL_BUILD" && exec ./apiduel $combination -benchmark -time "$seconds") \
        >"$results/$name.out" 2>"$results/$name.err" &
    pid=$!
    start=$(date +%s.%N)
    last_title=""
    rss_first=""
    rss_last=""
    while kill -0 "$pid" 2>/dev/null; do
        now=$(date +%s.%N)
        elapsed=$(awk -v a="$now" -v b="$start" 'BEGIN { printf "%.1f", a - b }')
        rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
        [ -n "$rss" ] && rss_last=$rss
        if [ -z "$rss_first" ] && [ -n "$rss" ] && awk -v e="$elapsed" 'BEGIN { exit !(e >= 60) }'; then
            rss_first=$rss
        fi
        title=$(title_frame_time)
        # One value per title update.
        if [ -n "$title" ] && [ "$title" != "$last_title" ]; then
            echo "$elapsed $title ${rss:-}" >>"$samples"
            last_title=$title
        fi
        sleep 0.5
    done
    set +e
    wait "$pid"
    exit_status=$?
    set -e
    end=$(awk 'END { print $1 + 0 }' "$samples")
    [ -z "$rss_first" ] && rss_first=$rss_last # the run ended within its first minute
    first=$(mean_between 0 60 "$samples")
    last=$(mean_between "$(awk -v e="$end" 'BEGIN { print e - 60 }')" "$((seconds + 3600))" "$samples")
    average=$(sed -n 's/^  Average frame time: \([0-9.]*\)ms$/\1/p' "$results/$name.out")
    printf '%-18s %5s %9s kB %9s kB %20s %20s %14s\n' "$combination" "$exit_status" "${rss_first:--}" \
        "${rss_last:--}" "$first" "$last" "${average:--}" | tee -a "$results/summary.txt"
    if [ "$exit_status" -ne 0 ] || [ -s "$results/$name.err" ]; then
        echo "  run failed or wrote to standard error: $results/$name.err" | tee -a "$results/summary.txt"
        status=1
    fi
done
echo "Samples and the program's output: $results" >&2
exit $status
