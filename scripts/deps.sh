#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Quern builds and tests with; does nothing when all are present.
# The list is the Build-Depends of debian/control (add a dependency there); the package
# checks of ./test.sh add their tools.
set -euo pipefail
control="$(dirname "$0")/../debian/control"

mapfile -t packages < <(
  sed -n '/^Build-Depends:/,/^[A-Z][A-Za-z-]*:/{/^Build-Depends:/d;/^[A-Z]/d;/^#/d;p}' "$control" |
    tr ',' '\n' | sed 's/([^)]*)//g; s/\[[^]]*\]//g; s/<[^>]*>//g; s/|.*//' |
    tr -d ' \t' | sed '/^$/d; s/^debhelper-compat$/debhelper/')
packages+=(dpkg-dev lintian devscripts)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
