#!/usr/bin/env bash
# The real program on a virtual display (Xvfb) in a private D-Bus session with its own
# keyring and a temporary HOME: it stays up, a second launch hands over to the first and
# ends, and the exported quit action ends the first with status 0.
# Usage: program_test.sh <path of the vellumark program>
set -euo pipefail
program=$(realpath "$1")

if [ -z "${VM_PROGRAM_TEST_INNER:-}" ]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/run"
  export HOME="$home" XDG_RUNTIME_DIR="$home/run" VM_PROGRAM_TEST_INNER=1
  unset XDG_DATA_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  # Not exec: the trap removes the temporary home once the session ends.
  status=0
  dbus-run-session -- "$0" "$program" || status=$?
  exit "$status"
fi

fail() { echo "FAIL: $*" >&2; [ -f "${log:-/nonexistent}" ] && cat "$log" >&2; exit 1; }
# shellcheck source=tests/sanitizer_reports.sh
source "$(dirname "$(realpath "$0")")/sanitizer_reports.sh"
# shellcheck source=tests/private_session.sh
source "$(dirname "$(realpath "$0")")/private_session.sh"

unlock_private_keyring
start_private_display
cleanup() { [ -n "${first:-}" ] && kill "$first" 2>/dev/null; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; true; }
trap cleanup EXIT

log="$HOME/first.log"
"$program" --background >"$log" 2>&1 &
first=$!

# Up: the memory is created, the browser bridge listens (its start is well into the
# program's), and the process still runs then and after the second launch below.
for _ in $(seq 1 300); do
  socket=$(find "$HOME/.local/share" -name vellumark.sock 2>/dev/null | head -n 1 || true)
  [ -f "$HOME/.local/share/Vellumark/memory.sqlite" ] && [ -n "$socket" ] && break
  kill -0 "$first" 2>/dev/null || { fail "the program ended at start"; }
  sleep 0.2
done
[ -f "$HOME/.local/share/Vellumark/memory.sqlite" ] || { fail "no memory after 60 s"; }
[ -n "$socket" ] || { fail "the browser bridge did not listen within 60 s"; }
kill -0 "$first" 2>/dev/null || { fail "the program did not stay up"; }
[ "$(stat -c %a "$HOME/.local/share/Vellumark")" = 700 ] || fail "the data folder is not private"
echo "ok: the program stays up"

# A second launch hands over to the first and ends by itself.
timeout 30 "$program" --anything >"$HOME/second.log" 2>&1 || { cat "$HOME/second.log" >&2; fail "the second launch failed or hung"; }
kill -0 "$first" 2>/dev/null || fail "the first instance ended on the second launch"
# The second start opens no display, so it must not reach GTK's clipboard or windows.
if grep -q "CRITICAL" "$HOME/second.log"; then cat "$HOME/second.log" >&2; fail "the second launch printed a GTK or GDK assertion"; fi
echo "ok: a second launch hands over"

# The quit action ends it cleanly.
timeout 20 gapplication action app.vellumark.desktop quit || fail "the quit action could not be sent"
status=0
for _ in $(seq 1 300); do kill -0 "$first" 2>/dev/null || break; sleep 0.2; done
kill -0 "$first" 2>/dev/null && fail "the program did not quit"
wait "$first" || status=$?
first=
[ "$status" -eq 0 ] || { fail "exit status $status"; }
if grep -q "CRITICAL" "$log"; then fail "the program printed a GTK or GDK assertion"; fi
echo "ok: the quit action ends it with status 0"
sanitizer_reports "$HOME"/*.log || exit 1
echo "1 passed, 0 failed"
