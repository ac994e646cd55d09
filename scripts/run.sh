#!/usr/bin/env bash
# Builds the tool and starts it in the current folder, where its setting.txt lives.
# Without a display it first starts a virtual one (Xvfb, openbox, trayer) for the tool to live in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" "$root/build"

if [[ -z ${DISPLAY:-} ]]; then
    source "$root/scripts/display.sh"
    trap stop_display EXIT
    start_display
    echo "No display: started the virtual display $DISPLAY with a notification area."
    echo "Look at it with:  DISPLAY=$DISPLAY import -window root shot.png"
    echo "Click the tray icon (top right) with:  DISPLAY=$DISPLAY xdotool mousemove 1012 12 click 1"
fi
"$root/build/src/quorvel" "$@"
