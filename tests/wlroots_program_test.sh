#!/usr/bin/env bash
# The real program in a wlroots session, run headless: sway with no input devices and no
# XWayland, on a private D-Bus session with its own keyring and a temporary HOME (sway
# refuses to run as root: when the test runs as root, sway runs as the user nobody, and the
# session's runtime folder is handed to it). The program starts in the background; a native
# Wayland window of another program comes to the front, and its switch is recorded with its
# application and title; a copy made by a Wayland client while no window of ours exists is
# recorded, with that window as where it was made, and found by search; the sentences that
# say what the session cannot give name neither copies nor window switches; GTK says nothing
# amiss (where no panel shows the tray, it has no status icon to refuse); a copy made while
# our own window is in front is left out.
# Usage: wlroots_program_test.sh <vellumark program> <vm-invoke program> <wayland window>
set -euo pipefail
program=$(realpath "$1")
invoke=$(realpath "$2")
window=$(realpath "$3")

if [ -z "${VM_WLR_TEST_STAGE:-}" ]; then
  home=$(mktemp -d)
  [ -n "${VM_KEEP_HOME:-}" ] || trap 'rm -rf "$home"' EXIT; echo "home: $home" >&2
  mkdir -m 700 "$home/run"
  export HOME="$home" XDG_RUNTIME_DIR="$home/run" VM_WLR_TEST_STAGE=bus
  unset XDG_DATA_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  chmod 755 "$home"
  status=0
  dbus-run-session -- "$0" "$program" "$invoke" "$window" || status=$?
  exit "$status"
fi

log="$HOME/app.log"
fail() {
  echo "FAIL: $*" >&2
  [ -f "$log" ] && tail -40 "$log" >&2
  [ -f "$HOME/sway.log" ] && tail -20 "$HOME/sway.log" >&2
  exit 1
}
# shellcheck source=tests/wayland_copy.sh
source "$(dirname "$(realpath "$0")")/wayland_copy.sh"
# shellcheck source=tests/sanitizer_reports.sh
source "$(dirname "$(realpath "$0")")/sanitizer_reports.sh"
# Each one ended whatever became of the others (a program that already ended is no reason
# to leave the compositor running).
cleanup() {
  for pid in "${app:-}" "${win:-}" "${sway:-}"; do
    [ -n "$pid" ] && { kill "$pid" 2>/dev/null || true; }
  done
}
trap cleanup EXIT

eval "$(printf 'test-keyring' | gnome-keyring-daemon --unlock --components=secrets)"
for _ in $(seq 1 100); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null |
    grep -q true && break
  sleep 0.1
done
data="$HOME/.local/share/Vellumark"
"$invoke" "$data" give_consent >/dev/null || fail "no consent"
"$invoke" "$data" finish_onboarding >/dev/null || fail "no onboarding"

# The compositor, as nobody when this runs as root.
printf 'xwayland disable\n' >"$HOME/sway.conf"
chmod 644 "$HOME/sway.conf"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$XDG_RUNTIME_DIR"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
env HOME="$XDG_RUNTIME_DIR" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway \
  "${as_user[@]}" sway -c "$HOME/sway.conf" >"$HOME/sway.log" 2>&1 &
sway=$!
socket=
for _ in $(seq 1 300); do
  for s in "$XDG_RUNTIME_DIR"/wayland-*; do
    [ -S "$s" ] && socket=$(basename "$s") && break
  done
  [ -n "$socket" ] && break
  kill -0 "$sway" 2>/dev/null || fail "sway ended at start"
  sleep 0.1
done
[ -n "$socket" ] || fail "sway did not serve within 30 s"
export WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway

VELLUMARK_LOG=info,vellumark_app::shell=debug,vellumark_app::collectors::clipboard=debug \
  "$program" --background >"$log" 2>&1 &
app=$!

# Another program's native Wayland window comes to the front.
mkfifo "$HOME/window.in"
"$window" org.example.HarbourNotes "Harbour plans" <"$HOME/window.in" >"$HOME/window.out" 2>&1 &
win=$!
exec 5>"$HOME/window.in"
for _ in $(seq 1 300); do grep -q shown "$HOME/window.out" 2>/dev/null && break; sleep 0.1; done
grep -q shown "$HOME/window.out" || fail "the window was not shown: $(cat "$HOME/window.out")"

copy_until_found
[[ "$reply" == *"org.example.HarbourNotes"* ]] || fail "the copy does not name the window in front: $reply"
echo "ok: a copy made by a Wayland client is recorded with the window in front, and found"

switched=
for _ in $(seq 1 300); do
  events=$("$invoke" "$data" timeline '{"limit":50}' 2>/dev/null | tail -1 || true)
  if [[ "$events" == *'"switched"'* && "$events" == *"Harbour plans"* ]]; then switched=1; break; fi
  sleep 0.2
done
[ -n "$switched" ] || fail "no window switch to the Wayland window was recorded: $events"
echo "ok: the switch to a native Wayland window is recorded with its title"

# What the session gives is not said to be missing (Settings and onboarding show the same
# sentences); what it lacks is.
grep -q "on this desktop: Alt+Space does not open" "$log" || fail "the shortcut's sentence is missing"
if grep -E "on this desktop: (Copies|Window switches)" "$log"; then
  fail "copies or window switches are said to be missing"
fi
echo "ok: the session's sentences leave out the copies and the window switches"
if grep -E "Gtk-CRITICAL|Gtk-WARNING" "$log"; then fail "GTK complained"; fi
echo "ok: GTK did not complain"

# Our own window in front: a copy made while it has the focus is left out.
left_out() { grep -c "a copy in one of our own windows is left out" "$log" || true; }
"$program" || fail "a second start failed"
until=$((SECONDS + 60))
until grep -q "window main on screen" "$log"; do
  [ "$SECONDS" -lt "$until" ] || fail "a second start did not show the main window"
  sleep 0.2
done
# Copied until the collector leaves one out (it may look before the focus has moved), then
# once more, now that the front is known to be ours.
own() {
  local before n=$1
  before=$(left_out)
  printf 'own copy %s of the zebra crossing' "$n" | timeout 10 wl-copy || fail "wl-copy failed"
  local until=$((SECONDS + 5))
  while [ "$SECONDS" -lt "$until" ]; do
    [ "$(left_out)" -gt "$before" ] && return 0
    sleep 0.1
  done
  return 1
}
seen=
for n in $(seq 1 20); do own "$n" && { seen=1; break; }; done
[ -n "$seen" ] || fail "no copy was left out while our window was in front"
own last || fail "the copy after the first one left out was not left out"
reply=$("$invoke" "$data" search '{"query":"zebra crossing"}' 2>/dev/null | tail -1 || true)
[[ "$reply" != *"own copy last"* ]] || fail "a copy made while our window was in front is recorded"
echo "ok: a copy made while our window is in front is left out"

# Quit, so that what the program reports on its way out (under a sanitizer) is in its log.
timeout 20 gapplication action app.vellumark.desktop quit || fail "the quit action could not be sent"
for _ in $(seq 1 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app" 2>/dev/null && fail "the program did not quit"
app=
sanitizer_reports "$log" "$HOME/window.out" || exit 1
echo "5 passed, 0 failed"
