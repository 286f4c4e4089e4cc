#!/usr/bin/env bash
# Runs one test program under Wine for ctest (the test programs' emulator): wine_test.sh PROGRAM ARGS...
#
# - The program's output goes to private files, copied to ctest once Wine has exited. Wine
#   starts its desktop process (explorer.exe) and other helpers on demand from whichever
#   process first needs them, and they inherit that process's Unix stdout and stderr: given
#   ctest's pipe, one of them kept a finished case waiting until it timed out.
# - Wine's error messages are kept for the record (WINEDEBUG=-all,err+all), so a failing case
#   shows what Wine itself said.
# - The test program's main (tests/test_main.cpp) first writes the file named in
#   QVL_TEST_STARTED. A run that ends without that file never reached the program: Wine
#   failed to start it. Such a run, and only such a run, is started once more, and it is
#   written to wine-start-failures.log beside the program with Wine's exit code and messages.
#   A run that reached main is never repeated, whatever its result.
# - A run that has not reached main after QVL_START_SECONDS (90) hangs in Wine's start: it is
#   killed and counted as a failed start. A case still running after QVL_CASE_SECONDS (240,
#   below ctest's limit) is killed and fails with the output it wrote so far, which ctest's
#   own kill would lose. Either way, a case on a desktop of its own (tests/desktop_env.sh)
#   has that desktop's Wine server stopped and started again, so that nothing the killed run
#   left there (a process that no longer answers, a window in the way) meets the next case.
set -u
program=${1:?usage: wine_test.sh PROGRAM ARGS...}
log="$(cd "$(dirname "$program")" && pwd)/wine-start-failures.log"
work=$(mktemp -d "${TMPDIR:-/tmp}/qvl-wine-test.XXXXXX") || exit 1
start_limit=${QVL_START_SECONDS:-90}
case_limit=${QVL_CASE_SECONDS:-240}
child=
timer=
trap 'rm -rf "$work"' EXIT
trap '[ -n "$timer" ] && kill "$timer" 2>/dev/null; [ -n "$child" ] && kill -9 "$child" 2>/dev/null; show_output; exit 143' TERM INT HUP

source "$(dirname "${BASH_SOURCE[0]}")/desktop_env.sh"

export WINEDEBUG=-all,err+all
export QVL_TEST_STARTED="Z:${work//\//\\}\\started"

show_output() {
  cat "$work/out" 2>/dev/null
  cat "$work/err" >&2 2>/dev/null
}

# Waits up to $1 seconds for the child; true when it ended (its status in rc).
child_ended_within() {
  sleep "$1" &
  timer=$!
  local ended=
  wait -n -p ended "$child" "$timer"
  local status=$?
  if [ "$ended" = "$child" ]; then
    kill "$timer" 2>/dev/null
    wait "$timer" 2>/dev/null
    timer=
    rc=$status
    return 0
  fi
  timer=
  return 1
}

# The killed run's desktop, made new: every process of its prefix ends with the server.
renew_own_desktop() {
  [ -n "${qvl_desktop:-}" ] || return 0
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  wineserver -p >/dev/null 2>&1 || true
}

stop_child() {
  kill -9 "$child" 2>/dev/null
  wait "$child" 2>/dev/null
  child=
  renew_own_desktop
}

# Sets rc; hung to "start" or "case" when the run was killed for hanging.
run_once() {
  rm -f "$work/started" "$work/out" "$work/err"
  hung=
  wine "$@" >"$work/out" 2>"$work/err" &
  child=$!
  if child_ended_within "$start_limit"; then child=; return; fi
  if [ ! -e "$work/started" ]; then
    hung=start
    rc=124
    stop_child
    return
  fi
  if child_ended_within $((case_limit > start_limit ? case_limit - start_limit : 1)); then child=; return; fi
  hung=case
  rc=124
  stop_child
}

run_once "$@"
if [ ! -e "$work/started" ]; then
  why="Wine exited with $rc"
  [ "$hung" = start ] && why="Wine did not reach the program's main within $start_limit s (killed)"
  {
    echo "$(date -u '+%F %T') $* : $why before the test program's main; started again"
    sed 's/^/    /' "$work/err"
  } >>"$log"
  echo "wine_test.sh: the test program did not start ($why, messages below); started again" >&2
  sed 's/^/    /' "$work/err" >&2
  run_once "$@"
  if [ ! -e "$work/started" ]; then
    why="Wine exited with $rc"
    [ "$hung" = start ] && why="Wine did not reach the program's main within $start_limit s (killed)"
    echo "$(date -u '+%F %T') $* : did not start on the second try either ($why)" >>"$log"
    echo "wine_test.sh: the test program did not start on the second try either ($why)" >&2
    [ "$rc" -eq 0 ] && rc=1
  fi
fi
show_output
if [ "$hung" = case ]; then
  echo "wine_test.sh: the case was still running after $case_limit s and was killed; its output so far is above" >&2
fi
exit "$rc"
