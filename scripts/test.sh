#!/usr/bin/env bash
# Builds everything and runs every test, twice: as built normally (build/), and built by clang
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), where a bounded run of the
# text functions' fuzzer joins the tests. The desktop test, the reruns under other locales and the
# compile check for Windows run in the normal build only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" "$root/build"
(cd "$root/build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)")
bash "$root/scripts/build.sh" "$root/build-asan" -DCMAKE_CXX_COMPILER=clang++ \
    -DVANTORA_SANITIZE=ON -DVANTORA_FUZZ=ON
(cd "$root/build-asan" && ctest --output-on-failure --parallel "$(nproc)" --label-exclude "desktop|locale|windows")
