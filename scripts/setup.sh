# Shared set-up of run.sh and test.sh; sourced, not run.
# Installs the missing Debian packages, then configures and builds.
# It prints only while something is installed or rebuilt, and only on
# standard error, so that the program's own output stays clean.

APIDUEL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
APIDUEL_BUILD="$APIDUEL_ROOT/build"

# The package lists under scripts/: what building and running needs, and
# what the tests need on top (test.sh gives both).
APIDUEL_RUN_PACKAGES=packages.txt
APIDUEL_TEST_PACKAGES=packages-test.txt

# apiduel_missing_packages [LIST...]: the packages of the lists (file names
# under scripts/; packages.txt unless given) that are not installed.
apiduel_missing_packages() {
    local packages=() package status missing=() list
    local -A installed=()
    [ $# -gt 0 ] || set -- "$APIDUEL_RUN_PACKAGES"
    for list in "$@"; do
        mapfile -t -O "${#packages[@]}" packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' \
            "$APIDUEL_ROOT/scripts/$list")
    done
    # One query for the whole list (one per package took a second at every
    # start); dpkg-query names no package it does not know.
    while IFS=$'\t' read -r package status; do
        [ "$status" = "install ok installed" ] && installed[$package]=1
    done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${packages[@]}" 2>/dev/null)
    for package in "${packages[@]}"; do
        [ -n "${installed[$package]:-}" ] || missing+=("$package")
    done
    echo "${missing[@]}"
}

# apiduel_install_packages [LIST...]: installs what is missing of the lists
# (as apiduel_missing_packages reads them).
apiduel_install_packages() {
    local missing
    missing=$(apiduel_missing_packages "$@")
    [ -z "$missing" ] && return 0
    echo "Installing: $missing" >&2
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    {
        "${sudo[@]}" apt-get update -q &&
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends $missing
    } >&2 || { echo "apiduel: installing the packages failed" >&2; return 1; }
}

# apiduel_wayland_glfw DIR: Debian's GLFW built for Wayland (package
# libglfw3-wayland) unpacked under DIR, for the end-to-end tests' Wayland
# runs, which load it with LD_LIBRARY_PATH. As a package it conflicts with
# the X11 GLFW the program builds against (same library name and
# interface), so it is not installed. Nothing to do when it is there.
apiduel_wayland_glfw() {
    local dir="$1" work log
    compgen -G "$dir/usr/lib/*/libglfw.so.3" >/dev/null && return 0
    work=$(mktemp -d)
    log="$work/download.log"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    # apt's unprivileged download user cannot write to a private directory:
    # the download runs as the calling user, which apt warns about. Without
    # package lists (a fresh container) it fetches them once.
    if ! { (cd "$work" && apt-get download -q libglfw3-wayland) >"$log" 2>&1 ||
        { "${sudo[@]}" apt-get update -q && (cd "$work" && apt-get download -q libglfw3-wayland); } >>"$log" 2>&1; } ||
        ! dpkg-deb -x "$work"/libglfw3-wayland_*.deb "$dir"; then
        cat "$log" >&2
        rm -rf "$work"
        echo "apiduel: could not get libglfw3-wayland for the Wayland tests" >&2
        return 1
    fi
    rm -rf "$work"
}

# apiduel_build [TARGET...]: configures on first use, then builds incrementally.
# With APIDUEL_TESTS=ON (test.sh) the build has the tests: a build configured
# without them (by run.sh) is configured again with them. Otherwise a new
# build is configured without them (they need packages-test.txt and the
# Wayland GLFW's download) and a build that has them keeps them.
apiduel_build() {
    local log settings=()
    log=$(mktemp)
    if [ ! -f "$APIDUEL_BUILD/build.ninja" ]; then
        settings=(-DBUILD_TESTING="${APIDUEL_TESTS:-OFF}")
    elif [ "${APIDUEL_TESTS:-}" = ON ] && ! grep -qx 'BUILD_TESTING:BOOL=ON' "$APIDUEL_BUILD/CMakeCache.txt"; then
        settings=(-DBUILD_TESTING=ON)
    fi
    if [ ${#settings[@]} -gt 0 ]; then
        if ! cmake -S "$APIDUEL_ROOT" -B "$APIDUEL_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "${settings[@]}" \
                >"$log" 2>&1; then
            cat "$log" >&2; rm -f "$log"; echo "apiduel: configuring failed" >&2; return 1
        fi
        cat "$log" >&2
    fi
    local targets=()
    for target in "$@"; do targets+=(--target "$target"); done
    if ! cmake --build "$APIDUEL_BUILD" "${targets[@]}" >"$log" 2>&1; then
        cat "$log" >&2; rm -f "$log"; echo "apiduel: building failed" >&2; return 1
    fi
    grep -q '^ninja: no work to do\.$' "$log" || cat "$log" >&2
    rm -f "$log"
}

# apiduel_combinations: every combination of the built program's -list, one
# line each as its arguments ("-t 1 -api gl -m"), read by the scripts' one
# reader of that table (apiduel.listing).
apiduel_combinations() {
    PYTHONPATH="$APIDUEL_ROOT/scripts" /usr/bin/python3 -B -m apiduel.listing "$APIDUEL_BUILD/apiduel"
}

# apiduel_software_display_note [DRI_DIR]: on a machine with a GPU (a render
# node in DRI_DIR, /dev/dri unless given), says on standard error that a
# private Xvfb server means software rendering for OpenGL, and how to run on
# the GPU; nothing on a machine without one.
apiduel_software_display_note() {
    local dri="${1:-/dev/dri}"
    compgen -G "$dri/renderD*" >/dev/null || return 0
    cat >&2 <<'NOTE'
apiduel: no DISPLAY, so the runs go to a private Xvfb server, where OpenGL renders in software (llvmpipe) and not on this machine's GPU; the comparison then gives Vulkan the software device too (lavapipe). To measure the GPU, run from a terminal of the desktop session, or give this shell that session's display (e.g. over SSH: DISPLAY=:0 XAUTHORITY=/run/user/1000/gdm/Xauthority, or WAYLAND_DISPLAY=wayland-0 XDG_RUNTIME_DIR=/run/user/1000 with DISPLAY=:0 for XWayland).
NOTE
}

# apiduel_with_display COMMAND...: runs the command on the desktop, or on a
# private Xvfb server when there is no display. The server runs in a session
# of its own, so that Ctrl-C on the terminal ends the run (which then reports
# the frames so far) and not the X server under it.
apiduel_with_display() {
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
        return
    fi
    local numberFile number server status=0
    apiduel_software_display_note
    numberFile=$(mktemp)
    # Started from a script, the job leads no process group, so setsid makes
    # the new session without forking: $! is the server.
    # -noreset: the server would otherwise reset whenever its last client
    # leaves, between two runs of the suite, and a window opened during the
    # reset fails.
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$numberFile" >/dev/null 2>&1 &
    server=$!
    for _ in $(seq 200); do
        number=$(head -n 1 "$numberFile")
        [ -n "$number" ] && break
        sleep 0.05
    done
    rm -f "$numberFile"
    if [ -z "$number" ]; then
        kill "$server" 2>/dev/null
        echo "apiduel: the Xvfb server did not start" >&2
        return 1
    fi
    DISPLAY=":$number" "$@" || status=$?
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null || true
    return "$status"
}
