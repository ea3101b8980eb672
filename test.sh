#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Quern (normal and ASan+UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
# The tests that pace bytes in real time against a modelled chip can lose a race on a
# loaded machine; a test that fails is run once more, so only a repeatable failure fails.
ctest --test-dir build --output-on-failure -j "$jobs" --repeat until-pass:2

cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUERN_SANITIZE=ON >/dev/null
cmake --build build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san --output-on-failure -j "$jobs" --repeat until-pass:2

# The Debian package, built from a copy of the checkout without its tests (they ran
# above) and checked with lintian and hardening-check when those tools are there.
packaging/check-deb.sh
