#!/bin/sh
# Installs this HELMBAY release bundle for the current user (no root needed):
#
#   ${XDG_DATA_HOME:-~/.local/share}/helmbay/versions/VERSION/   this bundle
#   ${XDG_DATA_HOME:-~/.local/share}/helmbay/current             the version that starts
#   ${XDG_DATA_HOME:-~/.local/share}/helmbay/previous            the one kept for a rollback
#   ~/.local/bin/helmbay, ~/.local/bin/helmbay-rollback          launchers
#
# plus the desktop entry that opens tavrune-cockpit: links. Later versions arrive through the
# console's signed updater. HELMBAY_INSTALL_ROOT chooses another place for the installation.
# Usage: ./install.sh   (from the unpacked bundle)
set -eu
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd -P)
root=${HELMBAY_INSTALL_ROOT:-${XDG_DATA_HOME:-$HOME/.local/share}/helmbay}
version=$(sed -n 's/.*"version" *: *"\([^"]*\)".*/\1/p' "$here/bundle.json")
[ -n "$version" ] && [ -x "$here/bin/helmbay" ] || {
  echo "install.sh: $here is not an unpacked HELMBAY bundle" >&2
  exit 1
}

mkdir -p "$root/versions"
root=$(cd "$root" && pwd -P)
name=$version
n=2
while [ -e "$root/versions/$name" ]; do
  name="$version~$n"
  n=$((n + 1))
done
# Copied beside the other versions under a temporary name and flushed, then renamed: a version
# folder is complete or absent.
staging=$(mktemp -d "$root/versions/.staging-XXXXXX")
trap 'rm -rf "$staging"' EXIT
cp -R "$here/." "$staging/"
chmod 0755 "$staging"
sync
mv "$staging" "$root/versions/$name"
trap - EXIT

# Each link is replaced by one rename, so it always points at a complete version.
if [ -L "$root/current" ]; then
  ln -sfn "$(readlink "$root/current")" "$root/.previous.install.tmp"
  mv -T "$root/.previous.install.tmp" "$root/previous"
fi
ln -sfn "versions/$name" "$root/.current.install.tmp"
mv -T "$root/.current.install.tmp" "$root/current"
sync

bin_dir="$HOME/.local/bin"
mkdir -p "$bin_dir"
ln -sfn "$root/current/bin/helmbay" "$bin_dir/helmbay"
ln -sfn "$root/current/bin/helmbay-rollback" "$bin_dir/helmbay-rollback"
HELMBAY_ICONS_DIR="$root/current/share/icons" \
  "$here/libexec/install-desktop-entry.sh" "$root/current/bin/helmbay" ||
  echo "install.sh: the desktop entry could not be registered" >&2
echo "HELMBAY $version is installed in $root; start it with $bin_dir/helmbay"
