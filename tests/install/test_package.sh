#!/usr/bin/env bash
# tests/install/test_package.sh BUILD ID - the Debian package as a user gets it (as root
# only: it installs into /usr). Builds the package from the build's install rules, lets
# lintian look at it, installs it with apt-get, starts the program as the launcher's Exec
# line names it until the open dialog shows, removes the package, and checks that
# nothing of it is left.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 id=$2
log() { echo "install.package: $*" >&2; }
skip() { log "skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "not root: installing a package needs root"
# The package goes into /usr for the whole machine: one test run at a time installs and
# removes it, so that two runs on one machine do not remove each other's package. The
# wait is well inside the test's timeout (600 s), so that a run kept waiting skips.
mkdir -p /run/lock
exec 7>/run/lock/nokkura-package.lock
flock -w 240 7 || skip "another test run has held the package for 4 minutes"
for tool in cpack lintian apt-get dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps)"
done
if dpkg-query -W -f='${Status}' nokkura 2>/dev/null | grep -q 'ok installed'; then
  skip "a nokkura package is installed on this machine already; it is left alone"
fi

work=$(mktemp -d /tmp/nokkura-package.XXXXXX)
installed=0
apt() { apt-get -o DPkg::Lock::Timeout=300 -y -q "$@"; }
finish() {
  local status=$?
  [ "$installed" = 1 ] && apt purge nokkura >/dev/null 2>&1
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
fail() { log "FAILED: $*"; exit 1; }

# ---- the package ----
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/nokkura_*_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no nokkura_VERSION_ARCH.deb: $(ls "$work")"
deb=${debs[0]}
log "built $(basename "$deb")"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(basename "$deb")" = "nokkura_$(field Version)_$(field Architecture).deb" ] || fail "the file name does not follow the control fields"
for f in Maintainer Section Priority Depends Recommends; do [ -n "$(field $f)" ] || fail "the package has no $f"; done
field Depends | grep -q 'libqt6widgets6' || fail "the dependencies were not computed from the executable: $(field Depends)"
# The print system is loaded by the first print, so only the package's own line names it.
field Depends | grep -q 'libcups2' || fail "the package does not depend on the print system (libcups2): $(field Depends)"
# Without a Japanese font every text is empty boxes: that is a dependency, not a wish.
field Depends | grep -q 'fonts-vlgothic | fonts-ipafont-gothic' || fail "Depends lacks the Japanese font: $(field Depends)"
for r in xdg-utils qt6-translations-l10n qt6-wayland libxcursor1; do
  field Recommends | grep -q "$r" || fail "Recommends lacks $r: $(field Recommends)"
done
field Recommends | grep -q fonts- && fail "a font is only recommended: $(field Recommends)"
dpkg-deb -c "$deb" >"$work/contents" || fail "dpkg-deb cannot list the package"
grep -q ' ./usr/share/doc/nokkura/copyright$' "$work/contents" || fail "no copyright file in the package"
grep -q ' ./usr/share/doc/nokkura/changelog.gz$' "$work/contents" || fail "no compressed changelog in the package"

lintian --allow-root "$deb" >"$work/lintian.log" 2>&1
[ -s "$work/lintian.log" ] && sed 's/^/  lintian: /' "$work/lintian.log" >&2
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"

# ---- installed, started from the launcher, removed ----
apt install "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install $deb"; }
installed=1
dpkg -L nokkura | sort >"$work/files"
launcher=/usr/share/applications/$id.desktop
[ -f "$launcher" ] || fail "the package installed no $launcher"
exec_line=$(sed -n 's/^Exec=//p' "$launcher")
program=$(PATH=/usr/bin:/bin command -v "${exec_line%% *}") || fail "the launcher's Exec=$exec_line names no program"
[ "$program" = /usr/bin/nokkura ] || fail "the launcher's Exec=$exec_line starts $program, not /usr/bin/nokkura"

if [ -n "${DISPLAY:-}" ]; then
  # The open dialog of the start, then its cancel, which ends the program.
  bash "$here/package_start.sh" "$program" || fail "the installed program did not start as it should"
else
  log "no DISPLAY: the installed program is not started"
fi

apt purge nokkura >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get purge nokkura"; }
installed=0
left=()
while read -r path; do
  [ -f "$path" ] || [ -L "$path" ] && left+=("$path")
  case "$path" in */nokkura) [ -d "$path" ] && left+=("$path") ;; esac
done <"$work/files"
[ ${#left[@]} -eq 0 ] || fail "left behind after the removal: ${left[*]}"
dpkg-query -W -f='${Status}' nokkura 2>/dev/null | grep -q 'ok installed' && fail "dpkg still lists nokkura"
log "installed, started and removed without a trace"
