#!/usr/bin/env bash
# The whole tool on a virtual desktop (Xvfb, openbox, trayer), driven as a user would drive it:
# tray icon clicks, the tray and table menus, typing, minimising, restarting, Russian, no tray.
# Usage: desktop_test.sh QUORVEL TESTHELPER SHOTS_FOLDER
# Screenshots of every step are left in SHOTS_FOLDER for people to look at.
set -Eeuo pipefail

quorvel=$(realpath "$1")
shots=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/display.sh"

for program in Xvfb openbox trayer xdotool xwininfo xprop import; do
    command -v "$program" >/dev/null || {
        echo "FAIL: $program is missing; scripts/setup.sh installs it" >&2
        exit 1
    }
done

tmp=$(mktemp -d)
tool_pid=
win=
shot_count=0
mkdir -p "$shots"
rm -f "$shots"/*.png
# A short helper path keeps the commands readable in the table and free of blanks.
cp "$2" "$tmp/testhelper"
helper=$tmp/testhelper
mkdir -m 700 "$tmp/runtime" "$tmp/home"
export HOME=$tmp/home

cleanup() {
    if [[ -n $tool_pid ]]; then
        kill "$tool_pid" 2>/dev/null || true
        wait "$tool_pid" 2>/dev/null || true
    fi
    stop_display
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

# The screen as the user sees it, kept under a numbered name.
shot() {
    shot_count=$((shot_count + 1))
    import -window root "$shots/$(printf %02d "$shot_count")-$1.png"
}

fail() {
    echo "FAIL: $*" >&2
    [[ -z ${DISPLAY:-} ]] || import -window root "$shots/failure.png" 2>/dev/null || true
    exit 1
}

step() {
    echo "-- $*"
}

# The longest any step waits: far beyond what a slow, busy machine needs, so that reaching it
# means what was waited for never came.
patience=120

# Polls "$@" every tenth of a second for up to $2 seconds, failing with $1 when time runs out.
wait_for() {
    local what=$1 tries=$(($2 * 10))
    shift 2
    until "$@"; do
        tries=$((tries - 1))
        ((tries > 0)) || fail "timed out waiting for $what"
        if [[ -n $tool_pid ]] && ! kill -0 "$tool_pid" 2>/dev/null; then
            fail "the tool ended while waiting for $what"
        fi
        sleep 0.1
    done
}

# The tool in the test folder, with a clean environment: the virtual display, the given
# language, and no session bus, so that its icon cannot end up in some other desktop's panel.
start_tool() {
    (cd "$tmp" && exec env -i PATH="$PATH" HOME="$HOME" DISPLAY="$DISPLAY" LANG="$1" \
        XDG_RUNTIME_DIR="$tmp/runtime" QT_QPA_PLATFORM=xcb "$quorvel") &
    tool_pid=$!
}

# Waits for the tool to end by itself and checks its exit code.
expect_exit() {
    local tries=$((patience * 10)) code=0
    while kill -0 "$tool_pid" 2>/dev/null; do
        tries=$((tries - 1))
        ((tries > 0)) || fail "the tool did not end after $1"
        sleep 0.1
    done
    wait "$tool_pid" || code=$?
    tool_pid=
    [[ $code == 0 ]] || fail "the tool ended with exit code $code after $1"
}

# --- Pixels -------------------------------------------------------------------------------

# The colours of a screen area, one pixel a line: "X Y R G B" relative to the area.
pixels() {
    import -window root -crop "$1x$2+$3+$4" -depth 8 txt:- | awk 'NR > 1 {
        split($1, at, /[,:]/); gsub(/[()]/, "", $2); split($2, c, ",")
        print at[1], at[2], c[1], c[2], c[3] }'
}

pixel() {
    pixels 1 1 "$1" "$2" | cut -d ' ' -f 3-
}

# Names the colour that most pixels of the screen area W H X Y show: grey, green, red or none.
# White, cyan, the panel's light grey and black text are no status colour.
area_colour() {
    pixels "$@" | awk '
        {
            r = $3; g = $4; b = $5
            max = r; if (g > max) max = g; if (b > max) max = b
            min = r; if (g < min) min = g; if (b < min) min = b
            if (g > r + 40 && g > b + 40) n["green"]++
            else if (r > g + 60 && r > b + 60) n["red"]++
            else if (max - min < 25 && max < 200 && min > 70) n["grey"]++
        }
        END {
            best = "none"; most = 15
            for (k in n) if (n[k] > most) { best = k; most = n[k] }
            print best
        }'
}

# --- Windows ------------------------------------------------------------------------------

# The ids of the shown windows that match, none when there is none.
shown() {
    xdotool search --onlyvisible "$@" 2>/dev/null || true
}

# The tray icon's window inside trayer's panel: sets icon_geom (W H X Y) and icon_x, icon_y.
find_icon() {
    local panel w h x y
    for panel in $(shown --class trayer); do
        # A line of the tree ends in the size and the absolute place: 22x22+0+0  +1001+1
        read -r w h x y < <(xwininfo -id "$panel" -tree 2>/dev/null | awk '
            /\("quorvel" "quorvel"\)/ && !found {
                split($(NF - 1), size, /[x+]/); split($NF, at, "+")
                print size[1], size[2], at[2], at[3]; found = 1 }') || continue
        icon_geom="$w $h $x $y"
        icon_x=$((x + w / 2))
        icon_y=$((y + h / 2))
        return 0
    done
    return 1
}

icon_is() {
    [[ $(area_colour $icon_geom) == "$1" ]]
}

# The main window when it is shown: sets win, win_x, win_y, win_w, win_h (its inner area).
find_window() {
    win=
    local id
    for id in $(shown --classname quorvel); do
        if xprop -id "$id" _NET_WM_NAME | grep -q "= \"$1\"$"; then
            win=$id
            break
        fi
    done
    [[ -n $win ]] || return 1
    eval "$(xwininfo -id "$win" | awk '
        /Absolute upper-left X/ { print "win_x=" $4 }
        /Absolute upper-left Y/ { print "win_y=" $4 }
        /Width:/ { print "win_w=" $2 }
        /Height:/ { print "win_h=" $2 }')"
}

window_hidden() {
    xwininfo -id "$win" | grep -q 'Map State: IsUnMapped'
}

window_active() {
    [[ $(xdotool getactivewindow 2>/dev/null) == "$win" ]]
}

# An open popup menu of the tool: sets menu_w, menu_h, menu_x, menu_y. Tooltips are too low
# to count.
find_menu() {
    local id x y w h
    for id in $(shown --classname quorvel); do
        [[ $id != "$win" ]] || continue
        read -r x y w h < <(xwininfo -id "$id" 2>/dev/null | awk '
            /Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
            /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }') || continue
        if ((${h:-0} > 50)); then
            menu_x=$x menu_y=$y menu_w=$w menu_h=$h
            return 0
        fi
    done
    return 1
}

no_menu() {
    ! find_menu
}

# Two clicks closer than the double-click time make a double click, which toggles nothing;
# clicks are kept apart as a user's would be.
last_click=0
click_icon() {
    local wait=$((last_click + 600000 - ${EPOCHREALTIME/./}))
    ((wait <= 0)) || sleep "0.$(printf %06d "$wait")"
    xdotool mousemove "$icon_x" "$icon_y" click "$1"
    last_click=${EPOCHREALTIME/./}
}

# Clicks entry N of the open menu's COUNT entries, all of one height.
menu_pick() {
    local y=$((menu_y + (2 * $1 - 1) * menu_h / (2 * $2)))
    xdotool mousemove $((menu_x + menu_w / 2)) "$y" click 1
    wait_for "the menu to close" $patience no_menu
}

# Opens the tray menu (Hide, Restore, Exit), keeps a screenshot named $2 if given, picks entry $1.
tray_menu() {
    click_icon 3
    wait_for "the tray menu" $patience find_menu
    [[ -z ${2:-} ]] || shot "$2"
    menu_pick "$1" 3
}

# --- The check table ----------------------------------------------------------------------

# Rows alternate white and cyan; the second row's cyan band gives the rows' places and height.
# Sets row_top (top of row 1) and row_h.
find_rows() {
    local top=$((win_y + 30)) band
    band=$(pixels 1 $((win_h - 90)) $((win_x + 13)) "$top" | awk '
        done { next }
        $3 == 0 && $4 == 255 && $5 == 255 { if (first == "") first = $2; last = $2; next }
        first != "" { done = 1 }
        END { if (first != "") print first, last }')
    [[ -n $band ]] || fail "no cyan row in the table"
    local first=$((top + ${band% *})) last=$((top + ${band#* }))
    row_h=$((last - first + 1))
    row_top=$((first - row_h))
}

# The status colour at the right end of row N's command cell.
row_icon() {
    local top=$((row_top + ($1 - 1) * row_h))
    area_colour 22 $((row_h - 6)) $((win_x + win_w - 11 - 24)) $((top + 3))
}

# The colour at the left end of row N's command cell, where no icon belongs (text is grey).
row_left() {
    local top=$((row_top + ($1 - 1) * row_h))
    area_colour 22 $((row_h - 6)) $((win_x + 11 + 32)) $((top + 3))
}

row_icon_is() {
    [[ $(row_icon "$1") == "$2" ]]
}

expect_row() {
    local row=$1 background=$2 colour=$3 seen
    seen=$(pixel $((win_x + 13)) $((row_top + (row - 1) * row_h + row_h / 2)))
    [[ $seen == "$background" ]] || fail "row $row is \"$seen\", not \"$background\""
    wait_for "row $row's icon to turn $colour" $patience row_icon_is "$row" "$colour"
    seen=$(row_left "$row")
    [[ $seen != green && $seen != red ]] || fail "row $row shows $seen at the left of its command"
}

# The middle of the command field: the first long white run across the command row.
find_command_field() {
    local run
    field_y=$((win_y + 23))
    run=$(pixels $((win_w - 22)) 1 $((win_x + 11)) "$field_y" | awk '
        done { next }
        $3 == 255 && $4 == 255 && $5 == 255 { if (start == "") start = $1; end = $1; next }
        start != "" && end - start > 20 { done = 1; next }
        { start = "" }
        END { if (start != "" && end - start > 20) print start, end }')
    [[ -n $run ]] || fail "no command field in the window"
    field_x=$((win_x + 11 + (${run% *} + ${run#* }) / 2))
}

# Every cyan band of the table's rows in view, top to bottom: "FIRST LAST" a line, as screen rows.
cyan_bands() {
    local top=$((win_y + 30))
    pixels 1 $((win_h - 90)) $((win_x + 13)) "$top" | awk -v top="$top" '
        $3 == 0 && $4 == 255 && $5 == 255 { if (first == "") first = $2; last = $2; next }
        first != "" { print top + first, top + last; first = "" }
        END { if (first != "") print top + first, top + last }'
}

# The lowest screen row of the table's rows area: the last white or cyan pixel down its left edge.
table_bottom() {
    local top=$((win_y + 30))
    pixels 1 $((win_h - 90)) $((win_x + 13)) "$top" | awk -v top="$top" '
        ($3 == 0 || $3 == 255) && $4 == 255 && $5 == 255 { last = $2 }
        END { print top + last }'
}

scrolled_to_end() {
    local last
    last=$(cyan_bands | tail -n 1)
    [[ -n $last ]] && ((${last#* } >= $(table_bottom) - 1))
}

# How far left of the table's right edge a row's colour ends, the row's middle at screen row $1:
# the scroll bar and the frame, and any gap beside the rows.
row_margin() {
    local left=$((win_x + 11)) width=$((win_w - 22))
    pixels "$width" 1 "$left" "$1" | awk -v width="$width" '
        $3 == 0 && $4 == 255 && $5 == 255 { last = $1 }
        END { print width - 1 - last }'
}

# The ink of the name in the row whose top is at screen row $1: the first run of dark columns
# from the left, at most 2 pixels apart, as "WIDTH HEIGHT".
name_ink() {
    pixels 90 $((row_h - 4)) $((win_x + 11)) $(($1 + 2)) | awk '
        $3 + $4 + $5 < 384 {
            ink[$1] = 1
            if (!($1 in high) || $2 < high[$1]) high[$1] = $2
            if ($2 > low[$1]) low[$1] = $2
        }
        END {
            start = -1; up = 1000; down = -1
            for (x = 0; x < 90; x++) {
                if (x in ink) {
                    if (start < 0) start = x
                    end = x
                    if (high[x] < up) up = high[x]
                    if (low[x] > down) down = low[x]
                } else if (start >= 0 && x - end > 2) break
            }
            if (start < 0) print 0, 0; else print end - start + 1, down - up + 1
        }'
}

file_has() {
    [[ -f $1 ]] && [[ $(wc -l <"$1") -ge $2 ]]
}

# ==========================================================================================

white="255 255 255"
cyan="0 255 255"

step "an English desktop with a notification area"
start_display yes
# The longest period, 99 minutes, in every file here: no repeat comes while the test runs and no
# check meets the bound, however slow the machine.
cat >"$tmp/setting.txt" <<EOF
5940000
x1 & x2
$helper exit 0
$helper once $tmp/once $tmp/gate
EOF
start_tool en_US.UTF-8

step "the tray icon appears grey, then red: x2 fails the first time, once let go"
wait_for "the tray icon" $patience find_icon
wait_for "the grey tray icon" $patience icon_is grey
shot tray-grey
[[ -z $(shown --name '^Vantora$') ]] || fail "the window shows at start"
touch "$tmp/gate"
wait_for "the red tray icon" $patience icon_is red
shot tray-red

step "a click on the tray icon shows the window, another hides it"
click_icon 1
wait_for "the window" $patience find_window Vantora
[[ "$win_w x $win_h" == "450 x 317" ]] || fail "the window measures $win_w x $win_h"
# Asked of the window manager: minimise and close, but no maximise.
functions=$(xprop -id "$win" _MOTIF_WM_HINTS | awk -F '[=,] *' '{ print $3 }')
((functions & 0x08 && functions & 0x20 && !(functions & 0x10))) ||
    fail "the window asks for the frame functions $functions"
find_rows
expect_row 1 "$white" green
expect_row 2 "$cyan" red
shot window
click_icon 1
wait_for "the window to hide" $patience window_hidden

step "minimising hides the window; Restore in the tray menu brings it back"
click_icon 1
wait_for "the window" $patience find_window Vantora
xdotool windowminimize "$win"
wait_for "the minimised window to hide" $patience window_hidden
tray_menu 2 tray-menu
english_menu_w=$menu_w english_menu_h=$menu_h
wait_for "the restored window" $patience find_window Vantora
wait_for "the restored window to be active" $patience window_active
! xprop -id "$win" _NET_WM_STATE | grep -q HIDDEN || fail "the restored window is still minimised"

step "a command added from the command field shows as a new row and runs"
find_command_field
xdotool mousemove "$field_x" "$field_y" click 1
xdotool type --delay 2 "$helper stamp $tmp/added.txt added"
xdotool mousemove $((win_x + win_w - 11 - 45)) "$field_y" click 1
wait_for "the added command to run" $patience file_has "$tmp/added.txt" 1
expect_row 3 "$white" green
shot added-row

step "Save in the table's menu writes the new line"
xdotool mousemove $((win_x + win_w / 2)) $((row_top + 2 * row_h + row_h / 2)) click 3
wait_for "the table menu" $patience find_menu
shot table-menu
# Delete, Delete all, Check, Check all (no full run is pending), Save.
menu_pick 5 5
expected="5940000
x1 & x2
$helper exit 0
$helper once $tmp/once $tmp/gate
$helper stamp $tmp/added.txt added"
saved_right() {
    [[ $(cat "$tmp/setting.txt") == "$expected" ]]
}
wait_for "setting.txt with the added line" $patience saved_right

step "Hide in the tray menu, then Exit while hidden ends the tool with code 0"
tray_menu 1
wait_for "the window to hide" $patience window_hidden
tray_menu 3
expect_exit "Exit with the window hidden"

step "a restart reads the saved file back: three rows, all passing now"
start_tool en_US.UTF-8
wait_for "the tray icon" $patience find_icon
wait_for "the green tray icon" $patience icon_is green
wait_for "the saved command to run again" $patience file_has "$tmp/added.txt" 2
shot restart-tray-green
click_icon 1
wait_for "the window" $patience find_window Vantora
find_rows
expect_row 1 "$white" green
expect_row 2 "$cyan" green
expect_row 3 "$white" green
shot restart-window
tray_menu 3
expect_exit "Exit with the window shown"

step "in Russian: the title and the tray menu"
start_tool ru_RU.UTF-8
wait_for "the tray icon" $patience find_icon
wait_for "the green tray icon" $patience icon_is green
click_icon 1
wait_for "the window titled Вантора" $patience find_window "Вантора"
[[ -z $(shown --name '^Vantora$') ]] || fail "an English title shows"
find_rows
expect_row 3 "$white" green
shot ru-window
click_icon 3
wait_for "the Russian tray menu" $patience find_menu
shot ru-tray-menu
# "Восстановить" is far longer than "Restore": the menu has the same three entries, wider.
((menu_h == english_menu_h && menu_w > english_menu_w + 20)) ||
    fail "the tray menu measures $menu_w x $menu_h, in English $english_menu_w x $english_menu_h"
menu_pick 3 3
expect_exit "Exit in Russian"

step "twelve rows: the row that brings the scroll bar leaves no gap, every name shows whole"
cp "$tmp/setting.txt" "$tmp/setting.three"
{
    echo 5940000
    echo x1
    for _ in $(seq 6); do echo "$helper exit 0"; done
} >"$tmp/setting.txt"
start_tool en_US.UTF-8
wait_for "the tray icon" $patience find_icon
wait_for "the green tray icon" $patience icon_is green
click_icon 1
wait_for "the window" $patience find_window Vantora
find_rows
expect_row 2 "$cyan" green
find_command_field
xdotool mousemove "$field_x" "$field_y" click 1
xdotool type --delay 2 "$helper exit 0"
add_x=$((win_x + win_w - 11 - 45))
xdotool mousemove "$add_x" "$field_y" click 1
wait_for "row 7's check" $patience row_icon_is 2 green
margin=$(row_margin $((row_top + row_h + row_h / 2)))
((margin <= 30)) || fail "with the scroll bar, the rows end $margin pixels left of the table's edge"
shot twelve-rows-scroll-bar
# Five more rows; a button takes a double click as two clicks.
xdotool click --repeat 5 1
# The wheel, turned down further than the table goes.
xdotool mousemove $((win_x + win_w / 2)) $((row_top + row_h / 2)) click --repeat 6 --delay 50 5
wait_for "the last row in view" $patience scrolled_to_end
shot twelve-rows-end
mapfile -t bands < <(cyan_bands)
((${#bands[@]} >= 2)) || fail "fewer than two cyan rows in view at the end of the table"
x12=${bands[-1]% *} x10=${bands[-2]% *}
read -r single_w single_h < <(name_ink $((x10 - row_h)))
for name in x10:$x10 x11:$((x10 + row_h)) x12:$x12; do
    read -r w h < <(name_ink "${name#*:}")
    ((w > single_w && h >= single_h)) ||
        fail "${name%%:*} shows ${w}x$h pixels of ink, x9 ${single_w}x$single_h: cut short"
done
tray_menu 3
expect_exit "Exit with twelve rows"
mv "$tmp/setting.three" "$tmp/setting.txt"
stop_display

step "without a notification area the window shows at start-up"
start_display no
start_tool en_US.UTF-8
wait_for "the window shown at start-up" $patience find_window Vantora
wait_for "the window to be active" $patience window_active
find_rows
expect_row 1 "$white" green
expect_row 2 "$cyan" green
expect_row 3 "$white" green
shot no-tray-window

step "a notification area that comes later is used: minimising hides the window"
start_tray
wait_for "the tray icon" $patience find_icon
xdotool windowminimize "$win"
wait_for "the minimised window to hide" $patience window_hidden
shot late-tray-hidden
click_icon 1
wait_for "the window" $patience find_window Vantora
wait_for "the window to be active" $patience window_active
# The frame's close button, here through the window manager's close key, ends the tool.
xdotool key alt+F4
expect_exit "closing the window"

echo "PASS: screenshots in $shots"
