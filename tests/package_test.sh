#!/usr/bin/env bash
# The Debian package as a user gets it. CPack makes it from the built tree; dpkg-deb
# unpacks it into a temporary root; its desktop entry and AppStream metadata pass their
# validators. The unpacked program then runs on a virtual display (Xvfb) in a private D-Bus
# session with its own keyring and a temporary HOME, with Chromium's and Firefox's folders
# there: its window shows, it loads its library from the unpacked tree, the
# native-messaging manifests it writes name the unpacked host, and that host, started as a
# browser starts it, answers a status request for the running program. The quit action
# ends it with status 0.
# Usage: package_test.sh <build folder>
set -euo pipefail
build=$(realpath "$1")

fail() { echo "FAIL: $*" >&2; [ -f "${log:-/nonexistent}" ] && cat "$log" >&2; exit 1; }
# shellcheck source=tests/private_session.sh
source "$(dirname "$(realpath "$0")")/private_session.sh"
# shellcheck source=tests/sanitizer_reports.sh
source "$(dirname "$(realpath "$0")")/sanitizer_reports.sh"

if [ -z "${VM_PACKAGE_TEST_INNER:-}" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # A folder of its own: the build folder is shared with whatever else runs.
  timeout 600 cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
  packages=("$work"/out/vellumark_*_amd64.deb)
  [ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "no vellumark_<version>_amd64.deb: ${packages[*]}"
  deb=${packages[0]}
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libsecret-1-0 libtesseract5 tesseract-ocr-eng; do
    [[ "$depends" =~ (^|, )$library( |,|$) ]] || fail "Depends lacks $library: $depends"
  done
  echo "ok: cpack made $(basename "$deb"), its dependencies computed"

  root="$work/root"
  dpkg-deb -x "$deb" "$root"
  desktop-file-validate "$root/usr/share/applications/app.vellumark.desktop.desktop" ||
    fail "the desktop entry does not validate"
  appstreamcli validate --no-net --strict "$root/usr/share/metainfo/app.vellumark.desktop.metainfo.xml" ||
    fail "the AppStream metadata does not validate"
  exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/app.vellumark.desktop.desktop")
  [ -x "$root/usr/bin/${exec_line%% *}" ] || fail "the entry's Exec ($exec_line) is not in usr/bin"
  for size in 16 24 32 48 64 128 256 512; do
    [ "$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x$size/apps/app.vellumark.desktop.png")" = "${size}x$size" ] ||
      fail "no ${size}x$size icon"
  done
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/app.vellumark.desktop.svg" ] || fail "no scalable icon"
  for browser in chromium firefox; do
    [ -f "$root/usr/share/vellumark/extension/$browser/manifest.json" ] || fail "no $browser build of the extension"
  done
  [ -d "$root/usr/share/vellumark/resources/models/minilm" ] || fail "no model folder"
  [ -f "$root/usr/share/doc/vellumark/copyright" ] || fail "no copyright file"
  echo "ok: the unpacked entry, metadata, icons, extension builds and copyright"

  home="$work/home"
  mkdir -p "$home/run" "$home/.config/chromium" "$home/.mozilla"
  chmod 700 "$home/run"
  export HOME="$home" XDG_RUNTIME_DIR="$home/run" VM_PACKAGE_TEST_INNER=1
  unset XDG_DATA_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  status=0
  dbus-run-session -- "$0" "$root" || status=$?
  exit "$status"
fi

root=$1
unlock_private_keyring 100
start_private_display
cleanup() { [ -n "${app:-}" ] && kill "$app" 2>/dev/null; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; true; }
trap cleanup EXIT

log="$HOME/app.log"
"$root/usr/bin/vellumark" >"$log" 2>&1 &
app=$!

# The main window shows (a loaded machine may take a minute to start the web views).
shown=
for _ in $(seq 1 900); do
  kill -0 "$app" 2>/dev/null || fail "the program ended at start"
  timeout 10 xwininfo -name Vellumark 2>/dev/null | grep -q 'Map State: IsViewable' && { shown=1; break; }
  sleep 0.2
done
[ -n "$shown" ] || fail "the main window did not show within three minutes"
grep -q "$root/usr/libexec/vellumark/vec0.so" "/proc/$app/maps" ||
  fail "the program did not load the unpacked tree's vec0.so: $(grep vec0 "/proc/$app/maps" || echo none)"
echo "ok: the unpacked program shows its window, with its own library"

# The manifests name the unpacked host (the window shows after set-up wrote them).
host="$root/usr/libexec/vellumark/vellumark-native-host"
for manifest in "$HOME/.config/chromium/NativeMessagingHosts/app.vellumark.native.json" \
                "$HOME/.mozilla/native-messaging-hosts/app.vellumark.native.json"; do
  [ -f "$manifest" ] || fail "no manifest $manifest"
  named=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["path"])' "$manifest")
  [ "$named" = "$host" ] || fail "$manifest names $named, not $host"
done
echo "ok: the manifests name the unpacked host"

# The host as Chromium starts it, asked for the status in native messaging's framing (a
# 32-bit length in the machine's order, then the JSON). It answers for the program itself
# until it has reached it (its first pass connects after half a second of quiet), so it is
# asked again until it answers from the program.
reply=$(timeout 90 python3 - "$host" <<'PY'
import json, struct, subprocess, sys, time
host = subprocess.Popen([sys.argv[1], "chrome-extension://ahmdocdngohiodepmklhbaccdnkljhil/"],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
message = json.dumps({"type": "status_request", "browser": "chrome"}).encode()
reply = None
for _ in range(120):
    host.stdin.write(struct.pack("=I", len(message)) + message)
    host.stdin.flush()
    size = struct.unpack("=I", host.stdout.read(4))[0]
    reply = json.loads(host.stdout.read(size))
    if reply.get("type") == "status" and reply.get("reason") != "app_not_running":
        break
    time.sleep(0.5)
print(json.dumps(reply))
host.stdin.close()
host.wait(timeout=10)
PY
) || fail "the host did not answer a status request"
python3 -c 'import json, sys; r = json.loads(sys.argv[1]); sys.exit(0 if r["type"] == "status" and r["reason"] != "app_not_running" else 1)' "$reply" ||
  fail "the host did not reach the running program: $reply"
echo "ok: the unpacked host answers for the running program: $reply"

timeout 20 gapplication action app.vellumark.desktop quit || fail "the quit action could not be sent"
for _ in $(seq 1 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app" 2>/dev/null && fail "the program did not quit"
status=0
wait "$app" || status=$?
app=
[ "$status" -eq 0 ] || fail "exit status $status"
echo "ok: the quit action ends it with status 0"
sanitizer_reports "$HOME"/*.log || exit 1
echo "5 passed, 0 failed"
