#!/usr/bin/env bash
# The capture folders form layers: base/ at the bottom uses no other folder, the concern
# folders never reach up into engine/ or panel/. Prints every include that breaks this.
set -u
capture="$1"
against_layers() {
  grep -rnE '#include "capture/[a-z]+/' "$capture/base" | grep -v '"capture/base/'
  for dir in devices frames graph motion network overlay recording; do
    grep -rnE '#include "capture/(engine|panel)/' "$capture/$dir"
  done
}
bad=$(against_layers)
if [ -n "$bad" ]; then
  printf 'includes against the layers:\n%s\n' "$bad"
  exit 1
fi
