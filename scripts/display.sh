# Sourced: starts a virtual X display with a window manager and a notification-area host.
# start_display [with_tray] sets DISPLAY and display_pids; stop_display ends what it started.

start_display() {
    local with_tray=${1:-yes} number=99
    while [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; do
        number=$((number + 1))
    done
    export DISPLAY=:$number
    display_pids=()
    Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    display_pids+=($!)
    for _ in $(seq 100); do
        [[ -e /tmp/.X11-unix/X$number ]] && break
        sleep 0.1
    done
    openbox >/dev/null 2>&1 &
    display_pids+=($!)
    if [[ $with_tray == yes ]]; then
        trayer --edge top --align right --widthtype request --height 24 --transparent false \
            --tint 0xdddddd >/dev/null 2>&1 &
        display_pids+=($!)
    fi
    sleep 1
}

stop_display() {
    local pid
    for pid in "${display_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${display_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    display_pids=()
}
