#!/usr/bin/env bash
# Times `tarvelix -paths` (wall s, user s, peak resident KB) on 1 and 8
# threads on networks of 1hvr copied 8 and 16 times on a grid, the copies
# overlapping by 6 A so that they touch (one network of about 1,550 and
# 3,100 nodes, every pair searched), and on two lattice networks made by
# make_path_lattice.py where ties abound (1,584 nodes with about 32 M
# shortest paths, 3,168 nodes with about 420 M, every pair searched), and
# checks that the files of the two runs are the same. With BASE_BUILD_DIR
# the same runs of that build are timed beside them and their files
# compared too. NETS (default: "tile8 tile16 lat1584 lat3168") picks some.
#
#   bench/paths_runs.sh BUILD_DIR [WORK_DIR [BASE_BUILD_DIR]]
#
# WORK_DIR (default: a scratch directory, removed afterwards) keeps the
# fixtures and their networks between runs. The in-process search alone is
# bench_paths_search (TV_PATHS_BENCH_NET=WORK_DIR/tile16.vgr for these).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [WORK_DIR [BASE_BUILD_DIR]]" >&2; exit 2; }
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
data=${TV_SHARED_DATA:-$here/../../shared/data}
if [ $# -ge 2 ]; then work=$2; mkdir -p "$work"; keep=1; else work=$(mktemp -d); keep=0; fi
work=$(cd "$work" && pwd)
base=${3:+$(cd "$3" && pwd)}
cd "$work"

for spec in "4 2 tile8" "4 4 tile16"; do
  set -- $spec
  [ -f "$3.pdb" ] || python3 - "$here" "$data/structures/1hvr.pdb" "$1" "$2" "$3.pdb" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import make_fixtures as mf
atoms = mf.read_atoms(sys.argv[2])
cols, rows, name = int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
lo, hi = mf.bounds(atoms)
step = (hi[0] - lo[0] - 6.0, hi[1] - lo[1] - 6.0)
chains = sorted({a[21] for a in atoms})
out = []
for r in range(rows):
    for c in range(cols):
        i = r * cols + c
        for a in atoms:
            x, y, z = mf.xyz(a)
            ch = mf.CHAIN_LETTERS[i * len(chains) + chains.index(a[21])]
            out.append(mf.with_fields(a, serial=len(out) + 1, chain=ch, pos=(x + c * step[0], y + r * step[1], z)))
mf.write_pdb(name, ["1hvr copied %d x %d, copies overlapping by 6 A" % (cols, rows)], out)
PY
  [ -f "$3.vgr" ] || "$build/bin/tarvelix" -zendok "$build/bin/zendok" -calc -pdb "$3.pdb" > "calc_$3.log" 2>&1
done
[ -f lat1584.vgr ] || python3 "$here/make_path_lattice.py" lat1584.vgr 12 12 11
[ -f lat3168.vgr ] || python3 "$here/make_path_lattice.py" lat3168.vgr 24 12 11

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for net in ${NETS:-tile8 tile16 lat1584 lat3168}; do
  args=""
  case $net in lat*) args="-pairstep 1" ;; esac
  for who in new ${base:+base}; do
    bin=$build/bin/tarvelix
    [ "$who" = base ] && bin=$base/bin/tarvelix
    for t in 1 8; do
      d="run_${net}_${who}_$t"
      rm -rf "$d" && mkdir "$d" && cd "$d"
      /usr/bin/time -f "$net $who -tnum $t: %e s wall, %U s user, %M KB peak" "$bin" -tnum $t -paths ../$net.vgr $args \
        > /dev/null 2> time.txt || { cat time.txt; exit 1; }
      tail -1 time.txt
      cd "$work"
    done
  done
  for d in run_${net}_*; do
    for f in "$d"/*.csv; do
      cmp -s "$f" "run_${net}_new_1/$(basename "$f")" || echo "  differs: $f"
    done
  done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$keep" = 1 ] || rm -rf "$work"
