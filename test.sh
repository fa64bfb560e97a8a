#!/usr/bin/env bash
# Builds apiduel with its tests (installing what is missing) and runs the
# whole test suite, two tests at a time. Arguments go to ctest (e.g. -j1,
# -L unit, -R Vk).
# The unit tests need no display and every end-to-end test process starts
# its own Xvfb, so the suite runs the same on a desktop and headless.
#   ./test.sh --sanitize [CTEST ARGS...]  the suite under ASan+UBSan and TSan
#   ./test.sh --fuzz                      every fuzz target for a short time
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
source "$(dirname "$0")/scripts/instrumented.sh"
apiduel_install_packages "$APIDUEL_RUN_PACKAGES" "$APIDUEL_TEST_PACKAGES"
case "${1:-}" in
--sanitize) shift; apiduel_sanitize "$@" ;;
--fuzz) shift; apiduel_fuzz "$@" ;;
*)
    APIDUEL_TESTS=ON apiduel_build
    ctest --test-dir "$APIDUEL_BUILD" --resource-spec-file "$APIDUEL_BUILD/xservers.json" --output-on-failure -j2 "$@"
    ;;
esac
