# Sourced, not run: the Wayland program tests' check that a copy reaches the memory
# (gnome_wayland_program_test.sh, wlroots_program_test.sh). The sourcing script defines
# fail() and sets app (the program's process), invoke and data (vm-invoke and the data folder).

# Copies the harbour text with wl-copy until search finds it, at most 180 s: the collector
# counts copies from the moment it starts, which is some time after the program does. Leaves
# the last search reply in `reply`.
copy_until_found() {
  local text="the harbour lighthouse keeps its lamp lit through the storm"
  local found= until=$((SECONDS + 180))
  while [ "$SECONDS" -lt "$until" ]; do
    kill -0 "$app" 2>/dev/null || fail "the program ended"
    printf '%s' "$text" | timeout 10 wl-copy || fail "wl-copy failed"
    sleep 2
    reply=$("$invoke" "$data" search '{"query":"harbour lighthouse"}' 2>/dev/null | tail -1 || true)
    if [[ "$reply" == *"keeps its lamp lit"* ]]; then found=1; break; fi
  done
  [ -n "$found" ] || fail "the Wayland copy was not found by search: $reply"
}
