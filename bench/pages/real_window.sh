#!/usr/bin/env bash
# The page benchmark in the program's own windows (real_window.mjs does the driving) on a
# virtual display (Xvfb), in a private D-Bus session with its own keyring and a temporary
# HOME, as tests/window_driver_test.sh runs the program.
# Usage, from the top of the source tree:
#   cmake --preset release && cmake --build build/release --target vellumark vm-page-host
#   bench/pages/real_window.sh build/release/desktop/vellumark build/release/bin/vm-page-host [events] [rounds]
# (events: 100,000 unless given; rounds of the typed texts: 3 unless given). It needs Xvfb,
# WebKitWebDriver, gnome-keyring, secret-tool and node, which scripts/setup installs.
set -euo pipefail
program=$(realpath "$1")
page_host=$(realpath "$2")
shift 2
here=$(dirname "$(realpath "$0")")

if [ -z "${VM_REAL_WINDOW_INNER:-}" ]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/run"
  export HOME="$home" XDG_RUNTIME_DIR="$home/run" VM_REAL_WINDOW_INNER=1
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  status=0
  dbus-run-session -- "$0" "$program" "$page_host" "$@" || status=$?
  exit "$status"
fi

eval "$(printf 'bench-keyring' | gnome-keyring-daemon --unlock --components=secrets)"
for _ in $(seq 1 100); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null |
    grep -q true && break
  sleep 0.1
done
exec 3< <(exec Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>&1 2>/dev/null)
xvfb_pid=$!
read -r -t 20 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
grep -m1 'model name' /proc/cpuinfo
uptime
VM_XVFB_PID=$xvfb_pid node "$here/real_window.mjs" "$program" "$page_host" "$@"
uptime
