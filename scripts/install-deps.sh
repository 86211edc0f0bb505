#!/usr/bin/env bash
# Installs the Debian packages and npm modules that building and testing need.
# Safe to run again: it only installs what is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config git curl
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-webengine-dev qt6-webengine-dev-tools
  libqt6webenginecore6-bin qt6-webchannel-dev qt6-websockets-dev qt6-httpserver-dev
  qtkeychain-qt6-dev libsodium-dev libbrotli-dev brotli
  libgtest-dev libgmock-dev googletest
  # The simulator's WebRTC peer: webrtcbin (bad), x264enc (ugly), A-law and RTP (good), ICE (nice).
  # It builds against the core and base development packages only; the bad plugins' one would
  # pull OpenCV and VTK into a fresh install.
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-nice gstreamer1.0-tools
  xvfb xauth x11-utils openbox wmctrl xdg-utils dbus dbus-x11 gnome-keyring libsecret-tools
  chromium fonts-dejavu-core imagemagick sox lame
  clang-format clang-tidy shellcheck nodejs npm
  # The fuzz targets (scripts/fuzz.sh): clang with libFuzzer and the sanitizer runtimes.
  clang libclang-rt-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node/npm may come from elsewhere on the machine; only ask apt for them when absent.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=(); for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  sudo_cmd=(); [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The UI's node modules, only when the lock file changed since the last install.
cd "$here"
stamp=node_modules/.helmbay-lock-stamp
if [[ ! -f $stamp ]] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
