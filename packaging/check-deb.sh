#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a copy of this checkout (tracked and new files, none of
# the build folders) and checks it as a distribution would: the install and manual-page
# tests on the /usr (multiarch) layout, lintian --pedantic (no error, no warning) and
# hardening-check on the programs and the driver library. The other tests ran on the
# normal build already, so the package build skips them (nocheck).
set -euo pipefail
cd "$(dirname "$0")/.."
git rev-parse --git-dir >/dev/null 2>&1 || { echo "check-deb: not a git checkout, package not checked" >&2; exit 0; }
for tool in dpkg-buildpackage lintian hardening-check; do
  command -v "$tool" >/dev/null || { echo "check-deb: no $tool, package not checked" >&2; exit 0; }
done

# A fixed folder (in the ignored build/), so ccache finds the objects of the last run.
work=$PWD/build/deb
rm -rf "$work"
mkdir -p "$work/quern"
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$work/quern"
# ccache, when there, makes the rebuild cheap; it does not change what is built.
if [ -d /usr/lib/ccache ]; then
  export PATH=/usr/lib/ccache:$PATH CCACHE_DIR=${CCACHE_DIR:-$HOME/.ccache}
fi
(cd "$work/quern" &&
  DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
  { tail -50 "$work/build.log"; echo "check-deb: dpkg-buildpackage failed" >&2; exit 1; }

ctest --test-dir "$work"/quern/obj-* -R '^packaging\.' --output-on-failure
lintian --pedantic --fail-on error,warning --display-info "$work"/quern_*.changes
dpkg-deb -x "$work"/quern_*_"$(dpkg --print-architecture)".deb "$work/root"
# Control-flow protection is compiled in (endbr64 throughout), but Debian 12's start files
# (Scrt1.o, crti.o, crtn.o) carry no IBT/SHSTK property, so the linker leaves the marker
# out of every program there (dpkg's own too), and hardening-check reads only the marker.
cf=()
[ "$(objdump -d "$work"/root/usr/bin/quern-cli | grep -c endbr64)" -gt 0 ] && cf=(--nocfprotection)
hardening-check "${cf[@]}" "$work"/root/usr/bin/quern "$work"/root/usr/bin/quern-cli "$work"/root/usr/lib/*/quern/libquern-ftd2xx.so
echo "check-deb: package built and checked: $(cd "$work" && ls quern_*.deb)"
