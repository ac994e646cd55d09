#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/ (or $1), a line per step and
# CMake's progress lines; further arguments go to cmake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bash "$root/scripts/setup.sh"
echo "Configuring the build in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${@:2}" >/dev/null
echo "Building in $build"
cmake --build "$build" --parallel "$(nproc)" -- --no-print-directory
