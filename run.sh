#!/usr/bin/env bash
# Installs what is missing, builds Quern and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >&2
if [[ "${1:-}" == "--simulate" ]]; then
  shift
  # Until the windows exist, the simulated run is the headless reading loop.
  echo "run.sh: no windows yet; running quern-cli download --simulate --count 1 headless" >&2
  exec build/bin/quern-cli download --simulate --count 1 "$@"
fi
exec build/bin/quern-cli "$@"
