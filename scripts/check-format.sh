#!/usr/bin/env bash
# Checks that every C++ source is formatted as .clang-format says; names the
# files that are not (clang-format -i FILE mends one). Used by CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' | grep -v '^resources/')
else
    mapfile -t files < <(find src tests bench tools -name '*.cpp' -o -name '*.h')
fi
# One run over all of them; its findings start "FILE:LINE:COLUMN: error:".
if ! findings=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
    echo "Not formatted as .clang-format says (clang-format -i mends them):" >&2
    grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$findings" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
    exit 1
fi
echo "${#files[@]} files formatted as .clang-format says"
