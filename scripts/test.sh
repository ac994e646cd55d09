#!/usr/bin/env bash
# Builds everything and runs every test, twice: as built normally (build/), and built by clang
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), where a bounded run of the
# text functions' fuzzer joins the tests. The desktop test, the reruns under other locales and the
# compile check for Windows run in the normal build only. Both builds run whatever the other
# gave, so one run shows every failure; the exit status is non-zero if either failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
failed=()

# suite NAME BUILD_FOLDER CTEST_ARGUMENTS -- CMAKE_ARGUMENTS
suite() {
    local name=$1 build=$2 tests=() configure=()
    shift 2
    while (($#)) && [[ $1 != -- ]]; do tests+=("$1") && shift; done
    configure=("${@:2}")
    if ! bash "$root/scripts/build.sh" "$build" "${configure[@]}"; then
        failed+=("$name build")
        return
    fi
    echo "Running the tests in $build"
    (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" \
        "${tests[@]}") || failed+=("$name tests")
}

suite normal "$root/build" --
suite sanitized "$root/build-asan" --label-exclude "desktop|locale|windows" -- \
    -DCMAKE_CXX_COMPILER=clang++ -DVANTORA_SANITIZE=ON -DVANTORA_FUZZ=ON

if ((${#failed[@]})); then
    printf 'Failed: %s\n' "${failed[@]}"
    exit 1
fi
echo "Every test passed, in both builds"
