# scripts/e2e-lib.sh - the X session the tests, the benchmarks and the CPU measurements run in.
#
# Sourced by scripts/run-tests, scripts/run-bench and tests/e2e/lib.sh, and through the
# last by every end-to-end test, scripts/idle-cpu and scripts/page-cpu. It starts Xvfb on
# a free display and a private XDG_RUNTIME_DIR, and stops what it started. Every wait
# polls for its condition and says what it waited for when it gives up.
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

# session_start_xvfb LOGDIR [SIZE] [FIRST] - starts Xvfb with a screen of SIZE pixels
# (1280x1024 by default) on the first free display of the 110 from :FIRST upwards (:90 by
# default) and exports DISPLAY; sets XVFB_PID. A display whose socket or lock file exists
# is taken; when two runs race for the same one, the loser's Xvfb exits and it tries the
# next. -noreset: by default the server resets whenever its last client disconnects, and a
# client that connects during the reset is dropped ("could not connect to display"),
# which happens between two tests or two xdotool calls; without resets it never is.
session_start_xvfb() {
  local logdir=$1 size=${2:-1280x1024} first=${3:-90} n
  if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    session_log "Xvfb or xdotool is not installed (scripts/install-deps installs them): no display"
    return 1
  fi
  for n in $(seq "$first" $((first + 109))); do
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp -noreset </dev/null >"$logdir/xvfb.log" 2>&1 8>&- 9>&- &
    XVFB_PID=$!
    # Up when a client can ask it for its size; gone when it lost the race for :n.
    local deadline=$((SECONDS + 30))
    while session_alive "$XVFB_PID"; do
      if DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
        export DISPLAY=":$n"
        return 0
      fi
      if [ "$SECONDS" -ge "$deadline" ]; then
        session_log "gave up after 30 s waiting for Xvfb :$n to answer xdotool getdisplaygeometry"
        session_stop "$XVFB_PID" Xvfb
        XVFB_PID=
        return 1
      fi
      sleep 0.1
    done
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=
  done
  session_log "no free X display between :$first and :$((first + 109))"
  return 1
}
