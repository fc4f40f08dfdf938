#!/usr/bin/env bash
# The main window of the real program driven by WebKitWebDriver on a virtual display
# (Xvfb), in a private D-Bus session with its own keyring and a temporary HOME, on a fresh
# memory: the first run ended by the page, every sidebar item, screenshots in both themes,
# the quick-search bar on Alt+Space, no console errors, and the stored theme after a
# restart (window_driver.mjs does the driving).
# Usage: window_driver_test.sh <vellumark program> <folder for the screenshots>
set -euo pipefail
program=$(realpath "$1")
shots=$2
here=$(dirname "$(realpath "$0")")

if [ -z "${VM_DRIVER_TEST_INNER:-}" ]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/run"
  export HOME="$home" XDG_RUNTIME_DIR="$home/run" VM_DRIVER_TEST_INNER=1
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  # Not exec: the trap removes the temporary home once the session ends.
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=tests/private_session.sh
source "$(dirname "$(realpath "$0")")/private_session.sh"

unlock_private_keyring
start_private_display
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT

# Not exec: the trap above ends the display once the driving is done.
node "$here/window_driver.mjs" "$program" "$shots"
