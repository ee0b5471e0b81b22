#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Varnel need.
# Quiet and quick when everything is already there.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config ccache clang libclang-rt-dev
          qt6-base-dev qt6-multimedia-dev libcpp-httplib-dev libgl-dev
          qt6-qpa-plugins gstreamer1.0-plugins-base
          dbus fonts-dejavu-core desktop-file-utils dpkg-dev)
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
