# Sourced, not run: what the tests of the real program do first inside the private D-Bus
# session each of them enters with dbus-run-session (program_test.sh, package_test.sh,
# window_driver_test.sh, quick_bar_program_test.sh). The sourcing script defines fail().

# Starts gnome-keyring's secret service with its keyring unlocked, and waits (up to
# `tries` tenths of a second, 300 unless given) until the daemon owns its name: until then
# a request would start a second daemon by activation, one without the unlocked keyring.
unlock_private_keyring() {
  local tries=${1:-300}
  eval "$(printf 'test-keyring' | gnome-keyring-daemon --unlock --components=secrets)"
  for _ in $(seq 1 "$tries"); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null |
      grep -q true && break
    sleep 0.1
  done
}

# Starts a virtual display (Xvfb, 1280x800) on a free number: exports DISPLAY and sets
# xvfb_pid for the caller to end it.
start_private_display() {
  local display
  exec 3< <(exec Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>&1 2>/dev/null)
  xvfb_pid=$!
  # A server that never said its number is ended here: the caller's trap is not set yet.
  read -r -t 20 display <&3 || { kill "$xvfb_pid" 2>/dev/null; fail "Xvfb did not start"; }
  export DISPLAY=":$display"
}
