#!/usr/bin/env bash
# The idle cost of the running program: starts it on a virtual display (Xvfb) in a private
# D-Bus session with a temporary HOME, in a fresh memory in which vm-invoke has recorded
# consent and the end of onboarding (so that it records, as it does in use), lets it settle,
# then measures the CPU time of the program and its web-view processes over a window of
# seconds (60 unless given) with nothing happening. Goal: under 1% of one core. The main window
# shows the Search view with its field focused: its caret blinks, at a frame per change, until
# it rests after GTK's blink timeout (ten seconds), well within the time left to settle.
# Usage: bench/idle_cost.sh <path of the vellumark program> [seconds] [vm-invoke program]
# (vm-invoke is looked for beside the program, then in the build tree's bin/, unless given).
set -euo pipefail
program=$(realpath "$1")
window=${2:-60}
beside=$(dirname "$program")/vm-invoke
[ -x "$beside" ] || beside=$(dirname "$program")/../bin/vm-invoke  # the build tree's place
invoke=$(realpath "${3:-$beside}")

if [ -z "${VM_IDLE_INNER:-}" ]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/run"
  export HOME="$home" XDG_RUNTIME_DIR="$home/run" VM_IDLE_INNER=1
  unset XDG_DATA_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  # Not exec: the trap above is to remove the temporary HOME once the inner part has ended.
  dbus-run-session -- "$0" "$program" "$window" "$invoke"
  exit 0
fi

eval "$(printf 'idle-keyring' | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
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
"$program" >"$HOME/idle.log" 2>&1 &
pid=$!
trap 'kill $pid $xvfb_pid 2>/dev/null || true' EXIT

# Let the start-up work (first passes of the workers, the page load) finish.
sleep 20

ticks() {  # user + system clock ticks of the program and every process below it
  local total=0 p
  for p in $pid $(pgrep -P $pid) $(for c in $(pgrep -P $pid); do pgrep -P "$c"; done); do
    [ -r /proc/$p/stat ] || continue
    total=$((total + $(awk '{print $14 + $15}' /proc/$p/stat)))
  done
  echo $total
}
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$window"
after=$(ticks)
kill -0 $pid 2>/dev/null || { echo "the program ended"; exit 1; }
awk -v t=$((after - before)) -v hz="$hz" -v w="$window" \
  'BEGIN { printf "idle CPU over %d s: %.2f s = %.3f%% of one core\n", w, t / hz, 100 * t / hz / w }'
gapplication action app.vellumark.desktop quit || true
wait $pid || true
