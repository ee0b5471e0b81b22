#!/usr/bin/env bash
# Starts Varnel on the demo data with the machine simulator on the line: the window when
# there is a display, the headless server when there is none. ./run calls it after the
# build.
#
#   scripts/run-demo.sh BUILD_DIR [varnel arguments...]
#
# The data folder is VARNEL_DATA_DIR, else ~/.local/share/varnel/Varnel. The demo data is
# copied there once and never overwritten; the simulator's profile [SIMULATOR] is added
# to a DNC.ini that lacks it (nothing else in the file changes). Without arguments Varnel
# starts on that profile. The simulator links its pseudo-terminal to DATA/machine/line
# (the profile's CommDevice), reads commands from the named pipe DATA/machine/commands,
# saves what it receives in DATA/machine/received/ and stops when Varnel ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
shift
data="${VARNEL_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/varnel/Varnel}"
data="${data%/}"
# The folder as a sed replacement: "&", "|" and "\" taken literally.
data_sed="$(printf '%s/' "$data" | sed 's/[&|\\]/\\&/g')"

if [ ! -e "$data/DNC.ini" ]; then
  mkdir -p "$data/received"
  cp -rn "$root/resources/demo/." "$data/"
  rm -f "$data/simulator.ini"
  sed -i "s|@DATA@|$data_sed|g" "$data/DNC.ini"
  echo "Demo data copied to $data"
fi
bom="$(head -c2 "$data/DNC.ini" | od -An -tx1 | tr -d ' \n')"
if [ "$bom" = fffe ] || [ "$bom" = feff ]; then
  # Lines of another encoding appended to a UTF-16 file would spoil it: the user adds them.
  text="$(iconv -f UTF-16 -t UTF-8 "$data/DNC.ini" 2>/dev/null || true)"
  if ! grep -qi '^[[:space:]]*\[SIMULATOR\]' <<<"$text"; then
    echo "$data/DNC.ini is written in UTF-16: add the section of" \
      "$root/resources/demo/simulator.ini to it yourself (with @DATA@ as $data/)" >&2
  fi
elif ! grep -qi '^[[:space:]]*\[SIMULATOR\]' "$data/DNC.ini"; then
  section="$(sed "s|@DATA@|$data_sed|g" "$root/resources/demo/simulator.ini")"
  # Written as the file writes its lines (CR/LF or LF), after a line end of its own.
  if grep -q $'\r' "$data/DNC.ini"; then
    section="$(printf '%s\n' "$section" | sed 's/$/\r/')"
  fi
  if [ -s "$data/DNC.ini" ] && [ -n "$(tail -c1 "$data/DNC.ini")" ]; then
    grep -q $'\r' "$data/DNC.ini" && printf '\r\n' >>"$data/DNC.ini" || printf '\n' >>"$data/DNC.ini"
  fi
  printf '%s\n' "$section" >>"$data/DNC.ini"
  echo "Added the machine simulator's profile [SIMULATOR] to $data/DNC.ini"
fi
mkdir -p "$data/machine/received"

# The simulator in a session of its own, so that Ctrl-C reaches Varnel alone and the
# simulator stops only after Varnel has closed the line; its output comes back through a
# pipe, each line marked "machine:".
line="$data/machine/line"
commands="$data/machine/commands"
exec {machine_out}< <(cd "$data" && exec setsid "$build/varnel-machine" serve \
  --code ascii --baud 9600 --data-bits 8 --parity N --stop-bits 1 --eob crlf \
  --link "$line" --commands "$commands" --save-dir "$data/machine/received" 2>&1)
machine_pid=$!
forward_pid=""
stop_machine() {
  kill -TERM "$machine_pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$machine_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -z "$forward_pid" ] || wait "$forward_pid" 2>/dev/null || true
}
trap stop_machine EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

ready=""
while IFS= read -r -t 20 said <&"$machine_out"; do
  case "$said" in
    READY\ *) ready=1; break ;;
    PTY\ * | LINK\ *) ;;
    *) echo "machine: $said" ;;
  esac
done
if [ -z "$ready" ]; then
  echo "The machine simulator did not start (see above); Varnel was not started." >&2
  exit 1
fi
# Ignoring the signals keeps the forwarder alive to pass on the simulator's last lines.
(trap '' INT TERM HUP; exec sed -u 's/^/machine: /') <&"$machine_out" &
forward_pid=$!

args=("$@")
[ ${#args[@]} -gt 0 ] || args=("<SIMULATOR>")
mode=()
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  printf '%s\n' "${args[@]}" | grep -qx -- --headless || mode=(--headless)
fi

# Where the remote page is: [Varnel]'s IPPort and IPAddress, a /P<port> argument first.
ini_value() {
  awk -v key="$1" '
    { sub(/\r$/, "") }
    /^[ \t]*\[/ { in_main = tolower($0) ~ /^[ \t]*\[varnel\]/; next }
    in_main && tolower($0) ~ "^[ \t]*" tolower(key) "[ \t]*=" {
      sub(/^[^=]*=[ \t]*/, ""); print; exit }' "$data/DNC.ini"
}
port="$(ini_value IPPort)"
for a in "${args[@]}"; do
  [[ "$a" =~ ^/P([0-9]+)$ ]] && port="${BASH_REMATCH[1]}"
done
[[ "$port" =~ ^[0-9]+$ ]] || port=8081
host="$(ini_value IPAddress)"
case "$host" in "" | 0.0.0.0 | 127.0.0.1) host=localhost ;; esac
q() { printf '%q' "$1"; }
echo
echo "Varnel starts $([ ${#mode[@]} -gt 0 ] && echo "without a window (no display)" || echo "with its window") on $data"
echo "The machine simulator is on the line $line (profile [SIMULATOR])."
if [ "$(ini_value UseInternetServer)" = 1 ]; then
  cat <<EOF
Remote page: http://$host:$port/ (while it is on, Auto Serve stays off)
  Send on the page sends a file of the profile's save folder: copy one there
  (cp $(q "$data/programs/O1000.nc") $(q "$data/received/")), pick it and press Send;
  the simulator takes it in and saves it in $(q "$data/machine/received/")
EOF
else
  cat <<EOF
Things to try, from another terminal:
  echo "get O1000" > $(q "$commands")
      the machine asks for O1000 with "(G* O1000)", Auto Serve answers, and the program
      arrives in $(q "$data/machine/received/O1000.nc")
  echo "tell (S* NEW1)" > $(q "$commands"); echo "send programs/O1100.nc" > $(q "$commands")
      the machine sends a program that Auto Serve saves as received/NEW1.NC
  echo read > $(q "$commands")
      the machine sends XON, as a control does when its operator starts a read; a Send
      waiting for it (Auto Serve off) goes
  echo help > $(q "$commands")
Remote page: off, as Auto Serve and the remote page exclude each other. To try it, set
  UseInternetServer=1 in [Varnel] of $(q "$data/DNC.ini") (in the window: Settings,
  Remote Control), start again and open http://$host:$port/
EOF
fi
echo "Stop: Ctrl-C$([ ${#mode[@]} -gt 0 ] || echo " or close the window"); the simulator stops with Varnel."
echo

# Varnel runs as a child that this script waits for, so that a SIGTERM or SIGHUP sent to
# the script closes Varnel in order before the simulator stops. Ctrl-C reaches Varnel
# itself without a window; the window ignores it in the background, so it is passed on.
"$build/varnel" --data "$data" "${mode[@]}" "${args[@]}" &
varnel_pid=$!
pass_on() { kill -TERM "$varnel_pid" 2>/dev/null || true; }
trap pass_on TERM HUP
if [ ${#mode[@]} -gt 0 ]; then trap : INT; else trap pass_on INT; fi
status=0
while :; do
  wait "$varnel_pid" && status=0 || status=$?
  kill -0 "$varnel_pid" 2>/dev/null || break
done
exit "$status"
