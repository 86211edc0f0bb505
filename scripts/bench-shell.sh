#!/usr/bin/env bash
# Benchmarks the Shell (start-up to first paint against an empty page, peak memory, sizes).
# Builds helmbay first unless HELMBAY_BENCH_NO_BUILD=1. Usage: scripts/bench-shell.sh [runs]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export HELMBAY_BUILD_DIR="${HELMBAY_BUILD_DIR:-$here/build}"
if [[ ${HELMBAY_BENCH_NO_BUILD:-0} != 1 ]]; then
  cmake --build "$HELMBAY_BUILD_DIR" --target helmbay >/dev/null
fi
exec node "$here/scripts/bench-shell.mjs" "${1:-5}"
