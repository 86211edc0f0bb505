#!/usr/bin/env bash
# Makes the Linux update bundle of a built helmbay: a gzip-compressed tar archive of the installed
# tree, the unit that the signed updater downloads, verifies and unpacks beside the running
# version, and that install.sh installs by hand the first time.
#
#   bundle.json                    {"product": "HELMBAY", "version": …, "target": …}
#   bin/helmbay                    the program (debug information stripped)
#   bin/helmbay-rollback           goes back to the previous version
#   install.sh                     first installation for the current user
#   libexec/install-desktop-entry.sh
#   share/icons/helmbay-{32,128,256}.png
#
# Usage: scripts/make-bundle.sh --program PATH --version X.Y.Z [--target linux-x86_64] --out DIR
# Prints the bundle's path. The archive is reproducible: sorted names, fixed owners and times.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="" version="" target="linux-x86_64" out=""
while (($#)); do
  case $1 in
    --program) program=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --target) target=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "make-bundle: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ -x $program ]] || { echo "make-bundle: --program must name a built helmbay" >&2; exit 2; }
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.+-]+)?$ ]] ||
  { echo "make-bundle: --version must be a semantic version" >&2; exit 2; }
[[ $target =~ ^[a-z0-9_]+-[a-z0-9_]+$ ]] || { echo "make-bundle: bad --target $target" >&2; exit 2; }
[[ -n $out ]] || { echo "make-bundle: --out is required" >&2; exit 2; }

mkdir -p "$out"
work="$(mktemp -d "$out/.bundle-XXXXXX")"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/bin" "$tree/libexec" "$tree/share/icons"
cp "$here/shell/bundle/install.sh" "$tree/install.sh"
cp "$here/shell/bundle/bin/helmbay-rollback" "$tree/bin/helmbay-rollback"
cp "$here/scripts/install-desktop-entry.sh" "$tree/libexec/install-desktop-entry.sh"
for size in 32 128 256; do
  cp "$here/shell/resources/icons/helmbay-$size.png" "$tree/share/icons/helmbay-$size.png"
done
strip --strip-debug -o "$tree/bin/helmbay" "$program"
printf '{"product": "HELMBAY", "version": "%s", "target": "%s"}\n' "$version" "$target" \
  > "$tree/bundle.json"
chmod 0755 "$tree/install.sh" "$tree/bin/helmbay" "$tree/bin/helmbay-rollback" \
  "$tree/libexec/install-desktop-entry.sh"
find "$tree" -type d -exec chmod 0755 {} +
find "$tree" -type f ! -perm -u+x -exec chmod 0644 {} +

name="helmbay-$version-$target.tar.gz"
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 0)}"
tar --format=ustar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
  -C "$tree" -cf - . | gzip -9 -n > "$work/$name"
mv -f "$work/$name" "$out/$name"
echo "$out/$name"
