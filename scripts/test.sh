#!/usr/bin/env bash
# Installs what is missing, builds, checks style and runs every test:
# C++ (ctest), a fuzz smoke pass, Deck UI (Vitest), end to end (browser against tavrune-sim,
# and the real Shell under Xvfb).
# Every stage runs even when an earlier one failed; the exit status is non-zero if any failed.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here" || exit 1
"$here/scripts/install-deps.sh" || exit 1
# A compiler warning fails the test command (a plain build stays lenient; see CONTRIBUTING.md).
"$here/scripts/build.sh" -DHELMBAY_WARNINGS_AS_ERRORS=ON || exit 1

failed_stages=()
stage() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then
    failed_stages+=("$name")
    echo "!! $name failed"
  fi
}

style() {
  npx eslint ui e2e scripts &&
    npx prettier --check "ui/**/*.{ts,tsx,css,html}" "e2e/**/*.ts" "scripts/**/*.mjs" >/dev/null &&
    npx tsc -p ui/tsconfig.json --noEmit &&
    npx tsc -p e2e/tsconfig.json --noEmit &&
    shellcheck -S warning scripts/*.sh .ci/run || return 1
  local cxx
  mapfile -t cxx < <(git ls-files 'shell/*.cpp' 'shell/*.h' 'sim/*.cpp' 'sim/*.h' 'fuzz/*.cpp' \
    'fuzz/*.h')
  ((${#cxx[@]} == 0)) || clang-format --dry-run --Werror "${cxx[@]}"
}

export HELMBAY_BUILD_DIR="$here/build"
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1
results="$here/build/test-results"
rm -rf "$results"
mkdir -p "$results"

stage "style" style
stage "C++ tests" bash -c 'ctest --test-dir build --output-on-failure --timeout 300 2>&1 | tee "$1"; exit "${PIPESTATUS[0]}"' _ "$results/ctest.txt"
# The libFuzzer targets (a clang build in build/fuzz): the seed corpora and a few thousand inputs each.
stage "fuzz smoke" nice -n 10 "$here/scripts/fuzz.sh" --smoke
stage "Deck UI tests" npx vitest run --config ui/vite.config.ts --reporter=default --reporter=json \
  --outputFile.json="$results/ui.json"
stage "end-to-end tests" npx vitest run --config e2e/vitest.config.ts --passWithNoTests \
  --reporter=default --reporter=json --outputFile.json="$results/e2e.json"

node "$here/scripts/summarise-tests.mjs" "$results"
summary=$?
if ((${#failed_stages[@]})); then
  echo "failed stages: ${failed_stages[*]}"
  exit 1
fi
exit "$summary"
