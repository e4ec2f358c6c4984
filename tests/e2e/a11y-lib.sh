# tests/e2e/a11y-lib.sh - a private session bus with its accessibility bus switched on, for the tests that read the program as a screen reader does.
# shellcheck shell=bash

A11Y_PY=/usr/bin/python3  # Debian's, where python3-pyatspi lives
A11Y_ATSPI="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/atspi.py"

# a11y_session "$@" - outside the session: checks what it needs, runs the calling script
# again inside a private session bus (dbus-run-session) and exits with its status. Inside
# (NOKKURA_A11Y_SESSION set) it returns at once. The bus's folders lie in the test's
# working folder, so nothing of it outlives the test.
a11y_session() {
  [ -n "${NOKKURA_A11Y_SESSION:-}" ] && return 0
  command -v dbus-run-session >/dev/null || e2e_skip "dbus-run-session is not installed (dbus-bin; scripts/install-deps)"
  command -v dbus-send >/dev/null || e2e_skip "dbus-send is not installed (dbus-bin; scripts/install-deps)"
  [ -x /usr/libexec/at-spi-bus-launcher ] || e2e_skip "the accessibility bus launcher is not installed (at-spi2-core; scripts/install-deps)"
  "$A11Y_PY" -c 'import pyatspi' 2>/dev/null || e2e_skip "python3-pyatspi is not installed (scripts/install-deps)"
  command -v xprop >/dev/null || e2e_skip "xprop is not installed (x11-utils; scripts/install-deps)"
  local had_bus_property status runtime="$WORK/bus/runtime"
  had_bus_property=$(xprop -root AT_SPI_BUS 2>/dev/null | grep -c '=')
  mkdir -p "$runtime" "$WORK/bus/home" "$WORK/bus/config" "$WORK/bus/cache" "$WORK/bus/data"
  chmod 0700 "$runtime"
  # The session, and every process it starts, ends before this test does.
  "$A11Y_PY" "$A11Y_ATSPI" session env NOKKURA_A11Y_SESSION=1 XDG_RUNTIME_DIR="$runtime" \
    XDG_CONFIG_HOME="$WORK/bus/config" XDG_CACHE_HOME="$WORK/bus/cache" XDG_DATA_HOME="$WORK/bus/data" \
    HOME="$WORK/bus/home" dbus-run-session -- bash "$0" "$@"
  status=$?
  # The bus launcher may publish the bus on the display's root window: the next test's
  # program would find a bus that is gone.
  if [ "$had_bus_property" = 0 ] && xprop -root AT_SPI_BUS 2>/dev/null | grep -q '='; then
    xprop -root -remove AT_SPI_BUS
  fi
  exit "$status"
}

# a11y_enable - inside the session: accessibility on, as a screen reader switches it on
# (the IsEnabled property of org.a11y.Status); the bus starts when first asked.
a11y_enable() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null ||
    e2e_fail "could not switch accessibility on through org.a11y.Status IsEnabled"
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null ||
    e2e_fail "the accessibility bus did not start (org.a11y.Bus GetAddress)"
}
