#!/usr/bin/env bash
# Runs the desktop program (built with the test hook) under a private X server with a test
# script injected into its page; the program's exit code is the test's result.
#
#   run_gui_test.sh PROGRAM SCRIPT OUT_DIR DISPLAY_BASE [--window-manager]
#                   [--demo-site DEMO_PROGRAM MEDIA_CACHE] [--then SCRIPT]
#
# --demo-site starts the demo catalogue first (media made once in MEDIA_CACHE, a small large
# file and a rate limit so progress shows but stays short), points the program at it, loads the
# journey helpers beside the harness, and stops the demo site by its process id at the end.
# --then runs the program a second time over the same home folder with another script, for
# what must survive a restart.
set -uo pipefail

program=$1
script=$2
out_dir=$3
display_base=$4
shift 4
use_wm=no
demo_program=
demo_cache=
second_script=
while [ $# -gt 0 ]; do
  case $1 in
    --window-manager) use_wm=yes; shift ;;
    --demo-site)
      [ $# -ge 3 ] || { echo "--demo-site needs PROGRAM and MEDIA_CACHE" >&2; exit 2; }
      demo_program=$2; demo_cache=$3; shift 3 ;;
    --then)
      [ $# -ge 2 ] || { echo "--then needs a script" >&2; exit 2; }
      second_script=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
demo_pid=
cleanup() {
  if [ -n "$demo_pid" ]; then
    kill "$demo_pid" 2>/dev/null
    wait "$demo_pid" 2>/dev/null
  fi
  # The web view's helper processes may still be writing their caches for a moment.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$out_dir"

export HOME=$work/home
export XDG_DATA_HOME=$work/data
export XDG_CONFIG_HOME=$work/config
export XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export GSETTINGS_BACKEND=memory
export NO_AT_BRIDGE=1

export LUMARO_TEST_OUT=$out_dir
export LUMARO_TEST_FIXTURES=$here/fixtures
export LUMARO_PROGRAM=$program
export LUMARO_USE_WM=$use_wm
scripts=$here/harness.js

if [ -n "$demo_program" ]; then
  # 1 MiB/s for every media file: a small download takes a second or two, the 6 MiB large
  # file six, and the player's stream still outruns playback.
  "$demo_program" --cache "$demo_cache" --env-file "$work/demo.env" --large-size 6 \
    --rate-limit 1048576 >"$work/demo.out" 2>&1 &
  demo_pid=$!
  # The file appears once every site listens; the first run also makes the media.
  for _ in $(seq 1 1200); do
    [ -f "$work/demo.env" ] && break
    if ! kill -0 "$demo_pid" 2>/dev/null; then
      echo "the demo site ended early:" >&2
      cat "$work/demo.out" >&2
      demo_pid=
      exit 1
    fi
    sleep 0.1
  done
  if [ ! -f "$work/demo.env" ]; then
    echo "the demo site did not start in time" >&2
    exit 1
  fi
  # shellcheck disable=SC1091
  source "$work/demo.env"
  scripts=$scripts:$here/journey_lib.js
  export LUMARO_RUN_SECONDS=${LUMARO_RUN_SECONDS:-90}
fi
export LUMARO_TEST_SCRIPT=$scripts:$script
export LUMARO_SECOND_SCRIPT=${second_script:+$scripts:$second_script}

xvfb-run -a -n "$display_base" -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c '
  if [ "$LUMARO_USE_WM" = yes ]; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 50); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
      sleep 0.1
    done
  fi
  timeout "${LUMARO_RUN_SECONDS:-60}" "$LUMARO_PROGRAM"
  code=$?
  if [ "$code" -eq 0 ] && [ -n "$LUMARO_SECOND_SCRIPT" ]; then
    echo "lumaro-test: restarting over the same home folder"
    LUMARO_TEST_SCRIPT=$LUMARO_SECOND_SCRIPT timeout "${LUMARO_RUN_SECONDS:-60}" "$LUMARO_PROGRAM"
    code=$?
  fi
  if [ -n "${wm:-}" ]; then kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; fi
  exit $code
'
code=$?

if [ "$code" -ne 0 ]; then
  echo "the program ended with exit code $code" >&2
  exit 1
fi
if [ ! -d "$XDG_DATA_HOME/Lumaro" ]; then
  echo "the web view's data folder $XDG_DATA_HOME/Lumaro was not made" >&2
  exit 1
fi
if [ ! -d "$XDG_CACHE_HOME/Lumaro" ] || [ -e "$XDG_DATA_HOME/Lumaro/cache" ]; then
  echo "the web view's cache is not in $XDG_CACHE_HOME/Lumaro" >&2
  exit 1
fi
if ! grep -q '^# f2m_base =$' "$XDG_CONFIG_HOME/lumaro/sites.conf" 2>/dev/null; then
  echo "no site-address template was written to $XDG_CONFIG_HOME/lumaro/sites.conf" >&2
  exit 1
fi
exit 0
