#!/usr/bin/env bash
# Installs the Debian packages Quern builds and tests with; does nothing when all are present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  nettle-dev libftdi1-dev libusb-1.0-0-dev libcurl4-openssl-dev libudev-dev libspdlog-dev libfmt-dev libfast-float-dev
  qt6-base-dev qt6-svg-dev libqcustomplot-dev libxkbcommon-dev libgl-dev
  desktop-file-utils appstream
  libgtest-dev libgmock-dev libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${missing[@]}"
