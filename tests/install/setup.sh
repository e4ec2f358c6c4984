#!/usr/bin/env bash
# tests/install/setup.sh BUILD PREFIX - installs the build into PREFIX, afresh, for the
# tests that look at the installed program. cmake's install list of the build is put back
# as it was: it belongs to whoever installed from this build before.
set -euo pipefail
build=$1 prefix=$2
manifest=$build/install_manifest.txt
saved=$(mktemp)
trap 'rm -f "$saved"' EXIT
had=0
[ -f "$manifest" ] && cp -p "$manifest" "$saved" && had=1
rm -rf "$prefix"
status=0
cmake --install "$build" --prefix "$prefix" >/dev/null || status=$?
if [ "$had" = 1 ]; then cp -p "$saved" "$manifest"; else rm -f "$manifest"; fi
exit "$status"
