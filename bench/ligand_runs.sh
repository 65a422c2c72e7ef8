#!/usr/bin/env bash
# Times `tarvelix -calc -pdb X.pdb` on single structures with hundreds of ligands (the
# frame statistics of one structure grow with the square of its ligands), then `-psg` and
# `-vgrinfo` on the network it wrote, with two builds side by side.
#
#   bench/ligand_runs.sh OLD_BIN NEW_BIN FIXTURE_DIR [CASE ...]
#
# OLD_BIN and NEW_BIN are bin directories holding tarvelix and zendok (e.g. build/bin);
# either may be "-" to time one build only. FIXTURE_DIR holds the structures of
# bench/make_ligand_fixtures.py (python3 bench/make_ligand_fixtures.py DIR, or with
# --copies N --inhibitors M for smaller ones). A case is the stem of a structure there:
#
#   semet140       1a8o copied 140 times, 560 selenomethionines as HETATM ligands
#   semet140_met   the same with MET in place of MSE: no ligands
#   inhib300       1hvr with 300 copies of its inhibitor, one snapshot
#
# (all three when none is named). Prints one line per run: case, side, step (calc, psg,
# vgrinfo), wall and user seconds, peak resident KB (from /usr/bin/time -v: the largest
# of tarvelix and the zendok runs it waits for), the size of the network and the exit
# status. LIMIT_KB, when set, is the virtual-memory limit (ulimit -v) of each run. The
# scratch directories are removed unless KEEP=1 (a failed run's is always kept).
set -euo pipefail

default_cases=(semet140 semet140_met inhib300)
source "$(dirname "$0")/lib_sides.sh" "$@"

for c in "${cases[@]}"; do
  if [ ! -f "$fix/$c.pdb" ]; then
    echo "$0: $fix/$c.pdb is missing" >&2
    exit 1
  fi
  for s in "${sides[@]}"; do
    side=${s%%:*} bin=${s#*:}
    work=$(mktemp -d "${TMPDIR:-/tmp}/lig-$c-$side-XXXXXX")
    cp "$fix/$c.pdb" "$work/"
    failed=0
    for step in calc psg vgrinfo; do
      case $step in
        calc) cmd=("$bin/tarvelix" -zendok "$bin/zendok" -calc -pdb "$c.pdb") ;;
        psg) cmd=("$bin/tarvelix" -psg "$c.vgr") ;;
        vgrinfo) cmd=("$bin/tarvelix" -vgrinfo "$c.vgr") ;;
      esac
      status=0
      (cd "$work" && { [ -z "${LIMIT_KB:-}" ] || ulimit -v "$LIMIT_KB"; } &&
        /usr/bin/time -v -o "$work/time-$step.txt" "${cmd[@]}" > "$work/$step.log" 2>&1) || status=$?
      time_fields "$work/time-$step.txt"
      size=0
      [ -f "$work/$c.vgr" ] && size=$(stat -c %s "$work/$c.vgr")
      printf '%-13s %-4s %-7s wall_s %8s user_s %8s peak_kb %9s vgr_bytes %10s status %d  (in %s)\n' \
        "$c" "$side" "$step" "$wall" "$user" "$peak" "$size" "$status" "$work"
      if [ "$status" -ne 0 ]; then
        tail -n 3 "$work/$step.log" >&2
        failed=1
        break
      fi
    done
    if [ "${KEEP:-0}" != 1 ] && [ "$failed" -eq 0 ]; then rm -rf "$work"; fi
  done
done
