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
# A first start gets settings to begin with: Korvana itself warns about a missing file.
if [ ! -e "$KORVANA_HOME/settings.xml" ]; then
  cat > "$KORVANA_HOME/settings.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<!-- Written by scripts/run.sh for a first start. Every key is explained in the README,
     section "Settings"; "Save Settings" keeps these comments. -->
<settings>
  <main>
    <!-- log.txt beside this file -->
    <logging>True</logging>
    <camcount>2</camcount>
  </main>
  <!-- The camera windows side by side below the master window. A camera records into the
       folder of its <path>, or into this folder without one. -->
  <cam id="0"><left>206</left><top>386</top></cam>
  <cam id="1"><left>640</left><top>386</top></cam>
</settings>
XML
  echo "Korvana: wrote starter settings to $KORVANA_HOME/settings.xml"
fi
# Recordings of a camera without a storage folder land in the working folder: this one, never
# the source tree.
cd "$KORVANA_HOME"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Korvana: no display found, running on a virtual X server (xvfb-run)"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$root/build/src/app/korvana" "$@"
fi
exec "$root/build/src/app/korvana" "$@"
