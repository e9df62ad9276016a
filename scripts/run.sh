#!/usr/bin/env bash
# Builds Korvana (installs missing packages first) and runs it. Without a camera, two
# synthetic cameras stand in so that live pictures and recordings can be seen at once.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target korvana

if ! ls /dev/video* >/dev/null 2>&1; then
  export KORVANA_TEST_DEVICES="${KORVANA_TEST_DEVICES:-visitor,ball}"
fi
export KORVANA_HOME="${KORVANA_HOME:-$HOME/.local/share/korvana}"
mkdir -p "$KORVANA_HOME"
echo "Korvana: settings.xml and log.txt in $KORVANA_HOME"
# Recordings of a camera without a storage folder land in the working folder: this one, never
# the source tree.
cd "$KORVANA_HOME"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Korvana: no display found, running on a virtual X server (xvfb-run)"
  exec xvfb-run -a "$root/build/src/app/korvana" "$@"
fi
exec "$root/build/src/app/korvana" "$@"
