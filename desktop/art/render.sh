#!/usr/bin/env bash
# Draws the pictures made from the SVG sources with headless chromium, on a transparent
# background: the pages' pictures, and the application's icon for the desktop's icon theme.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ui="$here/../ui/img"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
draw() { # source (absolute path), size, output
  HOME="$tmp" chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars \
    --force-device-scale-factor=1 --default-background-color=00000000 \
    --window-size="$2,$2" --screenshot="$3" "file://$1" >/dev/null 2>&1
}
mkdir -p "$ui/browsers"
draw "$here/icon.svg" 256 "$ui/icon.png"
for id in brave chrome comet edge firefox safari; do
  draw "$here/browser-$id.svg" 80 "$ui/browsers/$id.png"
done
# The icon theme's sizes (hicolor): the drawing scaled into a square page of each size.
mkdir -p "$here/hicolor"
for size in 16 24 32 48 64 128 256 512; do
  printf '<html><body style="margin:0"><img src="file://%s/icon.svg" width="%s" height="%s"></body></html>' \
    "$here" "$size" "$size" >"$tmp/icon-$size.html"
  draw "$tmp/icon-$size.html" "$size" "$here/hicolor/$size.png"
done
