#!/usr/bin/env bash
# Configures and builds everything (Deck UI first, then helmbay, tavrune-sim and the C++ tests)
# into build/. Extra arguments go to the CMake configure step (for example -DHELMBAY_DEV_BUILD=ON).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
generator=()
[[ -f build/CMakeCache.txt ]] || generator=(-G Ninja)
cmake -S . -B build "${generator[@]}" "$@" >/dev/null
cmake --build build --parallel "$(nproc)"
