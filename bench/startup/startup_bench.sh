#!/usr/bin/env bash
# Start-up to the page's first script and resident memory of the idle window process, under a
# private X server: the program built with the test hook runs RUNS times (median printed).
# Every site address points at a closed loopback port, so the page's first catalogue read fails
# at once and nothing leaves the machine. Lines starting "ROW|" feed scripts/bench.
#
#   startup_bench.sh PROGRAM [RUNS]
set -uo pipefail
program=$1
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for run in $(seq "$runs"); do
  dir=$work/run$run
  mkdir -p "$dir/home" "$dir/data" "$dir/config" "$dir/cache"
  mkdir -m 700 -p "$dir/runtime"
  env HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
    XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/runtime" GSETTINGS_BACKEND=memory \
    NO_AT_BRIDGE=1 LUMARO_TEST_SCRIPT="$here/idle.js" LUMARO_PROGRAM="$program" OUT="$dir" \
    LUMARO_F2M_BASE=http://127.0.0.1:9 LUMARO_IRAN_BASE=http://127.0.0.1:9 \
    LUMARO_ANIME_BASE=http://127.0.0.1:9 LUMARO_ANIME_DIR_HOST=http://127.0.0.1:9 \
    LUMARO_UPTV_DOWNLOAD_HOST=http://127.0.0.1:9 LUMARO_ATTACHMENT_API_BASE=http://127.0.0.1:9 \
    LUMARO_UPDATE_SITE_BASE=http://127.0.0.1:9 \
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c '
      "$LUMARO_PROGRAM" > "$OUT/log" 2>&1 &
      pid=$!
      (sleep 60; kill $pid 2>/dev/null) &
      watchdog=$!
      for _ in $(seq 300); do
        grep -q "first script" "$OUT/log" && break
        sleep 0.05
      done
      sleep 2.5  # settled: the page built, its first reads answered
      awk "/^VmRSS:/ { print \$2 }" /proc/$pid/status > "$OUT/rss" 2>/dev/null
      wait $pid
      kill $watchdog 2>/dev/null
    '
  sed -n "s/.*start-up to the page's first script: \([0-9]*\) ms.*/\1/p" "$dir/log" >> "$work/startup"
  cat "$dir/rss" >> "$work/rss" 2>/dev/null
done

startup=$(median < "$work/startup")
rss=$(median < "$work/rss")
echo "start-up to the page's first script: median $startup ms of $(wc -l < "$work/startup") runs"
echo "resident memory of the idle window process: median ${rss} KiB"
echo "ROW|start-up to the page's first script (Xvfb)|$startup ms|-|-|(lower is better)"
awk -v k="$rss" 'BEGIN { printf "ROW|resident memory of the idle window process|%.1f MiB|-|-|(lower is better)\n", k / 1024 }'
