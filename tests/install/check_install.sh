#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user, a desktop and a
# packager find there: the program answers --version and --help without a display, the
# desktop entry validates, the service files point at the installed program, and the
# .deb depends on Debian's Qt 6 and libmicrohttpd packages.
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
export ASAN_OPTIONS=detect_leaks=0
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/varnel bin/varnel-machine \
         share/applications/org.varnel.Varnel.desktop \
         share/icons/hicolor/scalable/apps/org.varnel.Varnel.svg \
         share/man/man1/varnel.1 \
         share/dbus-1/services/org.varnel.Varnel.service \
         lib/systemd/user/varnel.service \
         share/varnel/demo/DNC.ini lib/varnel/varnel-headless lib/varnel/varnel-sound.so; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done

# No display: with the X11 platform forced and no DISPLAY, anything that opened a window
# would fail here.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb)
version="$("${nodisplay[@]}" "$prefix/bin/varnel" --version)" || fail "--version failed"
[[ "$version" =~ ^Varnel\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed: $version"
usage="$("${nodisplay[@]}" "$prefix/bin/varnel" --help)" || fail "--help failed"
for word in --data --headless /P '"<MACHINE>"'; do
  grep -qF -- "$word" <<<"$usage" || fail "--help does not mention $word"
done

# The installed server without windows: `varnel --headless` becomes the program that maps
# no window library, found in the private folder.
data="$work/data"
mkdir -p "$data"
# No session bus either: it must not take the automation name from the tests beside it.
env -u DBUS_SESSION_BUS_ADDRESS "${nodisplay[@]}" "$prefix/bin/varnel" --headless --data "$data" \
  >"$work/headless.out" 2>&1 &
server=$!
became=""
for _ in $(seq 1 100); do
  became="$(readlink "/proc/$server/exe" 2>/dev/null || true)"
  [[ "$became" == */varnel-headless ]] && break
  sleep 0.1
done
widgets="$(grep -c libQt6Widgets "/proc/$server/maps" 2>/dev/null || true)"
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
[[ "$became" == "$prefix/lib/varnel/varnel-headless" ]] ||
  fail "varnel --headless runs as ${became:-nothing}: $(cat "$work/headless.out")"
[ "${widgets:-0}" -eq 0 ] || fail "the server without windows maps Qt Widgets"

desktop-file-validate "$prefix/share/applications/org.varnel.Varnel.desktop" ||
  fail "desktop entry does not validate"
grep -qx "Exec=$prefix/bin/varnel --headless" \
  "$prefix/share/dbus-1/services/org.varnel.Varnel.service" || fail "D-Bus service Exec"
grep -q "^ExecStart=$prefix/bin/varnel --headless --data \${VARNEL_DATA_DIR}$" \
  "$prefix/lib/systemd/user/varnel.service" || fail "systemd unit ExecStart"
if command -v groff >/dev/null; then
  warnings="$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/varnel.1" 2>&1)"
  [ -z "$warnings" ] || fail "man page: $warnings"
fi

# The package: built from the same install rules, its dependencies found from the linked
# libraries.
(cd "$work" && cpack -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake" >/dev/null) ||
  fail "cpack failed"
deb="$(ls "$work"/deb/*.deb)"
depends="$(dpkg-deb -f "$deb" Depends)"
for pkg in libqt6core6 libqt6widgets6 libqt6dbus6 libmicrohttpd12 qt6-qpa-plugins; do
  grep -q "$pkg" <<<"$depends" || fail ".deb does not depend on $pkg: $depends"
done
contents="$(dpkg-deb -c "$deb")"
grep -q "usr/bin/varnel$" <<<"$contents" || fail ".deb lacks usr/bin/varnel"
echo "install check passed"
