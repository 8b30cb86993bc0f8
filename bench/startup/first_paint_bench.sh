#!/usr/bin/env bash
# First themed paint: the time from launch to the first frame that shows the chosen theme's
# background, for the program (theme "ocean" chosen in its settings file) against a bare
# WebKitGTK window showing a static page of the same colour, each timed by the same pixel probe
# under one private X server. Runs alternate between the two, quiet and then with both cores
# kept busy. Lines starting "ROW|" feed scripts/bench.
#
#   first_paint_bench.sh PROBE BARE_WINDOW PROGRAM [RUNS]
set -uo pipefail
probe=$1
bare=$2
program=$3
runs=${4:-5}
work=$(mktemp -d)
burners=()
cleanup() {
  for pid in "${burners[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The ocean theme's background, and a point inside both windows (centred, 1380x920, on 1920x1080).
colour="10 31 46"
point="500 540"

measure() {  # LABEL: RUNS alternating pairs under one X server, medians into $work/LABEL.*
  local label=$1
  env WORK="$work" LABEL="$label" RUNS="$runs" PROBE="$probe" BARE="$bare" PROGRAM="$program" \
    COLOUR="$colour" POINT="$point" \
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c '
      for run in $(seq "$RUNS"); do
        home=$WORK/$LABEL-home$run
        mkdir -p "$home" && mkdir -m 700 -p "$home/runtime"
        printf "{\"theme\":\"ocean\",\"language\":\"en\"}" > "$home/.lumaro_config.json"
        "$PROBE" $COLOUR $POINT -- "$BARE" "#0a1f2e" >> "$WORK/$LABEL.bare" 2>/dev/null
        env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
          XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" GSETTINGS_BACKEND=memory \
          NO_AT_BRIDGE=1 LUMARO_F2M_BASE=http://127.0.0.1:9 LUMARO_IRAN_BASE=http://127.0.0.1:9 \
          LUMARO_ANIME_BASE=http://127.0.0.1:9 LUMARO_ANIME_DIR_HOST=http://127.0.0.1:9 \
          LUMARO_UPDATE_SITE_BASE=http://127.0.0.1:9 \
          "$PROBE" $COLOUR $POINT -- "$PROGRAM" >> "$WORK/$LABEL.ours" 2>/dev/null
      done'
}

measure quiet
for _ in 1 2; do
  (while :; do :; done) &
  burners+=("$!")
done
measure loaded
for pid in "${burners[@]}"; do kill "$pid" 2>/dev/null; done
burners=()

for label in quiet loaded; do
  ours=$(median < "$work/$label.ours")
  bare=$(median < "$work/$label.bare")
  echo "first themed paint, $label: ours median $ours ms ($(wc -l < "$work/$label.ours") runs), bare WebKitGTK median $bare ms ($(wc -l < "$work/$label.bare") runs)"
  awk -v o="$ours" -v b="$bare" -v l="$label" 'BEGIN {
    r = (b > 0) ? sprintf("%.2f", o / b) : "nan"
    printf "ROW|first themed paint, %s (Xvfb)|%s ms|%s ms|%s|<= 1.1 x bare WebKitGTK\n", l, o, b, r }'
done
