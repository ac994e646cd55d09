#!/usr/bin/env bash
# Builds the tool alone and starts it in the current folder, where its setting.txt lives, saying
# what it does as it goes. Without a display it first starts a virtual one (Xvfb, openbox,
# trayer) for the tool to live in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
bash "$root/scripts/setup.sh"
echo "Configuring the build in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
echo "Building the tool"
cmake --build "$build" --target quorvel --parallel "$(nproc)" -- --no-print-directory

if [[ -z ${DISPLAY:-} ]]; then
    source "$root/scripts/display.sh"
    # Qt wants a runtime folder that only its user may enter; this one goes with the display.
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    trap 'stop_display; rm -rf "$XDG_RUNTIME_DIR"' EXIT
    echo "Starting a virtual display with a notification area"
    start_display
    echo "No display: started the virtual display $DISPLAY with a notification area."
    echo "Look at it with:  DISPLAY=$DISPLAY import -window root shot.png"
    echo "Click the tray icon (top right) with:  DISPLAY=$DISPLAY xdotool mousemove 1012 12 click 1"
fi
echo "Starting the tool in $PWD"
"$build/src/quorvel" "$@"
