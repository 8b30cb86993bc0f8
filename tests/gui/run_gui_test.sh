#!/usr/bin/env bash
# Runs the desktop program (built with the test hook) under a private X server with a test
# script injected into its page; the program's exit code is the test's result.
#
#   run_gui_test.sh PROGRAM SCRIPT OUT_DIR DISPLAY_BASE [--window-manager] [--expect-files]
set -uo pipefail

program=$1
script=$2
out_dir=$3
display_base=$4
shift 4
use_wm=no
for option in "$@"; do
  case $option in
    --window-manager) use_wm=yes ;;
    *) echo "unknown option $option" >&2; exit 2 ;;
  esac
done

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$out_dir"

export HOME=$work/home
export XDG_DATA_HOME=$work/data
export XDG_CONFIG_HOME=$work/config
export XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export GSETTINGS_BACKEND=memory
export NO_AT_BRIDGE=1
export LUMARO_TEST_SCRIPT=$here/harness.js:$script
export LUMARO_TEST_OUT=$out_dir
export LUMARO_PROGRAM=$program
export LUMARO_USE_WM=$use_wm

xvfb-run -a -n "$display_base" -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c '
  if [ "$LUMARO_USE_WM" = yes ]; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 50); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
      sleep 0.1
    done
  fi
  timeout 60 "$LUMARO_PROGRAM"
  code=$?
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
exit 0
