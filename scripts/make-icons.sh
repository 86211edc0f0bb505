#!/usr/bin/env bash
# Renders the application icon (shell/resources/icons/helmbay.svg) to the PNG sizes the Shell
# and the desktop entry use. Needs Debian's chromium; the PNGs are committed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../shell/resources/icons"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for s in 32 128 256; do
  printf '<html><body style="margin:0;background:transparent"><img src="file://%s/helmbay.svg" width="%d" height="%d"></body></html>' \
    "$PWD" "$s" "$s" > "$work/icon$s.html"
  chromium --headless --no-sandbox --disable-gpu --disable-background-networking --no-first-run \
    --user-data-dir="$work/profile" --default-background-color=00000000 --hide-scrollbars \
    --window-size="$s,$s" --screenshot="$PWD/helmbay-$s.png" "file://$work/icon$s.html" >/dev/null 2>&1
done
echo "icons written to shell/resources/icons/"
