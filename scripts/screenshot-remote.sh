#!/usr/bin/env bash
# Takes the README's picture of the remote page (docs/remote-page.png): Varnel without a
# window on a copy of the demo data with the remote page on, photographed by headless
# Chromium. scripts/screenshots.sh calls it; BUILD must hold a built varnel.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
data="$(mktemp -d)"
varnel_pid=""
cleanup() {
  [ -z "$varnel_pid" ] || { kill -TERM "$varnel_pid" 2>/dev/null; wait "$varnel_pid" 2>/dev/null; } || true
  rm -rf "$data"
}
trap cleanup EXIT
cp -r "$root/resources/demo/." "$data/"
mkdir -p "$data/received"
sed -i -e "s|@DATA@|$data/|g" -e 's/^UseInternetServer=0/UseInternetServer=1/' "$data/DNC.ini"
port=$(( 20000 + RANDOM % 20000 ))
env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 \
  "$build/varnel" --headless --data "$data" "<MILL1>" "/P$port" >/dev/null 2>&1 &
varnel_pid=$!
for _ in $(seq 100); do
  curl -sf "http://127.0.0.1:$port/" >/dev/null && break
  sleep 0.2
done
# Chromium refuses its sandbox as root; the page is our own.
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
chromium --headless "${sandbox[@]}" --disable-gpu --hide-scrollbars --window-size=340,350 \
  --screenshot="$root/docs/remote-page.png" "http://127.0.0.1:$port/" 2>/dev/null
echo "docs/remote-page.png taken"
