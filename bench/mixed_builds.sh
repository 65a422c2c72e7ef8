#!/bin/bash
# Two builds over one set: a run of this build writing two directories (-calc of a
# structure kept in another directory) is killed at each removal after its commit
# record, then an earlier build runs in one directory and this build in the other
# (both orders). The set must stay whole: both files new, or both earlier.
#
#   bench/mixed_builds.sh NEW_BUILD_DIR [BASE_COMMIT]
#
# NEW_BUILD_DIR is a configured build of this tree (its bin/ and tests/kill_at_call.so are
# used); BASE_COMMIT (default cd4dfee) is built in a git worktree under $TMPDIR, with ccache
# when there is one (BASE_BIN=DIR uses a build of it made before instead). Prints one line per
# kill and the count of whole and mixed sets; it exits 1 when a set is mixed.
set -u
[ $# -ge 1 ] || { echo "usage: $0 NEW_BUILD_DIR [BASE_COMMIT]" >&2; exit 2; }
new=$(cd "$1" && pwd)
base_commit=${2:-cd4dfee}
repo=$(cd "$(dirname "$0")/.." && pwd)
shim=$new/tests/kill_at_call.so
for f in "$new/bin/tarvelix" "$new/bin/zendok" "$shim"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "$0: $f is missing (build tarvelix, zendok and the tests)" >&2; exit 1; }
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/mixed_builds.XXXXXX")
cleanup() {
  git -C "$repo" worktree remove --force "$tmp/base" > /dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT

if [ -n "${BASE_BIN:-}" ]; then
  old=$(cd "$BASE_BIN" && pwd)
else
echo "building $base_commit in $tmp/base" >&2
git -C "$repo" worktree add --detach "$tmp/base" "$base_commit" > /dev/null 2>&1 || { echo "$0: no worktree of $base_commit" >&2; exit 1; }
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$tmp/base" -B "$tmp/base/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" > "$tmp/configure.log" 2>&1 &&
  cmake --build "$tmp/base/build" -j 4 --target tarvelix zendok > "$tmp/build.log" 2>&1 ||
  { echo "$0: the base build failed:" >&2; tail -20 "$tmp/build.log" >&2; exit 1; }
old=$tmp/base/build/bin
fi

root=$tmp/set
work=$root/w in=$root/in
net=$work/5a7u.vgr ligands=$in/5a7u.pdb.lig_info
reset() {
  rm -rf "$root"
  mkdir -p "$work" "$in"
  cp "$repo/tests/data/5a7u.pdb" "$in/"
  for d in "$work" "$in"; do
    echo "ATOM      1  CA  MET A   1       1.000   2.000   3.000  1.00  0.00      PROA" > "$d/p.pdb"
    echo "p.pdb A:PROA:M1 A:PROA:M1 Met 1" > "$d/defs"
  done
  echo "earlier network" > "$net"
  echo "earlier ligands" > "$ligands"
}
calc() { { (cd "$work" && exec env "$@" PATH=/nonexistent "$new/bin/tarvelix" -zendok "$new/bin/zendok" -calc -pdb ../in/5a7u.pdb > /dev/null 2>> "$tmp/said"); } 2> /dev/null; }
next() { (cd "$2" && "$1/tarvelix" -genlabs defs > /dev/null 2>> "$tmp/said"); }
same() { [ -f "$1" ] && [ "$(head -c 100 "$1" | tr -d '\0')" = "$2" ]; }

reset
calc TARVELIX_TEST_FSYNC=1 LD_PRELOAD="$shim" TV_KILL_COUNT="$tmp/counts" || { echo "$0: a whole run failed" >&2; exit 1; }
removals=$(awk '$1 == "unlinkat" { n = $2 } END { print n + 0 }' "$tmp/counts")
whole=0 mixed=0
for order in old-in-first new-in-first; do
  for ((at = 1; at <= removals; at++)); do
    reset
    : > "$tmp/said"
    calc TARVELIX_TEST_FSYNC=1 LD_PRELOAD="$shim" TV_KILL_AT="unlinkat:$at"
    if [ "$order" = old-in-first ]; then
      next "$old" "$in"; next "$new/bin" "$work"
    else
      next "$new/bin" "$work"; next "$old" "$in"
    fi
    next "$new/bin" "$in"
    n=new l=new
    same "$net" "earlier network" && n=earlier
    same "$ligands" "earlier ligands" && l=earlier
    hidden=$(ls -A "$work" "$in" | grep -c '^\.')
    if [ "$n" = "$l" ] && [ "$hidden" -eq 0 ]; then
      whole=$((whole + 1)) verdict=whole
    else
      mixed=$((mixed + 1)) verdict=MIXED
    fi
    echo "$order killed at unlinkat:$at: network $n, ligands $l, $hidden hidden: $verdict"
  done
done
echo "whole sets: $whole, mixed sets: $mixed"
[ "$mixed" -eq 0 ]
