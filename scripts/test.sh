#!/usr/bin/env bash
# Builds Korvana with its tests and runs them all (installs missing packages first).
#   KORVANA_SANITIZE=address scripts/test.sh   AddressSanitizer + UndefinedBehaviorSanitizer
#   KORVANA_SANITIZE=thread  scripts/test.sh   ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=build
flags=()
case "${KORVANA_SANITIZE:-}" in
  "") ;;
  address)
    build=build-asan; flags=(-DKORVANA_ASAN=ON)
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp ${LSAN_OPTIONS:-}" ;;
  thread)
    build=build-tsan; flags=(-DKORVANA_TSAN=ON)
    # die_after_fork=0: the tests start the test camera with QProcess from a threaded process.
    export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp die_after_fork=0 ${TSAN_OPTIONS:-}" ;;
  *) echo "KORVANA_SANITIZE must be address or thread" >&2; exit 2 ;;
esac

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "$build"
cd "$build" && ctest --output-on-failure -j 2 --timeout 300
