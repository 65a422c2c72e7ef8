#!/usr/bin/env bash
# Times `tarvelix -mpdet` on 1 and 8 threads on two networks, against the
# same number of searches run the old way: one `tarvelix -paths` process per
# candidate link and per combination, each writing its full tables and
# charts, one after another.
#
#   bench/mpdet_runs.sh BUILD_DIR [WORK_DIR]
#
# Networks: the adenylate kinase trajectory (shared data) and a single
# structure of about 1,000 nodes (1hvr copied five times side by side, made
# with the helpers of bench/make_fixtures.py). The old-way processes run on
# the whole network (a -paths run cannot drop one link), which costs the same
# as a run without that link to within one link. Prints wall seconds.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [WORK_DIR]" >&2; exit 2; }
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
data=${TV_SHARED_DATA:-$here/../../shared/data}
if [ $# -ge 2 ]; then work=$2; mkdir -p "$work"; keep=1; else work=$(mktemp -d); keep=0; fi
work=$(cd "$work" && pwd)
cd "$work"
tv="$build/bin/tarvelix"

if [ ! -f adk.vgr ]; then
  cp "$data/trajectory/adk_open.pdb" .
  "$tv" -zendok "$build/bin/zendok" -calc -pdb adk_open.pdb -trj "$data/trajectory/adk_dims.dcd" -name adk > calc.log 2>&1
fi
if [ ! -f tiled5.vgr ]; then
  python3 - "$here" "$data/structures/1hvr.pdb" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import make_fixtures as mf
atoms = mf.read_atoms(sys.argv[2])
lo, hi = mf.bounds(atoms)
width = hi[0] - lo[0] + 12.0
chains = sorted({a[21] for a in atoms})
out = []
for i in range(5):
    for a in atoms:
        x, y, z = mf.xyz(a)
        c = mf.CHAIN_LETTERS[i * len(chains) + chains.index(a[21])]
        out.append(mf.with_fields(a, serial=len(out) + 1, chain=c, pos=(x + i * width, y, z)))
mf.write_pdb("tiled5.pdb", ["1hvr copied 5 times along x"], out)
PY
  "$tv" -zendok "$build/bin/zendok" -calc -pdb tiled5.pdb > calc5.log 2>&1
fi

now() { date +%s.%N; }
for net in adk tiled5; do
  mkdir -p "run_$net" && cd "run_$net"
  items=$("$tv" -debug yes -tnum 8 -mpdet ../$net.vgr -name dbg 2>&1 | awk '
    / testing / { split($2, a, "/"); n = a[1] }
    /Links Combination/ { c++ }
    END { print n + c }')
  for t in 1 8; do
    s=$(now); "$tv" -tnum $t -mpdet ../$net.vgr > /dev/null 2>&1; e=$(now)
    echo "$net: -mpdet -tnum $t: $(echo "$e - $s" | bc) s"
  done
  s=$(now)
  for ((k = 0; k < items; k++)); do "$tv" -paths ../$net.vgr -name "cand_$k" > /dev/null 2>&1; done
  e=$(now)
  echo "$net: $items separate -paths processes: $(echo "$e - $s" | bc) s"
  cd "$work"
done
[ "$keep" = 1 ] || rm -rf "$work"
