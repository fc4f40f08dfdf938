#!/usr/bin/env bash
# What scripts/run does before it starts the program, on a tree of its own with stand-ins for
# cmake, dpkg and apt that write down how they were called: on an unchanged tree it asks dpkg
# once, leaves the configuration alone and only checks the build; a first run, a changed
# preset, a package installed by the set-up or new pinned sources configure again.
# Usage: run_script_build_check_test.sh <scripts folder>
set -euo pipefail
scripts=$(realpath "$1")

t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
tree=$t/tree
mkdir -p "$tree/scripts" "$tree/third_party/node_modules" "$tree/build/release/desktop" \
  "$t/bin" "$t/dpkg" "$t/data"
cp "$scripts/run" "$scripts/setup" "$tree/scripts/"
echo '{"lockfileVersion": 3}' >"$tree/third_party/package-lock.json"
sha256sum "$tree/third_party/package-lock.json" | cut -d' ' -f1 \
  >"$tree/third_party/node_modules/.lock-sum"
echo '{"version": 6}' >"$tree/CMakePresets.json"
: >"$t/dpkg/status"
: >"$t/absent"
cat >"$tree/build/release/desktop/vellumark" <<EOF
#!/bin/sh
echo "program \$*" >>"$t/calls"
EOF
chmod +x "$tree/build/release/desktop/vellumark"

# Every change is a little later than the one before (file times have a fine resolution).
tick() {
  sleep 0.05
  touch "$@"
}
tick "$tree/CMakePresets.json" "$t/dpkg/status" "$tree/third_party/node_modules/.lock-sum"

# The stand-ins. cmake --preset writes the build file, as the real one does.
cat >"$t/bin/cmake" <<EOF
#!/usr/bin/env bash
echo "cmake \$*" >>"$t/calls"
if [ "\$1" = --preset ]; then sleep 0.05; touch build/release/build.ninja; fi
EOF
# dpkg-query -W -f=FORMAT PACKAGE...: every package is installed but those in $t/absent.
cat >"$t/bin/dpkg-query" <<EOF
#!/usr/bin/env bash
echo "dpkg-query \$*" >>"$t/calls"
format=
status=0
for arg in "\$@"; do
  case "\$arg" in
    -W) ;;
    -f=*) format=\${arg#-f=} ;;
    *)
      if grep -qx "\$arg" "$t/absent"; then
        echo "dpkg-query: no packages found matching \$arg" >&2
        status=1
        continue
      fi
      line=\${format//'\${Package}'/\$arg}
      line=\${line//'\${Status}'/install ok installed}
      printf "\${line//'\\\\n'/\\\\n}"
      ;;
  esac
done
exit \$status
EOF
cat >"$t/bin/apt-get" <<EOF
#!/usr/bin/env bash
echo "apt-get \$*" >>"$t/calls"
if [[ " \$* " == *" install "* ]]; then
  : >"$t/absent"
  sleep 0.05
  touch "$t/dpkg/status"
fi
EOF
cat >"$t/bin/sudo" <<'EOF'
#!/usr/bin/env bash
exec "$@"
EOF
cat >"$t/bin/npm" <<EOF
#!/usr/bin/env bash
echo "npm \$*" >>"$t/calls"
EOF
chmod +x "$t/bin/"*

export PATH="$t/bin:$PATH" DISPLAY=:0 XDG_DATA_HOME="$t/data" DPKG_ADMINDIR="$t/dpkg"
unset VELLUMARK_PROGRAM WAYLAND_DISPLAY

fail() {
  echo "FAIL: $*" >&2
  sed 's/^/  /' "$t/calls" >&2
  exit 1
}

# One run; what it called is in $t/calls.
run() {
  : >"$t/calls"
  "$tree/scripts/run" --background >"$t/out" 2>&1 || { cat "$t/out" >&2; fail "$1: scripts/run failed"; }
  grep -qx "program --background" "$t/calls" || fail "$1: the program did not start"
  grep -q "^cmake --build --preset release" "$t/calls" || fail "$1: the build was not checked"
}
configured() { grep -qx "cmake --preset release" "$t/calls"; }

run "a first run"
configured || fail "a first run did not configure"
echo "ok: a first run configures"

run "an unchanged tree"
configured && fail "an unchanged tree was configured again"
[ "$(grep -c '^dpkg-query' "$t/calls")" -eq 1 ] || fail "dpkg was asked more than once"
grep -q '^apt-get' "$t/calls" && fail "an unchanged tree installed packages"
echo "ok: an unchanged tree asks dpkg once and only checks the build"

tick "$tree/CMakePresets.json"
run "a changed preset"
configured || fail "a changed preset did not configure"
run "the tree after it"
configured && fail "the tree was configured twice for one change of the preset"
echo "ok: a changed preset configures once"

echo libfmt-dev >"$t/absent"
run "a missing package"
grep -q '^apt-get install .*libfmt-dev' "$t/calls" || fail "the missing package was not installed"
configured || fail "an installed package did not configure"
echo "ok: a package installed by the set-up configures"

sleep 0.05
echo '{"lockfileVersion": 3, "changed": true}' >"$tree/third_party/package-lock.json"
run "new pinned sources"
grep -q '^npm ci' "$t/calls" || fail "the pinned sources were not installed"
configured || fail "new pinned sources did not configure"
run "the tree after them"
configured && fail "the tree was configured again after the pinned sources"
echo "ok: new pinned sources configure"
