#!/usr/bin/env bash
# Takes the README's pictures (docs/*.png) on the demo data, under a virtual X display,
# and the remote page's in headless Chromium.
# Needs the xvfb package (apt-get install xvfb); the tests do not.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target varnel-screenshots varnel
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
cp -r "$root/resources/demo/." "$data/"
mkdir -p "$data/received"
sed -i "s|@DATA@|$data/|g" "$data/DNC.ini"
xvfb-run -a -s "-screen 0 1280x800x24" "$build/varnel-screenshots" "$data" "$root/docs"
"$root/scripts/screenshot-remote.sh" "$build"
