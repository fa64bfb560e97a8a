#!/usr/bin/env bash
# scripts/overhead.sh [SECONDS] [--vulkan]
#
# How much of a benchmark run is apiduel's own CPU work rather than the API's.
# Runs every OpenGL combination of `apiduel -list` for SECONDS (5) on Mesa's
# no-op OpenGL driver (GALLIUM_NOOP=1: every call is accepted and nothing is
# drawn, the stand-in for an infinitely fast GPU) under `perf record`, and
# prints per combination the mean frame time, the main thread's API time per
# draw call, and the share of the process's CPU samples that apiduel's own
# code takes (with the exception handling, allocation and page faults it
# causes), over the whole process and within the frame loop.
# With --vulkan the Vulkan combinations run too, on a Vulkan that draws
# nothing: the machine's Vulkan driver under our layer VK_LAYER_APIDUEL_nodraw
# (tests/nodraw), which answers the recording commands (draws, binds, push
# constants, dynamic state) itself and passes everything else on, so that a
# frame's render passes, clears, submission and presentation still happen.
# For them the share within recording counts too.
# The runs' output and the table stay in results/overhead-<date>_<time>/; the
# perf files, hundreds of megabytes, go when the script ends.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

seconds=5
vulkan=false
for argument in "$@"; do
    case "$argument" in
    --vulkan) vulkan=true ;;
    *[!0-9.]* | "") echo "usage: scripts/overhead.sh [SECONDS] [--vulkan]" >&2; exit 2 ;;
    *) seconds=$argument ;;
    esac
done

# perf and xwininfo are in the test list; the no-draw Vulkan layer is built
# with the tests.
apiduel_install_packages "$APIDUEL_RUN_PACKAGES" "$APIDUEL_TEST_PACKAGES"
APIDUEL_TESTS=ON apiduel_build apiduel apiduel_nodraw_layer

if [ "$(id -u)" -ne 0 ] && [ "$(cat /proc/sys/kernel/perf_event_paranoid)" -gt 2 ]; then
    echo "perf may not record here: kernel.perf_event_paranoid is above 2 (sudo sysctl kernel.perf_event_paranoid=2, or run as root)" >&2
    exit 1
fi
# Without root only user space can be sampled; the kernel's share then goes unseen.
event=cpu-clock
[ "$(id -u)" -ne 0 ] && event=cpu-clock:u

outdir="$APIDUEL_ROOT/results/overhead-$(date +%Y-%m-%d_%H-%M-%S)"
mkdir -p "$outdir"
perfdir=$(mktemp -d)
trap 'rm -rf "$perfdir"' EXIT

overhead_run_all() {
    local number api multithreaded name status
    printf 'Run\tdriver\tframe time, ms\tAPI per draw, us\tsamples\town, %% of process\town, %% of frame loop\town, %% of recording (samples)\tbusiest own functions\n'
    # Each combination's arguments: -t NUMBER -api API [-m]
    while read -r _ number _ api multithreaded; do
        [ "$api" = vk ] && [ "$vulkan" = false ] && continue
        name="t$number-$api${multithreaded:+-m}"
        # Both stand-ins for an infinitely fast GPU are switched on from the
        # environment alone.
        local driver=(env VK_ADD_LAYER_PATH="$APIDUEL_BUILD/tests/nodraw-layer" VK_INSTANCE_LAYERS=VK_LAYER_APIDUEL_nodraw)
        local sampling=(-F 999 --call-graph dwarf,16384)
        [ "$api" = gl ] && driver=(env GALLIUM_NOOP=1)
        status=0
        (cd "$APIDUEL_BUILD" &&
            "${driver[@]}" perf record -q -e "$event" "${sampling[@]}" -o "$perfdir/$name.perf" -- \
                ./apiduel -t "$number" -api "$api" $multithreaded -benchmark -time "$seconds" -seed 1 \
                -json "$outdir/$name.json" >"$outdir/$name.out" 2>"$outdir/$name.err") || status=$?
        if [ "$status" -ne 0 ]; then
            printf '%s\tFAILED: exit status %d (%s)\n' "$name" "$status" "$outdir/$name.err"
            continue
        fi
        /usr/bin/python3 "$APIDUEL_ROOT/scripts/overhead.py" --row "$name" "$perfdir/$name.perf" "$outdir/$name.json"
        rm -f "$perfdir/$name.perf"
    done < <(apiduel_combinations)
}

apiduel_with_display overhead_run_all | tee "$outdir/overhead.tsv"
echo "Files: $outdir" >&2
