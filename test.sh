#!/usr/bin/env bash
# Builds apiduel with its tests (installing what is missing) and runs the
# whole test suite.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
apiduel_install_packages
apiduel_build
apiduel_with_display ctest --test-dir "$APIDUEL_BUILD" --output-on-failure "$@"
