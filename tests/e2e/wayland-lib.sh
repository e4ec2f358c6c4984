# tests/e2e/wayland-lib.sh - drives the real program on a Wayland compositor of the test's own like a user: sway headless, keys typed with wtype, windows read from swaymsg.
#
# Sourced after lib.sh (for its reports, waits and the program's start and end), in place
# of its e2e_init: the test needs no X display, and has none, so that the program cannot
# reach one. The compositor is sway on its headless back end with the software renderer,
# a configuration of its own and a private runtime folder; sway refuses to run as root,
# so under root it runs as nobody, and the program (root) reaches its socket by the
# socket's full path. A virtual keyboard is held for the compositor's whole life: each
# wtype adds one of its own for the moment it types, and a seat without a keyboard
# between two of them would make the toolkit drop its keyboard and lose the first keys
# of the next. Every wait polls for a condition and says what it waited for.
# shellcheck shell=bash disable=SC2034  # the variables are for the test scripts

WL_SWAY_PID=   # the compositor
WL_KEYS_PID=   # the virtual keyboard held for its life
WL_DIR=        # its runtime folder: its sockets and configuration
WL_WIN=        # the window a wait found: sway's id of it
WL_WIN_LIST=   # the program's windows as seen last, for a report

# wl_init PROGRAM - checks what the test needs and makes its working folder, as e2e_init
# does for the X tests: the program's state folder is the test's own, and so is its
# runtime folder; the program talks Wayland only.
wl_init() {
  e2e_init_program "$@"
  local tool
  for tool in sway swaymsg wtype jq grim identify; do
    command -v "$tool" >/dev/null || e2e_skip "$tool is not installed (scripts/install-deps)"
  done
  if [ "$(id -u)" = 0 ]; then
    command -v setpriv >/dev/null || e2e_skip "setpriv is not installed (scripts/install-deps): sway does not run as root"
    id nobody >/dev/null 2>&1 || e2e_skip "no user nobody to run sway as: it does not run as root"
  fi
  e2e_init_work
  session_private_runtime_dir "$WORK"
  unset DISPLAY
  export QT_QPA_PLATFORM=wayland
  trap wl_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# Stops the compositor if the test left it running (the program then loses its
# connection and ends), then ends the program and removes the working folder.
wl_cleanup() {
  local status=$?
  wl_stop_compositor
  (exit "$status")
  e2e_cleanup
}

# wl_fail MESSAGE - e2e_fail with the compositor's picture of the screen and the
# program's windows as it saw them last.
wl_fail() {
  if [ -n "$WL_SWAY_PID" ] && session_alive "$WL_SWAY_PID"; then
    grim "$ARTIFACTS/$TEST_NAME-failure.png" 2>/dev/null && e2e_log "screenshot: $ARTIFACTS/$TEST_NAME-failure.png"
    WL_WIN_LIST=$(wl_windows)
  fi
  e2e_log "the program's windows (id, focused, title):"
  printf '%s\n' "${WL_WIN_LIST:-  none}" | sed 's/^/  /' >&3
  e2e_fail "$@"
}

# ---- the compositor ----

_compositor_up() {
  session_alive "$WL_SWAY_PID" || return 0
  local s
  WAYLAND_DISPLAY='' SWAYSOCK=''
  for s in "$WL_DIR"/wayland-[0-9]*; do [ -S "$s" ] && WAYLAND_DISPLAY=$s; done
  for s in "$WL_DIR"/sway-ipc.*.sock; do [ -S "$s" ] && SWAYSOCK=$s; done
  [ -n "$WAYLAND_DISPLAY" ] && [ -n "$SWAYSOCK" ] && SWAYSOCK=$SWAYSOCK swaymsg -t get_version
}

_has_keyboard() { swaymsg -t get_seats | jq -e 'any(.[].devices[]; .type == "keyboard")'; }

# wl_start_compositor - starts sway headless on a screen of 1280 x 1024 and waits until
# it answers, then holds a virtual keyboard on its seat; exports WAYLAND_DISPLAY and
# SWAYSOCK. Skips the test where the compositor cannot start on this machine.
wl_start_compositor() {
  local as=()
  WL_DIR=$(mktemp -d /tmp/nokkura-wayland.XXXXXX)
  printf '%s\n' 'xwayland disable' 'output HEADLESS-1 resolution 1280x1024' >"$WL_DIR/sway.conf"
  if [ "$(id -u)" = 0 ]; then
    chown -R nobody: "$WL_DIR"
    as=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  fi
  env -i PATH="$PATH" HOME="$WL_DIR" XDG_RUNTIME_DIR="$WL_DIR" WLR_BACKENDS=headless \
    WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 "${as[@]}" sway -c "$WL_DIR/sway.conf" \
    </dev/null >"$WORK/sway.log" 2>&1 3>&- &
  WL_SWAY_PID=$!
  if ! e2e_poll "$E2E_TIMEOUT" _compositor_up || ! session_alive "$WL_SWAY_PID" || ! _compositor_up >/dev/null 2>&1; then
    e2e_log "sway's last words:"
    grep -v DEBUG "$WORK/sway.log" | tail -n 15 | sed 's/^/  | /' >&3
    e2e_skip "sway cannot start headless on this machine"
  fi
  export WAYLAND_DISPLAY SWAYSOCK
  # Typing nothing, it waits an hour: long past any test.
  wtype -s 3600000 -- '' </dev/null >>"$WORK/sway.log" 2>&1 3>&- &
  WL_KEYS_PID=$!
  e2e_poll "$E2E_TIMEOUT" _has_keyboard || wl_fail "timed out after ${E2E_TIMEOUT} s waiting for a virtual keyboard on the compositor's seat"
  e2e_log "sway (pid $WL_SWAY_PID) on $WAYLAND_DISPLAY"
}

# wl_kill_compositor SIGNAL - the compositor crashes: ends it with SIGNAL and waits for it.
wl_kill_compositor() {
  kill "-$1" "$WL_SWAY_PID"
  wait "$WL_SWAY_PID" 2>/dev/null
  WL_SWAY_PID=
  wl_stop_compositor
}

# wl_stop_compositor - ends the compositor, its keyboard and its folder, where still there.
wl_stop_compositor() {
  [ -n "$WL_SWAY_PID" ] && session_stop "$WL_SWAY_PID" sway
  [ -n "$WL_KEYS_PID" ] && session_stop "$WL_KEYS_PID" wtype
  [ -n "$WL_DIR" ] && rm -rf "$WL_DIR"
  WL_SWAY_PID='' WL_KEYS_PID='' WL_DIR=''
  return 0
}

# ---- windows ----

# wl_windows - the program's windows on the compositor, as sway tells them: its id,
# whether it has the keyboard focus, its title; one window a line, tab-separated. A
# window is the program's by the process on the other end of its connection.
wl_windows() {
  swaymsg -t get_tree 2>/dev/null | jq -r --argjson pid "$PID" '
    .. | objects | select((.type == "con" or .type == "floating_con") and .pid == $pid)
    | "\(.id)\t\(.focused)\t\(.name // "")"'
}

_window_titled() {
  WL_WIN_LIST=$(wl_windows)
  WL_WIN=$(printf '%s\n' "$WL_WIN_LIST" | awk -F '\t' -v t="$1" '$3 == t { print $1; exit }')
  [ -n "$WL_WIN" ]
}

# wl_wait_window TITLE WHAT - waits for a window of the program titled exactly TITLE,
# WHAT naming the moment; sets WL_WIN.
wl_wait_window() {
  e2e_poll "$E2E_TIMEOUT" _window_titled "$1" ||
    wl_fail "timed out after ${E2E_TIMEOUT} s waiting for a window \"$1\" $2"
}

_window_gone() { WL_WIN_LIST=$(wl_windows); ! printf '%s\n' "$WL_WIN_LIST" | grep -q "^$1	"; }

# wl_wait_gone ID WHAT - waits until the window is no longer there.
wl_wait_gone() {
  e2e_poll "$E2E_TIMEOUT" _window_gone "$1" || wl_fail "timed out after ${E2E_TIMEOUT} s waiting for $2 to close"
}

_window_focused() { WL_WIN_LIST=$(wl_windows); printf '%s\n' "$WL_WIN_LIST" | grep -q "^$1	true	"; }

# wl_focus ID - gives the window the keyboard focus, as a click on it would, and waits
# until the compositor has.
wl_focus() {
  swaymsg "[con_id=$1] focus" >/dev/null || wl_fail "sway could not focus window $1"
  e2e_poll "$E2E_TIMEOUT" _window_focused "$1" ||
    wl_fail "timed out after ${E2E_TIMEOUT} s waiting for window $1 to have the keyboard focus"
}

# ---- output ----

# The window's place on the screen as grim takes it: "X,Y WxH".
_window_rect() {
  swaymsg -t get_tree 2>/dev/null | jq -r --argjson id "$1" '
    .. | objects | select(.id == $id) | .rect | "\(.x),\(.y) \(.width)x\(.height)"'
}

# The window's own part of the screen holds more than one colour, then the whole screen.
_drawn() {
  local rect
  rect=$(_window_rect "$2") && [ -n "$rect" ] && grim -g "$rect" "$1" &&
    [ "$(identify -format '%k' "$1")" -gt 1 ] && grim "$1"
}

# wl_screenshot NAME ID - the screen into the artefacts once the window ID is drawn on
# it (a window is in sway's tree before its first frame); prints the file's path.
wl_screenshot() {
  local file="$ARTIFACTS/$TEST_NAME-$1.png"
  e2e_poll "$E2E_TIMEOUT" _drawn "$file" "$2" || wl_fail "timed out after ${E2E_TIMEOUT} s waiting for window $2 drawn on the screen"
  echo "$file"
}

# ---- input ----

# wl_type ARG... - types to the focused window: wtype's words, text and -k KEY
# (xkbcommon's names: Return, Escape, Next).
wl_type() { wtype "$@" || wl_fail "wtype could not type $*"; }
