#!/usr/bin/env bash
# Registers helmbay for the current user as the handler of tavrune-cockpit: links, so that the
# system browser's sign-in callback reaches the console (a running console gets it through its
# single-instance hand-over). Usage: scripts/install-desktop-entry.sh PATH-OF-HELMBAY
# The path is kept as given (links are not resolved): an installation's current/bin/helmbay keeps
# pointing at the current version after an update. HELMBAY_ICONS_DIR names the icons' folder.
set -euo pipefail
exe="$(realpath -s "${1:?path of the helmbay executable}")"
[[ -x $exe ]] || { echo "install-desktop-entry: $exe is not an executable" >&2; exit 1; }
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
config="${XDG_CONFIG_HOME:-$HOME/.config}"
mkdir -p "$apps" "$config"

# Exec quoting of the desktop entry format: a path with reserved characters goes in double quotes
# with \ " ` $ escaped, and each backslash doubled once more for the file's string escaping.
# Plain paths stay unquoted (simple launchers such as xdg-open's generic mode expect that).
if [[ $exe =~ [[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`] ]]; then
  quoted="$(printf '%s' "$exe" | sed -e 's/[\\"`$]/\\&/g')"
  quoted="\"${quoted//\\/\\\\}\""
else
  quoted="$exe"
fi

entry="$apps/tavrune-cockpit.desktop"
tmp="$(mktemp "$apps/.tavrune-cockpit.XXXXXX")"
cat > "$tmp" <<DESKTOP
[Desktop Entry]
Type=Application
Version=1.5
Name=HELMBAY
Comment=Control console for Tavrune Skerrits
Exec=$quoted %u
TryExec=$exe
Terminal=false
StartupNotify=true
StartupWMClass=net.tavrune.cockpit
Categories=Utility;RemoteAccess;
Icon=tavrune-cockpit
MimeType=x-scheme-handler/tavrune-cockpit;
DESKTOP
chmod 0644 "$tmp"
mv -f "$tmp" "$entry"
# The icon, in the user's hicolor theme.
icons_src="${HELMBAY_ICONS_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../shell/resources/icons" && pwd)}"
for size in 32 128 256; do
  dir="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  cp -f "$icons_src/helmbay-$size.png" "$dir/tavrune-cockpit.png"
done

# An entry of an earlier version of this script.
rm -f "$apps/helmbay.desktop"

if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$apps" || true; fi

# Make it the default handler: xdg-mime when present, else the user's mimeapps.list directly.
if command -v xdg-mime >/dev/null && xdg-mime default tavrune-cockpit.desktop x-scheme-handler/tavrune-cockpit 2>/dev/null; then
  :
else
  list="$config/mimeapps.list"
  touch "$list"
  grep -v '^x-scheme-handler/tavrune-cockpit=' "$list" > "$list.tmp" || true
  if grep -q '^\[Default Applications\]' "$list.tmp"; then
    sed -i '/^\[Default Applications\]/a x-scheme-handler/tavrune-cockpit=tavrune-cockpit.desktop' "$list.tmp"
  else
    printf '[Default Applications]\nx-scheme-handler/tavrune-cockpit=tavrune-cockpit.desktop\n' >> "$list.tmp"
  fi
  mv -f "$list.tmp" "$list"
fi
echo "Registered tavrune-cockpit: links for $exe ($entry)"
