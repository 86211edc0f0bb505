#!/usr/bin/env bash
# Registers helmbay for the current user as the handler of tavrune-cockpit: links.
set -euo pipefail
exe="$(realpath "${1:?path of the helmbay executable}")"
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
cat > "$apps/helmbay.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=HELMBAY
Comment=Control console for Tavrune Skerrits
Exec="$exe" %u
Terminal=false
Categories=Utility;
MimeType=x-scheme-handler/tavrune-cockpit;
DESKTOP
if command -v update-desktop-database >/dev/null; then update-desktop-database "$apps" || true; fi
if command -v xdg-mime >/dev/null; then xdg-mime default helmbay.desktop x-scheme-handler/tavrune-cockpit || true; fi
echo "Registered tavrune-cockpit: links for $exe"
