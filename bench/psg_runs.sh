#!/usr/bin/env bash
# Times `tarvelix -psg` on the network of the tiled structure of
# bench/make_fixtures.py (1hvr x 27, about 5,300 nodes), and the writers of the
# command in process, handed the network by reference or a copy per writer;
# then `tarvelix -shell2d` with radius 5 around a hub, with and without
# graphviz, and the layer walk in process, indexed and as written.
#
#   bench/psg_runs.sh BUILD_DIR [WORK_DIR]
#
# WORK_DIR (default: a scratch directory, removed afterwards) keeps the
# fixture and its network between runs. Prints wall seconds and peak resident
# KB (/usr/bin/time -f "%e %M") of each run.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [WORK_DIR]" >&2; exit 2; }
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ge 2 ]; then work=$2; mkdir -p "$work"; keep=1; else work=$(mktemp -d); keep=0; fi
work=$(cd "$work" && pwd)
cd "$work"
[ -f tiled27.pdb ] || python3 "$here/make_fixtures.py" . > /dev/null
[ -f tiled27.vgr ] || "$build/bin/tarvelix" -calc -pdb tiled27.pdb > calc.log
mkdir -p psg
cd psg
echo "tarvelix -psg (wall s, peak KB):"
/usr/bin/time -f "  %e %M" "$build/bin/tarvelix" -psg ../tiled27.vgr > /dev/null
for variant in ConstRef CopyPerWriter; do
  echo "writers, $variant (wall s, peak KB of the whole benchmark program):"
  TV_PSG_BENCH_NET=../tiled27.vgr /usr/bin/time -f "  %e %M" "$build/bench/bench_psg_writers" \
    --benchmark_filter="PsgWriters/$variant"
done
TV_PSG_BENCH_NET=../tiled27.vgr "$build/bench/bench_psg_writers" --benchmark_filter=NetworkCopy

# 2D shells of radius 5 around the first hub, with graphviz and
# with no graphviz on PATH (the drawing is then skipped with a warning).
hub=$(awk -F, 'NR > 1 { print $2; exit }' tiled27_hubs.csv)
echo "tarvelix -shell2d -radius 5 around $hub (wall s, peak KB):"
/usr/bin/time -f "  with graphviz: %e %M" "$build/bin/tarvelix" -shell2d ../tiled27.vgr -root "$hub" -radius 5 > /dev/null
PATH=/nonexistent /usr/bin/time -o time.txt -f "  without graphviz: %e %M" "$build/bin/tarvelix" -shell2d \
  ../tiled27.vgr -root "$hub" -radius 5 > /dev/null 2>&1 || true
cat time.txt
echo "  drawn links: $(($(wc -l < tiled27_shell2d.csv) - 1))"
TV_PSG_BENCH_NET=../tiled27.vgr "$build/bench/bench_psg_shells"
cd "$work"
[ "$keep" = 1 ] || rm -rf "$work"
