#!/usr/bin/env bash
# Draws the pages' pictures from their SVG sources with headless chromium, on a
# transparent background.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ui="$here/../ui/img"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
draw() { # source, size, output
  HOME="$tmp" chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars \
    --default-background-color=00000000 --window-size="$2,$2" --screenshot="$3" \
    "file://$here/$1" >/dev/null 2>&1
}
mkdir -p "$ui/browsers"
draw icon.svg 256 "$ui/icon.png"
for id in brave chrome comet edge firefox safari; do
  draw "browser-$id.svg" 80 "$ui/browsers/$id.png"
done
