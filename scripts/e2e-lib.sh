# scripts/e2e-lib.sh - the X session the tests, the benchmarks and the CPU measurements run in.
#
# Sourced by scripts/run-tests, scripts/run-bench and tests/e2e/lib.sh, and through the
# last by every end-to-end test, scripts/idle-cpu and scripts/page-cpu. It starts Xvfb on
# a display the server picks and a private XDG_RUNTIME_DIR, and stops what it started.
# Every wait polls for its condition and says what it waited for when it gives up.
# shellcheck shell=bash

# session_log MESSAGE... - a line of the script's own output.
session_log() { printf '%s: %s\n' "${SESSION_NAME:-session}" "$*" >&2; }

# session_poll TIMEOUT_SECONDS COMMAND... - runs COMMAND every 0.05 s until it succeeds;
# status 1 when the time runs out. The one polling loop: the end-to-end tests' e2e_poll
# is this too.
session_poll() {
  local timeout=$1; shift
  local deadline=$((SECONDS + timeout))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.05
  done
}

# session_alive PID - true while PID runs (a zombie counts as ended).
session_alive() {
  local state
  [ -r "/proc/$1/stat" ] || return 1
  state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ -n "$state" ] && [ "$state" != Z ]
}

# session_cpu_ns PID - the time on a CPU of all the threads of PID, in nanoseconds: the
# scheduler's own count from /proc/PID/task/*/schedstat, exact where the clock ticks of
# /proc/PID/stat (10 ms each) would read nothing.
session_cpu_ns() {
  local sum=0 t
  for t in /proc/"$1"/task/*/schedstat; do sum=$((sum + $(cut -d' ' -f1 "$t" 2>/dev/null || echo 0))); done
  echo "$sum"
}

# session_stop PID NAME - ends a process this session started: TERM, then KILL after 10 s.
session_stop() {
  local pid=$1 name=$2
  [ -n "$pid" ] || return 0
  session_alive "$pid" || { wait "$pid" 2>/dev/null; return 0; }
  kill -TERM "$pid" 2>/dev/null
  if ! session_poll 10 eval "! session_alive $pid"; then
    session_log "$name (pid $pid) did not end on TERM; killing it"
    kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null
  return 0
}

# session_private_runtime_dir DIR - a private XDG_RUNTIME_DIR below DIR (mode 0700).
session_private_runtime_dir() {
  export XDG_RUNTIME_DIR="$1/xdg-runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 0700 "$XDG_RUNTIME_DIR"
}

# session_start_xvfb LOGDIR [SIZE] - starts Xvfb with a screen of SIZE pixels (1280x1024
# by default) and exports DISPLAY; sets XVFB_PID. The server picks the display itself
# (-displayfd): it takes the first number whose sockets it could really bind, the abstract
# one included, which a server of another root or container on this machine holds without
# a lock file or socket file to be seen here, and writes the number once clients can
# connect. A display that merely answers may be another's. -noreset: by default the server
# resets whenever its last client disconnects, and a client that connects during the reset
# is dropped ("could not connect to display"), which happens between two tests or two
# xdotool calls; without resets it never is.
session_start_xvfb() {
  local logdir=$1 size=${2:-1280x1024} number="$1/xvfb.display" n
  if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    session_log "Xvfb or xdotool is not installed (scripts/install-deps installs them): no display"
    return 1
  fi
  rm -f "$number"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset </dev/null >"$logdir/xvfb.log" 2>&1 3>"$number" 8>&- 9>&- &
  XVFB_PID=$!
  if ! session_poll 30 eval "grep -qx '[0-9][0-9]*' '$number' || ! session_alive $XVFB_PID"; then
    session_log "gave up after 30 s waiting for Xvfb to name the display it listens on"
    session_stop "$XVFB_PID" Xvfb
    XVFB_PID=
    return 1
  fi
  n=$(cat "$number")
  if [ -z "$n" ] || ! session_alive "$XVFB_PID"; then
    session_log "Xvfb ended without a display:"
    sed 's/^/  Xvfb: /' "$logdir/xvfb.log" >&2
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=
    return 1
  fi
  export DISPLAY=":$n"
}
