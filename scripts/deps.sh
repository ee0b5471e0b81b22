#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Varnel need.
# Quiet and quick when everything is already there.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config ccache clang libclang-rt-dev
          qt6-base-dev qt6-multimedia-dev libgl-dev
          # the HTTP server (remote page, dashboard, API), with TLS through GnuTLS;
          # cpp-httplib is the tests' and benchmarks' HTTP client, openssl makes their certificates
          libmicrohttpd-dev libcpp-httplib-dev openssl
          # the transfer journal: Qt SQL's SQLite driver, and PostgreSQL's for a shared one;
          # the sqlite3 client reads it from outside, the postgresql server serves its test
          libqt6sql6-sqlite libqt6sql6-psql sqlite3 postgresql
          qt6-qpa-plugins gstreamer1.0-plugins-base
          dbus fonts-dejavu-core
          # the bus library's headers: the automation benchmark's plain client
          libdbus-1-dev
          # gdbus and busctl: the automation tests drive Varnel with them
          libglib2.0-bin systemd
          # the install check: the desktop entry and the .deb
          desktop-file-utils dpkg-dev
          # the printing tests read the PDF back
          poppler-utils
          # the remote page tests talk HTTP as a browser would
          curl
          # the Basic engine benchmark compares against it
          bwbasic
          # the remote page test opens the page in a real browser
          chromium chromium-driver
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
