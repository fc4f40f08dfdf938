#!/usr/bin/env bash
# The memory of the running program with its windows: starts it on a virtual display (Xvfb)
# in a private D-Bus session with a temporary HOME, in a fresh memory in which vm-invoke has
# recorded consent and the end of onboarding, with the main window shown; lets it settle, then
# sums the proportional set size (PSS, /proc/PID/smaps_rollup) of the program and of every
# process it started (the WebKit web and network processes among them), once with the window
# shown and once after it was hidden. Goal: at most 300 MB in all.
# Usage: bench/memory_footprint.sh <path of the vellumark program> [settle seconds]
#        [vm-invoke program] (vm-invoke is looked for beside the program, then in the build tree's bin/, unless given).
set -euo pipefail
program=$(realpath "$1")
settle=${2:-20}
beside=$(dirname "$program")/vm-invoke
[ -x "$beside" ] || beside=$(dirname "$program")/../bin/vm-invoke  # the build tree's place
invoke=$(realpath "${3:-$beside}")

if [ -z "${VM_FOOTPRINT_INNER:-}" ]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/run"
  export HOME="$home" XDG_RUNTIME_DIR="$home/run" VM_FOOTPRINT_INNER=1
  unset XDG_DATA_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  # Not exec: the trap above is to remove the temporary HOME once the inner part has ended.
  dbus-run-session -- "$0" "$program" "$settle" "$invoke"
  exit 0
fi

eval "$(printf 'footprint-keyring' | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
# Until the daemon owns its name, a request would start a second one by activation, one
# without the unlocked keyring.
for _ in $(seq 1 100); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null |
    grep -q true && break
  sleep 0.1
done
data="$HOME/.local/share/Vellumark"
"$invoke" "$data" give_consent >/dev/null || { echo "vm-invoke could not record consent"; exit 1; }
"$invoke" "$data" finish_onboarding >/dev/null ||
  { echo "vm-invoke could not finish onboarding"; exit 1; }

exec 3< <(exec Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>&1 2>/dev/null)
xvfb_pid=$!
read -r -t 20 display <&3
export DISPLAY=":$display"
"$program" >"$HOME/footprint.log" 2>&1 &
pid=$!
trap 'kill $pid $xvfb_pid 2>/dev/null || true' EXIT

# The program and every process below it, however deep (the web processes may run under a
# sandbox launcher).
tree() {
  local todo=("$pid") p c
  while [ ${#todo[@]} -gt 0 ]; do
    p=${todo[0]}
    todo=("${todo[@]:1}")
    echo "$p"
    for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do todo+=("$c"); done
  done
}
# One line per process (PSS in kB, name), then the total in MB.
measure() {
  local total=0 p kb name
  for p in $(tree); do
    kb=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || true)
    [ -n "$kb" ] || continue
    name=$(tr '\0' ' ' </proc/"$p"/cmdline 2>/dev/null | cut -c1-60)
    printf '  %8d kB  %s\n' "$kb" "$name"
    total=$((total + kb))
  done
  awk -v t="$total" -v what="$1" 'BEGIN { printf "%s: %.1f MB PSS in all\n", what, t / 1024 }'
}

sleep "$settle"
kill -0 $pid 2>/dev/null || { echo "the program ended"; cat "$HOME/footprint.log"; exit 1; }
measure "window shown"
gapplication action app.vellumark.desktop hide
sleep "$settle"
measure "window hidden"
gapplication action app.vellumark.desktop quit || true
wait $pid || true
