#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Quern and runs it with the given arguments:
#   ./run.sh --simulate[=SCENARIO]   the main window on a simulated adapter and logger
#                                    (headless machines: one simulated download on the command line)
#   ./run.sh COMMAND ...             quern-cli COMMAND ...
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >&2
case "${1:-}" in
  --simulate|--simulate=*)
    simulate="$1"
    shift
    if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
      exec build/bin/quern "$simulate" "$@"
    fi
    echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset); running the headless" \
         "quern-cli download $simulate --count 1 instead" >&2
    exec build/bin/quern-cli download "$simulate" --count 1 "$@"
    ;;
esac
exec build/bin/quern-cli "$@"
