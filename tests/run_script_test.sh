#!/usr/bin/env bash
# scripts/run as a newcomer meets it, without a display or a desktop session: a first start
# creates the login keyring and the memory and says how to quit, `scripts/run --quit` from
# the user's own shell ends it, and a start with a wrong keyring password stops with the
# keyring's message and changes neither the memory nor the keyring, byte for byte; the right
# password then opens the same memory again. A second start on the same memory stops and says
# who holds it; --quit ends every instance scripts/run started.
# Usage: run_script_test.sh <scripts/run> <path of the vellumark program>
set -euo pipefail
run=$(realpath "$1")
program=$(realpath "$2")

home=$(mktemp -d)
# A failure midway leaves no program running in the folder that goes.
trap '"$run" --quit >/dev/null 2>&1 || true; rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" VELLUMARK_PROGRAM="$program"
unset XDG_DATA_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
data="$home/.local/share/Vellumark"

fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=tests/sanitizer_reports.sh
source "$(dirname "$(realpath "$0")")/sanitizer_reports.sh"

# Starts scripts/run in the background with a password; waits until it says how to quit.
start() {
  VELLUMARK_KEYRING_PASSWORD=$1 "$run" --background >"$home/$2.log" 2>&1 </dev/null &
  pid=$!
  for _ in $(seq 1 300); do
    grep -q "To quit it: scripts/run --quit" "$home/$2.log" && return 0
    kill -0 "$pid" 2>/dev/null || { cat "$home/$2.log" >&2; fail "$2: scripts/run ended"; }
    sleep 0.2
  done
  cat "$home/$2.log" >&2
  fail "$2: no quit hint after 60 s"
}

quit_and_wait() {
  "$run" --quit || fail "$1: scripts/run --quit found nothing to quit"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$home/$1.log" >&2; fail "$1: exit status $status"; }
}

# The memory and the keyring, byte for byte (the instance lock holds only the process id of
# the last start).
snapshot() {
  (cd "$home/.local/share" && find Vellumark keyrings -type f ! -name instance.lock \
    -exec sha256sum {} + | sort)
}

# Waits until set-up has opened the memory and started the bridge (the quit hint comes once
# the program is on the bus, which it joins before set-up).
wait_for_memory() {
  for _ in $(seq 1 300); do
    [ -f "$data/memory.sqlite" ] && ls "$home"/.local/share/*.app.vellumark.shared/vellumark.sock \
      >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  cat "$home/$1.log" >&2
  fail "$1: no memory after 30 s"
}

start right first
wait_for_memory first
[ -f "$home/.local/share/keyrings/login.keyring" ] || fail "the first start made no keyring"
quit_and_wait first
echo "ok: the first start makes the keyring and the memory, and --quit ends it"

before=$(snapshot)
status=0
VELLUMARK_KEYRING_PASSWORD=wrong timeout 90 "$run" --background >"$home/wrong.log" 2>&1 \
  </dev/null || status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || { cat "$home/wrong.log" >&2; fail "a wrong password gave status $status"; }
grep -q "Unlock the keyring" "$home/wrong.log" || { cat "$home/wrong.log" >&2; fail "no keyring message"; }
[ "$(snapshot)" = "$before" ] || fail "a start with a wrong password changed the memory or the keyring"
echo "ok: a wrong password stops the start and changes nothing"

start right again
wait_for_memory again
quit_and_wait again
ls "$data" | grep -q memory-unreadable && fail "the memory was set aside"
echo "ok: the right password opens the same memory"

# Two starts on one memory, each in a session of its own (so neither can hand over to the
# other on its bus): the second stops, says which process holds the memory, and leaves the
# folder as it was; scripts/run says so before starting anything.
start right holder
wait_for_memory holder
holder=$(tr -dc 0-9 <"$data/instance.lock")
[ -n "$holder" ] && kill -0 "$holder" || fail "the instance lock names no running process"
listing() { (cd "$data" && find . -path ./web -prune -o -print | sort); }
files_before=$(listing)
status=0
timeout 90 dbus-run-session -- xvfb-run -a "$program" --background >"$home/second.log" 2>&1 \
  </dev/null || status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || { cat "$home/second.log" >&2; fail "a second start gave status $status"; }
grep -q "the memory in $data is in use by another Vellumark (process $holder)" "$home/second.log" ||
  { cat "$home/second.log" >&2; fail "the second start did not say who holds the memory"; }
[ "$(listing)" = "$files_before" ] || fail "the second start changed the data folder"
[ "$(tr -dc 0-9 <"$data/instance.lock")" = "$holder" ] || fail "the second start took the lock"
status=0
VELLUMARK_KEYRING_PASSWORD=right timeout 90 "$run" --background >"$home/second-run.log" 2>&1 \
  </dev/null || status=$?
[ "$status" -eq 1 ] || { cat "$home/second-run.log" >&2; fail "a second scripts/run gave status $status"; }
grep -q "is in use by Vellumark (process $holder)" "$home/second-run.log" ||
  { cat "$home/second-run.log" >&2; fail "the second scripts/run did not say who holds the memory"; }
kill -0 "$holder" || fail "the first one stopped"
echo "ok: a second start on the same memory stops, names the first and changes nothing"

# Another memory started beside it (another data folder, another private session): --quit
# ends both.
other_pid=$pid
XDG_DATA_HOME="$home/other" start right other
"$run" --quit || fail "--quit found nothing to quit"
for p in "$other_pid:holder" "$pid:other"; do
  status=0
  wait "${p%%:*}" || status=$?
  [ "$status" -eq 0 ] || { cat "$home/${p#*:}.log" >&2; fail "an instance ended with status $status"; }
done
kill -0 "$holder" 2>/dev/null && fail "the first instance still runs after --quit"
echo "ok: --quit ends every instance that scripts/run started"
sanitizer_reports "$home"/*.log || exit 1
echo "5 passed, 0 failed"
