# Shared set-up of run.sh and test.sh; sourced, not run.
# Installs the missing Debian packages, then configures and builds.
# It prints only while something is installed or rebuilt, and only on
# standard error, so that the program's own output stays clean.

APIDUEL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
APIDUEL_BUILD="$APIDUEL_ROOT/build"

apiduel_missing_packages() {
    local package missing=()
    while read -r package; do
        [ -z "$package" ] && continue
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
            missing+=("$package")
        fi
    done < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$APIDUEL_ROOT/scripts/packages.txt")
    echo "${missing[@]}"
}

apiduel_install_packages() {
    local missing
    missing=$(apiduel_missing_packages)
    [ -z "$missing" ] && return 0
    echo "Installing: $missing" >&2
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    {
        "${sudo[@]}" apt-get update -q &&
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends $missing
    } >&2 || { echo "apiduel: installing the packages failed" >&2; return 1; }
}

# apiduel_build [TARGET...]: configures on first use, then builds incrementally.
apiduel_build() {
    local log
    log=$(mktemp)
    if [ ! -f "$APIDUEL_BUILD/build.ninja" ]; then
        if ! cmake -S "$APIDUEL_ROOT" -B "$APIDUEL_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1; then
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

# apiduel_with_display COMMAND...: runs the command on the desktop, or under a
# private Xvfb when there is no display.
apiduel_with_display() {
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1024x768x24" "$@"
    fi
}
