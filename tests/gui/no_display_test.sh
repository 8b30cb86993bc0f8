#!/usr/bin/env bash
# The program started with no display at all must say so, on standard error, and fail;
# it must not blame a missing web engine.
#
#   no_display_test.sh PROGRAM
set -uo pipefail

program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"

env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_DATA_HOME="$work/data" \
  XDG_RUNTIME_DIR="$work" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  timeout 30 "$program" >"$work/out" 2>"$work/err"
code=$?

failed=0
if [ "$code" -eq 0 ] || [ "$code" -eq 124 ]; then
  echo "not ok - the program ended with exit code $code, expected a failure" >&2
  failed=1
fi
if ! grep -q "could not open a display" "$work/err"; then
  echo "not ok - standard error does not say that no display could be opened" >&2
  failed=1
fi
if grep -qi "webkitgtk runtime" "$work/err"; then
  echo "not ok - standard error blames the web engine" >&2
  failed=1
fi
echo "--- standard error:"
cat "$work/err"
exit $failed
