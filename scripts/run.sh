#!/usr/bin/env bash
# Builds the tool and starts it in the current folder, where its setting.txt lives.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" "$root/build"
exec "$root/build/src/quorvel" "$@"
