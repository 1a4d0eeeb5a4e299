#!/usr/bin/env bash
# Installs the system's own device and service descriptions (data/vesk-hx/) into the built-in
# description folder of a root: DESTROOT/etc/vesk-hx/. The root is "/" on a board, an image's
# staging folder when one is built, or a test or demo root. Files of the same name are replaced;
# other files in the folder (plug-ins' and the demo's own) are left alone.
#
#   bash scripts/install-descriptions.sh DESTROOT
set -euo pipefail

usage() {
  echo "usage: $0 DESTROOT"
  echo "  copies data/vesk-hx/*.xml into DESTROOT/etc/vesk-hx/ (made when missing)"
}

case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") usage >&2; exit 2 ;;
esac
[ $# -eq 1 ] || { usage >&2; exit 2; }

src="$(cd "$(dirname "$0")/.." && pwd)/data/vesk-hx"
dest="${1%/}/etc/vesk-hx"
shopt -s nullglob
files=("$src"/*.xml)
[ ${#files[@]} -gt 0 ] || { echo "$0: no descriptions in $src" >&2; exit 1; }
mkdir -p "$dest" || { echo "$0: cannot make $dest" >&2; exit 1; }
# Each file is copied under a temporary name and renamed, so that an engine starting meanwhile
# reads either the old description or the new one, never half of one.
for f in "${files[@]}"; do
  name="$(basename "$f")"
  cp "$f" "$dest/.$name.new" && mv -f "$dest/.$name.new" "$dest/$name" ||
    { rm -f "$dest/.$name.new"; echo "$0: cannot install $name into $dest" >&2; exit 1; }
done
