#!/usr/bin/env bash
# Installs what is missing, builds, starts tavrune-sim on loopback and opens the console against it.
# Without a display the console runs under Xvfb and a screenshot of what the operator sees is saved.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

if [[ -x build/sim/tavrune-sim ]]; then
  build/sim/tavrune-sim --listen 127.0.0.1:47800 &
  pids+=($!)
  for _ in $(seq 1 100); do
    curl -fs http://127.0.0.1:47800/account/v1/health >/dev/null 2>&1 && break
    sleep 0.1
  done
fi

# The desktop entry registers the tavrune-cockpit: link scheme for this user.
"$here/scripts/install-desktop-entry.sh" "$here/build/shell/helmbay" || true

[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1
if [[ -n ${DISPLAY:-} ]]; then
  exec build/shell/helmbay
fi

# No display: run under Xvfb, wait for the first paint, save a screenshot.
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp &
pids+=($!)
export DISPLAY=$display
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu ${QTWEBENGINE_CHROMIUM_FLAGS:-}"
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
build/shell/helmbay &
pids+=($!)
shot="$here/build/demo-screenshot.png"
node "$here/scripts/wait-first-paint.mjs" "${HELMBAY_DEMO_WAIT_MS:-15000}" || sleep 5
import -window root "$shot"
echo "Screenshot of the console: $shot"
echo "The console keeps running under Xvfb on $DISPLAY; press Ctrl+C to stop."
wait "${pids[-1]}"
