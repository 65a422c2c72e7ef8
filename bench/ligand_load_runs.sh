#!/usr/bin/env bash
# Times the commands that load a network with many ligands without reading the joint tables
# of its statistics (-psg, -paths, -vgrinfo, -tsplots -dist) on networks already calculated,
# with two builds side by side: their memory and time follow the network, not the square of
# its statistics.
#
#   bench/ligand_load_runs.sh OLD_BIN NEW_BIN NET_DIR [CASE ...]
#
# OLD_BIN and NEW_BIN are bin directories holding tarvelix (e.g. build/bin); either may be
# "-" to time one build only. A case is the stem of a network NET_DIR/CASE.vgr, of either
# form (all of NET_DIR when none is named): for instance the networks bench/ligand_runs.sh
# calculates from the structures of bench/make_ligand_fixtures.py (run it with KEEP=1, or
# -calc them), and their text forms made by -bin2txt.
#
# Prints one line per run: case, side, step, wall and user seconds, peak resident KB (from
# /usr/bin/time -v), the size of the network and the exit status. Each run works in a
# scratch directory of its own holding a copy of the network, removed unless KEEP=1.
set -euo pipefail

source "$(dirname "$0")/lib_sides.sh" "$@"

if [ ${#cases[@]} -eq 0 ]; then
  for f in "$fix"/*.vgr; do
    [ -e "$f" ] || continue
    c=$(basename "$f" .vgr)
    cases+=("$c")
  done
fi

for c in "${cases[@]}"; do
  if [ ! -f "$fix/$c.vgr" ]; then
    echo "$0: $fix/$c.vgr is missing" >&2
    exit 1
  fi
  size=$(stat -c %s "$fix/$c.vgr")
  for step in psg paths vgrinfo tsplots; do
    for s in "${sides[@]}"; do
      side=${s%%:*} bin=${s#*:}
      work=$(mktemp -d "${TMPDIR:-/tmp}/ligload-$c-$side-XXXXXX")
      cp "$fix/$c.vgr" "$work/"
      case $step in
        psg) cmd=("$bin/tarvelix" -psg "$c.vgr") ;;
        paths) cmd=("$bin/tarvelix" -paths "$c.vgr") ;;
        vgrinfo) cmd=("$bin/tarvelix" -vgrinfo "$c.vgr") ;;
        tsplots) cmd=("$bin/tarvelix" -tsplots "$c.vgr" -dist Links) ;;
      esac
      status=0
      (cd "$work" && /usr/bin/time -v -o "$work/time.txt" "${cmd[@]}" > "$work/run.log" 2>&1) || status=$?
      time_fields "$work/time.txt"
      printf '%-13s %-4s %-8s wall_s %8s user_s %8s peak_kb %9s vgr_bytes %10s status %d\n' \
        "$c" "$side" "$step" "$wall" "$user" "$peak" "$size" "$status"
      if [ "$status" -ne 0 ]; then tail -n 3 "$work/run.log" >&2; fi
      if [ "${KEEP:-0}" != 1 ] && [ "$status" -eq 0 ]; then rm -rf "$work"; fi
    done
  done
done
