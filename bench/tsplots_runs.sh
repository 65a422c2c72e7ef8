#!/usr/bin/env bash
# Times `tarvelix -tsplots` on the trajectory network of the adenylate kinase
# trajectory (statistics over every frame): every statistic as -dist and the
# ten pairs of five statistics as -surf, once with gnuplot drawing and once
# with no gnuplot on the PATH (tables only).
#
#   bench/tsplots_runs.sh BIN_DIR [SHARED_DATA_DIR]
#
# BIN_DIR holds tarvelix and zendok (e.g. build/bin); SHARED_DATA_DIR defaults
# to ../shared/data beside the source tree. Prints the number of statistics,
# the wall seconds of both runs, the seconds spent inside gnuplot (summed over
# its runs, timed by a wrapper on the PATH) and gnuplot's share of the wall
# time. The scratch directory is removed unless KEEP=1.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 BIN_DIR [SHARED_DATA_DIR]" >&2; exit 2; }
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
data=${2:-$here/../../shared/data}
data=$(cd "$data" && pwd)
gnuplot=$(command -v gnuplot) || { echo "$0: gnuplot is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tsplots-bench-XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$data/trajectory/adk_open.pdb" "$data/trajectory/adk_dims.dcd" .
"$bin/tarvelix" -zendok "$bin/zendok" -calc -pdb adk_open.pdb -trj adk_dims.dcd -trjstatsampling 1 > calc.log 2>&1
"$bin/tarvelix" -bin2txt adk_open.vgr > /dev/null
text=adk_open_txt.vgr

# The statistic names of the RANGE rows.
mapfile -t stats < <(awk '$1 == "RANGE" { print $2 }' "$text")
args=()
for s in "${stats[@]}"; do args+=(-dist "$s"); done
five=("${stats[@]:0:5}")
for ((i = 0; i < 5; ++i)); do
  for ((j = i + 1; j < 5; ++j)); do args+=(-surf "${five[i]},${five[j]}"); done
done

# A gnuplot on the PATH that adds the seconds of each real run to a file.
mkdir draw nodraw
cat > draw/gnuplot <<EOF
#!/bin/sh
start=\$(date +%s.%N)
"$gnuplot" "\$@"
status=\$?
end=\$(date +%s.%N)
echo "\$start \$end" >> "$work/gnuplot_times"
exit \$status
EOF
chmod 755 draw/gnuplot
: > gnuplot_times

run() {  # $1: PATH directory, $2: output directory
  mkdir -p "$2"
  local start end
  start=$(date +%s.%N)
  (cd "$2" && PATH="$1" "$bin/tarvelix" -tsplots ../adk_open.vgr "${args[@]}" > out.log 2> err.log)
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

with=$(run "$work/draw:/usr/bin:/bin" out_draw)
without=$(run "$work/nodraw" out_nodraw)
inside=$(awk '{ s += $2 - $1; n += 1 } END { printf "%.3f %d", s, n }' gnuplot_times)
read -r gsec gruns <<< "$inside"
echo "statistics: ${#stats[@]} (-dist each), surfaces: 10"
echo "tsplots with gnuplot: ${with} s wall, gnuplot runs: ${gruns}, inside gnuplot: ${gsec} s" \
  "($(awk -v g="$gsec" -v w="$with" 'BEGIN { printf "%.1f", 100 * g / w }') % of the wall time)"
echo "tsplots without gnuplot (tables only): ${without} s wall"
