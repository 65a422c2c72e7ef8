#!/usr/bin/env bash
# Times `tarvelix -vgrdiff` on two networks of about 5,300 nodes: the network
# of the tiled structure of bench/make_fixtures.py (1hvr x 27) against a copy
# of it with every third link strength halved (text form, NAME "pert"); then
# the steps of the command in process (bench_compare_vgrdiff): one read per
# file against the three loads as written, the split by hash sets against
# list searches, the graphlet agreement on the whole networks and on a
# 500-node cut, and the literal counting loops on that cut.
#
#   bench/vgrdiff_runs.sh BUILD_DIR [WORK_DIR]
#
# WORK_DIR (default: a scratch directory, removed afterwards) keeps the
# fixture and its networks between runs. Prints wall seconds and peak
# resident KB (/usr/bin/time -f "%e %M") of each run.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [WORK_DIR]" >&2; exit 2; }
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ge 2 ]; then work=$2; mkdir -p "$work"; keep=1; else work=$(mktemp -d); keep=0; fi
work=$(cd "$work" && pwd)
cd "$work"
tv="$build/bin/tarvelix"
[ -f tiled27.pdb ] || python3 "$here/make_fixtures.py" . > /dev/null
[ -f tiled27.vgr ] || "$tv" -calc -pdb tiled27.pdb > calc.log
if [ ! -f pert.vgr ]; then
  cp tiled27.vgr p.vgr
  "$tv" -vgrmod p.vgr name pert > /dev/null
  "$tv" -bin2txt p.vgr > /dev/null
  awk '/^BEG LINKS/ { inl = 1; print; next }
       /^END LINKS/ { inl = 0 }
       inl && !/^#/ && ++n % 3 == 0 { $3 = $3 / 2 }
       { print }' pert_txt.vgr > pert.vgr
  rm -f p.vgr pert_txt.vgr
fi
mkdir -p diff
cd diff
echo "tarvelix -vgrdiff, default viewer formats (wall s, peak KB):"
/usr/bin/time -f "  %e %M" "$tv" -vgrdiff -vgr1 ../tiled27.vgr -vgr2 ../pert.vgr > /dev/null 2> err.txt || cat err.txt
grep -v "exists and differs" err.txt || true
echo "  $(sed -n 's/^Links,/links: /p; s/^GraphletsSimilarity,/graphlet agreement: /p' vgrdiff_info.csv | tr '\n' ' ')"
TV_VGRDIFF_NET1=../tiled27.vgr TV_VGRDIFF_NET2=../pert.vgr "$build/bench/bench_compare_vgrdiff"
cd "$work"
[ "$keep" = 1 ] || rm -rf "$work"
