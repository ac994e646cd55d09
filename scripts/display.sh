# Sourced: starts a virtual X display with a window manager and a notification-area host.
# start_display [with_tray] sets DISPLAY and display_pids, start_tray adds the notification area
# later; stop_display ends what they started.
# Each step waits until its program is ready, so that whatever starts next finds it there.

# Polls "$@" every tenth of a second for up to $1 seconds; fails when it never succeeds.
display_poll() {
    local tries=$(($1 * 10))
    shift
    until "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        ((tries > 0)) || return 1
        sleep 0.1
    done
}

display_has_wm() {
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}

display_has_tray() {
    [[ -n $(xdotool search --onlyvisible --class trayer) ]]
}

start_display() {
    local with_tray=${1:-yes} number_file
    display_pids=()
    # The server picks a free display number itself and reports it once it accepts clients,
    # so that displays started side by side never collide. It runs in a session of its own: a
    # Ctrl-C meant for the tool would end the server too, under the tool still ending its checks.
    number_file=$(mktemp)
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    display_pids+=($!)
    if ! display_poll 60 test -s "$number_file"; then
        rm -f "$number_file"
        echo "start_display: Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=:$(head -n 1 "$number_file")
    rm -f "$number_file"

    openbox >/dev/null 2>&1 &
    display_pids+=($!)
    display_poll 60 display_has_wm || {
        echo "start_display: openbox did not start" >&2
        return 1
    }
    [[ $with_tray != yes ]] || start_tray
}

# The notification area, on the display started already. A trayer that ends before its panel
# shows, or never shows it, is started again, up to three times.
start_tray() {
    local attempt pid log
    log=$(mktemp)
    for attempt in 1 2 3; do
        trayer --edge top --align right --widthtype request --height 24 --transparent false \
            --tint 0xdddddd >/dev/null 2>"$log" &
        pid=$!
        if display_poll 40 display_tray_or_gone "$pid" && display_has_tray; then
            display_pids+=("$pid")
            rm -f "$log"
            return 0
        fi
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    echo "start_tray: trayer did not start:" >&2
    cat "$log" >&2
    rm -f "$log"
    return 1
}

display_tray_or_gone() {
    display_has_tray || ! kill -0 "$1" 2>/dev/null
}

# The clients end before their server.
stop_display() {
    local i pid
    for ((i = ${#display_pids[@]} - 1; i >= 0; i--)); do
        pid=${display_pids[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    display_pids=()
}
