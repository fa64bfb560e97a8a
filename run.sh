#!/usr/bin/env bash
# Builds apiduel (installing what is missing) and runs it with the given
# arguments from the build directory. Its exit status is the program's.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
apiduel_install_packages
apiduel_build apiduel
cd "$APIDUEL_BUILD"
apiduel_with_display ./apiduel "$@"
