#!/usr/bin/env bash
# Start-up to the menu and memory at rest of the Shell beside its empty page (bench-shell.mjs).
# Builds helmbay and tavrune-sim first unless HELMBAY_BENCH_NO_BUILD=1.
# Usage: scripts/bench-shell.sh [--runs 5] [--settle 8] [--idle 4] [--before <earlier helmbay>]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export HELMBAY_BUILD_DIR="${HELMBAY_BUILD_DIR:-$here/build}"
if [[ ${HELMBAY_BENCH_NO_BUILD:-0} != 1 ]]; then
  cmake --build "$HELMBAY_BUILD_DIR" --parallel 2 --target helmbay tavrune-sim >/dev/null
fi
exec node "$here/scripts/bench-shell.mjs" "$@"
