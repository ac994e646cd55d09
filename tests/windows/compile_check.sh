#!/usr/bin/env bash
# Compiles every source of the tool for Windows with the MinGW-w64 cross compiler, syntax only,
# against Qt's headers: what is POSIX-only must stay behind a platform guard. No Windows program
# is built. Usage: compile_check.sh COMPILER SOURCE_DIR FORM_HEADER_DIR QT_INCLUDE_DIRS
# (QT_INCLUDE_DIRS separated by ":").
set -euo pipefail
compiler=$1 sources=$2 forms=$3
IFS=: read -r -a qt <<<"$4"

[[ -x $compiler ]] || {
    echo "FAIL: no MinGW-w64 compiler; scripts/setup.sh installs g++-mingw-w64-x86-64" >&2
    exit 1
}
includes=()
for dir in "${qt[@]}"; do
    includes+=(-isystem "$dir")
done

failed=0
for file in "$sources"/*.cpp; do
    "$compiler" -std=c++17 -fsyntax-only -Wall -Wextra -Werror "${includes[@]}" \
        -I "$sources" -I "$forms" "$file" || {
        echo "FAIL: $(basename "$file") does not compile for Windows" >&2
        failed=1
    }
done
((failed == 0)) && echo "PASS: every source compiles for Windows"
exit "$failed"
