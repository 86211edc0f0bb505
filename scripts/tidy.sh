#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every C++ source of shell/ and sim/ (the
# whole tree, not only what changed), on every core. It reads build/compile_commands.json and the
# generated headers, so build first (scripts/build.sh). Any finding fails it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
build="${HELMBAY_BUILD_DIR:-$here/build}"
if [[ ! -f $build/compile_commands.json ]]; then
  echo "tidy: no $build/compile_commands.json; run scripts/build.sh first" >&2
  exit 2
fi
mapfile -t sources < <(git ls-files 'shell/*.cpp' 'sim/*.cpp')
# run-clang-tidy takes regular expressions; anchor each path so one never matches another.
patterns=()
for f in "${sources[@]}"; do patterns+=("$here/${f//./\\.}\$"); done
run-clang-tidy -quiet -j "$(nproc)" -p "$build" "${patterns[@]}" 2>&1 |
  grep -vE '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter=|^clang-tidy-14 |^Running clang-tidy'
exit "${PIPESTATUS[0]}"
