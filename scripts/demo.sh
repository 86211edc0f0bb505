#!/usr/bin/env bash
# Installs what is missing, builds, starts tavrune-sim on loopback and opens the console against it.
# Without a display the console runs under Xvfb: once it has painted, a screenshot of what the
# operator sees is saved and its path printed, then everything started here is stopped
# (HELMBAY_DEMO_KEEP=1 keeps it running until Ctrl+C).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"

helmbay="$here/build/shell/helmbay"
[[ -x $helmbay ]] || { echo "demo: $helmbay was not built" >&2; exit 1; }

pids=()
cleanup() {
  local p
  # Newest first, each one gone before the next: the console ends before its X server does.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    p=${pids[i]}
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}

sim_port=47800
if [[ -x build/sim/tavrune-sim ]]; then
  if curl -fs "http://127.0.0.1:$sim_port/account/v1/health" >/dev/null 2>&1; then
    echo "demo: a simulator already answers on 127.0.0.1:$sim_port; using it"
  else
    build/sim/tavrune-sim --listen "127.0.0.1:$sim_port" &
    pids+=($!)
    for _ in $(seq 1 100); do
      curl -fs "http://127.0.0.1:$sim_port/account/v1/health" >/dev/null 2>&1 && break
      sleep 0.1
    done
  fi
else
  echo "demo: tavrune-sim is not built; the console runs without its services"
fi

# The engine's sandbox cannot run as root.
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1

# The desktop entry registers the tavrune-cockpit: link scheme for this user.
"$here/scripts/install-desktop-entry.sh" "$helmbay" || true

if [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then
  "$helmbay" &
  pids+=($!)
  wait "${pids[-1]}"
  exit 0
fi

# No display: a private Xvfb (free display number) with a window manager when there is one.
fd_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fd_file" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 100); do [[ -s $fd_file ]] && break; sleep 0.1; done
[[ -s $fd_file ]] || { echo "demo: Xvfb did not start" >&2; exit 1; }
display=":$(head -n1 "$fd_file")"
export DISPLAY=$display
rm -f "$fd_file"
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
fi
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu ${QTWEBENGINE_CHROMIUM_FLAGS:-}"
port="$(free_port)"
QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$port" "$helmbay" &
pids+=($!)
mkdir -p build
shot="$here/build/demo-screenshot.png"
if ! node "$here/scripts/wait-first-paint.mjs" "$port" "${HELMBAY_DEMO_WAIT_MS:-60000}"; then
  echo "demo: the console did not paint in time; saving the screen as it is" >&2
fi
import -window root "$shot"
echo "Screenshot of the console: $shot"
if [[ ${HELMBAY_DEMO_KEEP:-0} == 1 ]]; then
  echo "The console keeps running under Xvfb on $DISPLAY; press Ctrl+C to stop."
  wait "${pids[-1]}"
fi
