#!/usr/bin/env bash
# Times `tarvelix -calc -pdb X.pdb -trj X.dcd` on structures with waters or many real ligands
# (the frame statistics grow with the square of the ligands), with two builds side by side.
#
#   bench/trj_ligand_runs.sh OLD_BIN NEW_BIN FIXTURE_DIR [CASE ...]
#
# OLD_BIN and NEW_BIN are bin directories holding tarvelix and zendok (e.g. build/bin);
# either may be "-" to time one build only. FIXTURE_DIR holds the structures and
# trajectories of bench/make_trj_fixtures.py:
#
#   python3 bench/make_trj_fixtures.py jitter tests/data/1a8o.pdb DIR/j1a8o 8
#   python3 bench/make_trj_fixtures.py jitter ../shared/data/structures/4e43.pdb DIR/j4e43 8
#   python3 bench/make_trj_fixtures.py ligands ../shared/data/structures/4e43.pdb DIR/lig300 300 100
#
# The cases (all of them when none is named):
#
#   j1a8o    1a8o (4 MSE, 88 waters), 8 frames, -fmt txt
#   j4e43    4e43 (21 small ligands, 188 waters), 8 frames
#   lig300   4e43's protein and its 21 ligands with 300 ethanols around it, 100 frames
#
# or any other STEM whose STEM.pdb and STEM.dcd the directory holds, e.g. the ligand counts
# of bench/make_trj_fixtures.py ligands ... DIR/lig50_20 50 20 (50, 100, 200, 300 ethanols
# over 20 and 100 frames).
#
# Prints one line per run: case, side, wall and user seconds, peak resident KB (from
# /usr/bin/time -v: the largest of tarvelix and the zendok runs it waits for), the size of
# the network, the number of ligands it lists (of a network below 100 MB) and the exit status. TNUM (default 1) is
# passed as -tnum. LIMIT_KB, when set, is the virtual-memory limit (ulimit -v) of each run,
# so that an old build that would take the machine's memory fails instead. The scratch
# directories are removed unless KEEP=1 (a failed run's is always kept).
set -euo pipefail

usage() {
  echo "usage: $0 OLD_BIN|- NEW_BIN|- FIXTURE_DIR [j1a8o|j4e43|lig300|STEM ...]" >&2
  exit 2
}
source "$(dirname "$0")/lib_sides.sh" "$@"
[ ${#cases[@]} -gt 0 ] || cases=(j1a8o j4e43 lig300)

for c in "${cases[@]}"; do
  extra=()
  case $c in
    j1a8o) extra=(-fmt txt) ;;
    *) ;;  # any other structure and trajectory of the directory, e.g. lig50_20
  esac
  [ -f "$fix/$c.pdb" ] && [ -f "$fix/$c.dcd" ] || { echo "$0: $fix/$c.pdb or .dcd is missing" >&2; exit 1; }
  for s in "${sides[@]}"; do
    side=${s%%:*} bin=${s#*:}
    work=$(mktemp -d "${TMPDIR:-/tmp}/trj-lig-$c-$side-XXXXXX")
    cp "$fix/$c.pdb" "$fix/$c.dcd" "$work/"
    cmd=("$bin/tarvelix" -tnum "${TNUM:-1}" -zendok "$bin/zendok" "${extra[@]}" -calc -pdb "$c.pdb" -trj "$c.dcd")
    status=0
    (cd "$work" && { [ -z "${LIMIT_KB:-}" ] || ulimit -v "$LIMIT_KB"; } &&
      /usr/bin/time -v -o "$work/time.txt" "${cmd[@]}" > "$work/calc.log" 2>&1) || status=$?
    time_fields "$work/time.txt"
    size=0 ligands=-
    if [ -f "$work/$c.vgr" ]; then
      size=$(stat -c %s "$work/$c.vgr")
    fi
    # The ligands are counted from the text form, for networks small enough to convert.
    if [ -f "$work/$c.vgr" ] && [ "$size" -lt 100000000 ]; then
      text="$work/$c.vgr"
      if [ "$c" != j1a8o ]; then
        (cd "$work" && "$bin/tarvelix" -bin2txt "$c.vgr" > /dev/null 2>&1) || true
        text="$work/${c}_txt.vgr"
      fi
      [ -f "$text" ] && ligands=$(awk '$1 == "LIGSTAT" { print $2 }' "$text" | sort -u | wc -l)
    fi
    printf '%-7s %-4s wall_s %8s user_s %8s peak_kb %9s vgr_bytes %10s ligands %4s status %d  (in %s)\n' \
      "$c" "$side" "$wall" "$user" "$peak" "$size" "$ligands" "$status" "$work"
    if [ "$status" -ne 0 ]; then tail -n 3 "$work/calc.log" >&2; fi
    if [ "${KEEP:-0}" != 1 ] && [ "$status" -eq 0 ]; then rm -rf "$work"; fi
  done
done
