#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of this checkout with one command: installs what the build
# needs, then runs dpkg-buildpackage, which builds, runs the tests and leaves
# quern_<version>_<arch>.deb in the folder above the checkout. Arguments go to
# dpkg-buildpackage (e.g. -j6).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
exec dpkg-buildpackage -us -uc -b "$@"
