#!/usr/bin/env bash
# The quick-search bar of the real program as a user summons it: on a virtual display in a
# private D-Bus session with its own keyring, after vm-invoke has recorded consent and the
# end of onboarding in the memory, Alt+Space (xdotool) shows the bar centred at a fifth of
# the screen's height, 760 wide and as high as its page (xwininfo), and a second press
# hides it.
# With "openbox", the display runs that window manager (without one GTK focuses its windows
# itself, which no desktop does): the bar then also has the keyboard focus, what is typed
# reaches its page (a calculation copied with Enter), and the bar hides when another window
# takes the focus.
# Usage: quick_bar_program_test.sh <vellumark program> <vm-invoke program> [openbox]
set -euo pipefail
program=$(realpath "$1")
invoke=$(realpath "$2")
manager=${3:-}

if [ -z "${VM_QUICK_BAR_TEST_INNER:-}" ]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/run"
  export HOME="$home" XDG_RUNTIME_DIR="$home/run" VM_QUICK_BAR_TEST_INNER=1
  unset XDG_DATA_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  # Not exec: the trap removes the temporary home once the session ends.
  status=0
  dbus-run-session -- "$0" "$program" "$invoke" "$manager" || status=$?
  exit "$status"
fi

fail() { echo "FAIL: $*" >&2; [ -f "${log:-/nonexistent}" ] && cat "$log" >&2; exit 1; }
# shellcheck source=tests/private_session.sh
source "$(dirname "$(realpath "$0")")/private_session.sh"
# shellcheck source=tests/sanitizer_reports.sh
source "$(dirname "$(realpath "$0")")/sanitizer_reports.sh"

unlock_private_keyring

data="$HOME/.local/share/Vellumark"
"$invoke" "$data" give_consent >/dev/null || fail "vm-invoke could not record consent"
"$invoke" "$data" finish_onboarding >/dev/null || fail "vm-invoke could not finish onboarding"

start_private_display
# Ends what is still running; a server stopped while it starts may miss the polite signal.
cleanup() {
  local left=()
  for p in ${app:-} ${other:-} ${wm:-} ${xvfb_pid:-}; do kill "$p" 2>/dev/null && left+=("$p"); done
  for _ in $(seq 1 20); do
    local alive=()
    for p in "${left[@]}"; do kill -0 "$p" 2>/dev/null && alive+=("$p"); done
    [ ${#alive[@]} -eq 0 ] && return 0
    sleep 0.1
  done
  for p in "${left[@]}"; do kill -9 "$p" 2>/dev/null; done
  true
}
trap cleanup EXIT

if [ -n "$manager" ]; then
  [ "$manager" = openbox ] || fail "unknown window manager $manager"
  # Its own settings bind Alt+Space to a window's menu: here it binds no keys at all.
  cat >"$HOME/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <keyboard></keyboard>
</openbox_config>
XML
  openbox --config-file "$HOME/openbox.xml" >"$HOME/wm.log" 2>&1 &
  wm=$!
  # The manager has taken the screen once it names itself on the root window.
  for _ in $(seq 1 300); do
    timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm" 2>/dev/null || { cat "$HOME/wm.log" >&2; fail "$manager ended at start"; }
    sleep 0.1
  done
  timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "$manager did not start"
fi

log="$HOME/app.log"
"$program" --background >"$log" 2>&1 &
app=$!

title="Vellumark Quick Search"
# Prints "<map state> <x> <y> <width> <height>" of the bar, or nothing while it has no
# window yet.
bar() {
  timeout 10 xwininfo -name "$title" 2>/dev/null | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} /Map State:/ {m=$NF}
    END {if (m != "") print m, x, y, w, h}'
}
press() { timeout 20 xdotool key alt+space || true; }
# Waits until the bar's line matches <pattern>, at most <seconds>.
wait_for() {  # <pattern> <seconds>
  local until=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$until" ]; do
    kill -0 "$app" 2>/dev/null || fail "the program ended"
    [[ "$(bar)" =~ $1 ]] && return 0
    sleep 0.2
  done
  [[ "$(bar)" =~ $1 ]]
}

# A press before set-up has registered the shortcut reaches no one, and GTK makes the bar's
# X window only when it is first shown: while there is no window, the press is repeated. Once
# the window exists the shortcut works, so a slow show is waited for rather than pressed
# again (which would hide it). The deadlines are generous: a loaded machine may take a minute
# to start the web views.
shown=
until=$((SECONDS + 180))
while [ -z "$shown" ] && [ "$SECONDS" -lt "$until" ]; do
  kill -0 "$app" 2>/dev/null || fail "the program ended at start"
  if [ -z "$(bar)" ]; then
    press
    wait_for '.' 15 || continue
  fi
  if wait_for '^IsViewable' 30; then shown=1; else press; fi
done
[ -n "$shown" ] || fail "Alt+Space did not show the bar within three minutes: '$(bar)'"
# Centred: (1280 - 760) / 2 = 260; a fifth of 800 = 160. Made 72 high, the bar then takes
# its page's height: the input row and the footer of a memory with nothing in it yet.
wait_for '^IsViewable 260 160 760 ' 30 || fail "the bar is not 760 wide at (260, 160): '$(bar)'"
# The page paints once its web view has started, which on a loaded machine may take minutes.
wait_for '^IsViewable 260 160 760 (7[3-9]|[89][0-9]|[1-5][0-9][0-9]|600)$' 180 ||
  fail "the bar did not take its page's height (73 to 600): '$(bar)'"
echo "ok: Alt+Space shows the bar centred, as high as its page"
passed=2
if [ -n "$manager" ]; then
  bar_id=$(($(timeout 10 xwininfo -name "$title" | awk '/Window id:/ {print $4}')))
  # Waits until the window with the keyboard focus is the bar, at most <seconds>.
  focused() {  # <seconds>
    local until=$((SECONDS + $1))
    while [ "$SECONDS" -lt "$until" ]; do
      [ "$(($(timeout 10 xdotool getwindowfocus 2>/dev/null || echo 0)))" -eq "$bar_id" ] && return 0
      sleep 0.2
    done
    return 1
  }
  focused 60 || fail "the bar has no keyboard focus under $manager (focus is on $(timeout 10 xdotool getwindowfocus))"
  echo "ok: the bar has the keyboard focus"
  # What is typed reaches the page: the calculator's answer, copied by Enter (which waits
  # for the answer to the whole text), and the bar closes.
  timeout 20 xdotool type --delay 80 '12*12'
  timeout 20 xdotool key Return
  copied=
  for _ in $(seq 1 300); do
    copied=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
    [ "$copied" = 144 ] && break
    sleep 0.2
  done
  [ "$copied" = 144 ] || fail "typing 12*12 and Enter in the bar copied '$copied', not 144"
  wait_for '^IsUnMapped' 30 || fail "Enter on the answer did not close the bar: '$(bar)'"
  echo "ok: typed keys reach the bar's page"
  # Shown again, the bar hides as soon as another window takes the focus.
  press
  wait_for '^IsViewable' 30 || fail "Alt+Space did not show the bar again: '$(bar)'"
  focused 60 || fail "shown again, the bar has no keyboard focus"
  xmessage -name vm-other -title "Another window" "another window" >/dev/null 2>&1 &
  other=$!
  other_id=
  for _ in $(seq 1 300); do
    other_id=$(timeout 5 xdotool search --name '^Another window$' 2>/dev/null | head -1 || true)
    [ -n "$other_id" ] && break
    sleep 0.1
  done
  [ -n "$other_id" ] || fail "the other window did not appear"
  timeout 10 xdotool windowactivate "$other_id" || true
  wait_for '^IsUnMapped' 30 || fail "the bar stayed when another window took the focus: '$(bar)'"
  kill "$other" 2>/dev/null || true
  other=
  echo "ok: losing the focus hides the bar"
  passed=4
else
  press
  wait_for '^IsUnMapped' 60 || fail "a second Alt+Space did not hide the bar: '$(bar)'"
  echo "ok: a second press hides it"
fi

timeout 20 gapplication action app.vellumark.desktop quit || fail "the quit action could not be sent"
for _ in $(seq 1 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app" 2>/dev/null && fail "the program did not quit"
app=
sanitizer_reports "$log" || exit 1
echo "$passed passed, 0 failed"
