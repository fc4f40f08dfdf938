#!/usr/bin/env bash
# scripts/run as a newcomer meets it, without a display or a desktop session: a first start
# creates the login keyring and the memory and says how to quit, `scripts/run --quit` from
# the user's own shell ends it, and a start with a wrong keyring password stops with the
# keyring's message and changes neither the memory nor the keyring, byte for byte; the right
# password then opens the same memory again.
# Usage: run_script_test.sh <scripts/run> <path of the vellumark program>
set -euo pipefail
run=$(realpath "$1")
program=$(realpath "$2")

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" VELLUMARK_PROGRAM="$program"
unset XDG_DATA_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
data="$home/.local/share/Vellumark"

fail() { echo "FAIL: $*" >&2; exit 1; }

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

snapshot() {
  (cd "$home/.local/share" && find Vellumark keyrings -type f -exec sha256sum {} + | sort)
}

# Waits until set-up has opened the memory and started the bridge (the quit hint comes once
# the program is on the bus, which it joins before set-up).
wait_for_memory() {
  for _ in $(seq 1 150); do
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
echo "3 passed, 0 failed"
