#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/ (or $1); further arguments go to
# cmake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${@:2}" >/dev/null
cmake --build "$build" --parallel "$(nproc)" -- --no-print-directory >/dev/null
