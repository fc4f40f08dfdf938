#!/usr/bin/env bash
# The real program in GNOME's Wayland session, run headless: GNOME's compositor (mutter)
# with XWayland on a private D-Bus session with its own keyring and a temporary HOME. The
# program starts in the background; a copy made by a Wayland client (wl-copy, given the
# keyboard focus through the compositor's virtual keyboard) while no window of ours has the
# focus is recorded and found by search; the program writes GNOME's own keybinding for the
# shortcut, whose command shows the quick-search bar; a second start shows the main window;
# quitting leaves the keybinding.
# Usage: gnome_wayland_program_test.sh <vellumark program> <vm-invoke program> <virtual keyboard>
set -euo pipefail
program=$(realpath "$1")
invoke=$(realpath "$2")
keyboard=$(realpath "$3")

case "${VM_GNOME_TEST_STAGE:-}" in
  "")
    home=$(mktemp -d)
    [ -n "${VM_KEEP_HOME:-}" ] || trap 'rm -rf "$home"' EXIT; echo "home: $home" >&2
    mkdir -m 700 "$home/run"
    export HOME="$home" XDG_RUNTIME_DIR="$home/run" VM_GNOME_TEST_STAGE=bus
    unset XDG_DATA_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
    status=0
    dbus-run-session -- "$0" "$program" "$invoke" "$keyboard" || status=$?
    exit "$status"
    ;;
  bus)
    eval "$(printf 'test-keyring' | gnome-keyring-daemon --unlock --components=secrets)"
    for _ in $(seq 1 100); do
      gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null |
        grep -q true && break
      sleep 0.1
    done
    data="$HOME/.local/share/Vellumark"
    "$invoke" "$data" give_consent >/dev/null || { echo "FAIL: no consent" >&2; exit 1; }
    "$invoke" "$data" finish_onboarding >/dev/null || { echo "FAIL: no onboarding" >&2; exit 1; }
    export VM_GNOME_TEST_STAGE=session XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
    # mutter ends when its first client (the rest of this script) ends, with its status.
    status=0
    mutter --headless --wayland --virtual-monitor 1280x800 -- "$0" "$program" "$invoke" "$keyboard" \
      >"$HOME/mutter.log" 2>&1 || status=$?
    [ -f "$HOME/passed" ] || { cat "$HOME/session.log" >&2; echo "FAIL: the session ended early (status $status)" >&2; tail -20 "$HOME/mutter.log" >&2; exit 1; }
    cat "$HOME/passed"
    exit 0
    ;;
esac

# Inside the session: DISPLAY is XWayland, WAYLAND_DISPLAY the compositor.
exec >"$HOME/session.log" 2>&1
fail() { echo "FAIL: $*"; [ -f "${log:-/nonexistent}" ] && tail -40 "$log"; exit 1; }
# shellcheck source=tests/wayland_copy.sh
source "$(dirname "$(realpath "$0")")/wayland_copy.sh"
# shellcheck source=tests/sanitizer_reports.sh
source "$(dirname "$(realpath "$0")")/sanitizer_reports.sh"
data="$HOME/.local/share/Vellumark"

cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null
  [ -n "${keys_pid:-}" ] && kill "$keys_pid" 2>/dev/null
  true
}
trap cleanup EXIT

for name in org.gnome.Mutter.IdleMonitor org.gnome.Mutter.RemoteDesktop; do
  gdbus wait --session --timeout 30 "$name" || fail "mutter did not offer $name"
done
# The headless seat gets a keyboard, held while the helper runs.
mkfifo "$HOME/keys"
"$keyboard" <"$HOME/keys" >"$HOME/keys.out" 2>&1 &
keys_pid=$!
exec 5>"$HOME/keys"
for _ in $(seq 1 100); do grep -q ready "$HOME/keys.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$HOME/keys.out" || fail "no virtual keyboard: $(cat "$HOME/keys.out")"

log="$HOME/app.log"
VELLUMARK_LOG=info,vellumark_app::shell=debug "$program" --background >"$log" 2>&1 &
app=$!

copy_until_found
echo "ok: a copy made by a Wayland client is recorded and found"

# Waits until the log says that window <label> reached the screen, at most 60 s.
on_screen() {
  local until=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$until" ]; do
    grep -q "window $1 on screen" "$log" && return 0
    kill -0 "$app" 2>/dev/null || fail "the program ended"
    sleep 0.2
  done
  return 1
}
media=org.gnome.settings-daemon.plugins.media-keys
ours=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/vellumark/
listed() { gsettings get "$media" custom-keybindings; }
[[ "$(listed)" == *"$ours"* ]] || fail "the keybinding is not in the desktop's list: $(listed)"
binding=$(gsettings get "$media.custom-keybinding:$ours" binding)
[ "$binding" = "'<Alt>space'" ] || fail "the keybinding's keys are $binding"
command=$(gsettings get "$media.custom-keybinding:$ours" command)
# gsettings prints the text quoted (with double quotes when it holds single ones).
command=${command:1:-1}
[[ "$command" == *" --quick-bar" ]] || fail "the keybinding's command is $command"
on_screen quick && fail "the quick bar showed before the shortcut"
sh -c "$command" || fail "the keybinding's command failed"
on_screen quick || fail "the keybinding's command did not show the quick bar"
echo "ok: the desktop's keybinding runs a command that shows the quick bar"
"$program" || fail "a second start failed"
on_screen main || fail "a second start did not show the main window"
echo "ok: a second start shows the main window"

timeout 20 gapplication action app.vellumark.desktop quit || fail "the quit action could not be sent"
for _ in $(seq 1 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app" 2>/dev/null && fail "the program did not quit"
app=
# The keybinding stays for the next start; preparing the program's removal takes it away.
[[ "$(listed)" == *"$ours"* ]] || fail "quitting took the keybinding away"
# Where no panel shows the tray (bare mutter has none), GTK is given no status icon to
# refuse.
if grep -E "Gtk-CRITICAL" "$log"; then fail "GTK complained"; fi
sanitizer_reports "$log" || exit 1
echo "4 passed, 0 failed" >"$HOME/passed"
