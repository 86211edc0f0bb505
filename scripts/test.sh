#!/usr/bin/env bash
# Installs what is missing, builds, checks style and runs every test:
# C++ (ctest), Deck UI (Vitest), end to end (browser against tavrune-sim, and the real Shell under Xvfb).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"

echo "== style"
npx eslint ui e2e
npx prettier --check "ui/**/*.{ts,tsx,css,html}" "e2e/**/*.ts" >/dev/null
npx tsc -p ui/tsconfig.json --noEmit
npx tsc -p e2e/tsconfig.json --noEmit
mapfile -t cxx < <(git ls-files 'shell/*.cpp' 'shell/*.h' 'sim/*.cpp' 'sim/*.h')
((${#cxx[@]})) && clang-format --dry-run --Werror "${cxx[@]}"

export HELMBAY_BUILD_DIR="$here/build"
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1
results="$here/build/test-results"
mkdir -p "$results"

echo "== C++ tests"
ctest --test-dir build --output-on-failure --timeout 300 | tee "$results/ctest.txt"

echo "== Deck UI tests"
npx vitest run --config ui/vite.config.ts --reporter=default --reporter=json \
  --outputFile.json="$results/ui.json"

echo "== End-to-end tests"
npx vitest run --config e2e/vitest.config.ts --passWithNoTests --reporter=default --reporter=json \
  --outputFile.json="$results/e2e.json"

node "$here/scripts/summarise-tests.mjs" "$results"
