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
# The files are copied into a temporary folder beside the descriptions and then renamed into place
# one by one, so that an engine starting meanwhile reads either the old description or the new one,
# never half of one. One cp and one mv for all of them: a root is laid out for many tests.
tmp="$(mktemp -d "$dest/.new.XXXXXX")" || { echo "$0: cannot make a temporary folder in $dest" >&2; exit 1; }
trap 'rm -rf "$tmp"' EXIT
cp "${files[@]}" "$tmp/" && mv -f "$tmp"/*.xml "$dest/" ||
  { echo "$0: cannot install the descriptions into $dest" >&2; exit 1; }
