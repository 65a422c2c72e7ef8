#!/usr/bin/env bash
# Times `tarvelix -calc -pdb` on the large structures of bench/make_fixtures.py, with two
# builds side by side.
#
#   bench/calc_runs.sh OLD_BIN NEW_BIN FIXTURE_DIR [CASE ...]
#
# OLD_BIN and NEW_BIN are bin directories holding tarvelix and zendok (e.g. build/bin);
# either may be "-" to time one build only. Each run gets a scratch working directory
# of its own and a copy of the structure, and uses the zendok of its own build
# (-zendok BIN/zendok). The cases (all of them when none is named):
#
#   tiled            tiled27.pdb, default correlations (zendok elastic network)
#   tiled-corrfile   tiled27.pdb, -corrfile /dev/null (no correlation step)
#   tiled-joined     tiled27j.pdb: copies 6 A apart, one elastic network over all of them
#   solvated         solvated.pdb (1hvr in 11,000 waters), default correlations
#   solvated8        the same with -tnum 8 (63 million correlation pairs written by
#                    zendok and read back, on eight threads)
#   tiled96          tiled96.pdb: 96 copies far apart, about 19,000 nodes (several GB;
#                    run only when named)
#   waterrich        waterrich.pdb (4e43 with its symmetry-mate waters), default correlations
#
# Prints one line per run: case, side, wall seconds, CPU seconds (user and
# system, of the run and its zendok runs), peak resident KB (from
# /usr/bin/time -f "%e %M %U %S"), exit status, and the command. With both
# sides, a NEW/OLD ratio line (wall, CPU, peak) follows each case. RUNS=N
# runs each case N times, the two builds alternating (each first every other
# run), for paired figures. With RESULTS=FILE set, the
# lines are also appended to FILE. The scratch directories are removed unless
# KEEP=1 (a failed run's is always kept).
set -euo pipefail

usage() {
  echo "usage: $0 OLD_BIN|- NEW_BIN|- FIXTURE_DIR [tiled|tiled-corrfile|tiled-joined|solvated|solvated8|tiled96|waterrich ...]" >&2
  exit 2
}
source "$(dirname "$0")/lib_sides.sh" "$@"
[ ${#cases[@]} -gt 0 ] || cases=(tiled tiled-corrfile waterrich solvated)

emit() {
  echo "$1"
  if [ -n "${RESULTS:-}" ]; then echo "$1" >> "$RESULTS"; fi
}

for c in "${cases[@]}"; do
  extra=()
  case $c in
    tiled) pdb=tiled27.pdb ;;
    tiled-corrfile) pdb=tiled27.pdb; extra=(-corrfile /dev/null) ;;
    tiled-joined) pdb=tiled27j.pdb ;;
    solvated) pdb=solvated.pdb ;;
    solvated8) pdb=solvated.pdb; extra=(-tnum 8) ;;
    tiled96) pdb=tiled96.pdb ;;
    waterrich) pdb=waterrich.pdb ;;
    *) echo "$0: unknown case $c" >&2; usage ;;
  esac
  [ -f "$fix/$pdb" ] || { echo "$0: $fix/$pdb is missing (python3 bench/make_fixtures.py $fix)" >&2; exit 1; }
  for run in $(seq "${RUNS:-1}"); do
  declare -A wall=() mem=() cpu=()
  order=("${sides[@]}")
  # Every second run the other build goes first.
  if [ $((run % 2)) -eq 0 ] && [ ${#sides[@]} -eq 2 ]; then order=("${sides[1]}" "${sides[0]}"); fi
  for s in "${order[@]}"; do
    side=${s%%:*} bin=${s#*:}
    work=$(mktemp -d "${TMPDIR:-/tmp}/calc-run-$c-$side-XXXXXX")
    cp "$fix/$pdb" "$work/"
    cmd=("$bin/tarvelix" -zendok "$bin/zendok" -calc -pdb "$pdb" "${extra[@]}")
    status=0
    (cd "$work" && /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" "${cmd[@]}" > "$work/calc.log" 2>&1) || status=$?
    read -r secs peak user sys < <(tail -n 1 "$work/time.txt")
    busy=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    wall[$side]=$secs mem[$side]=$peak cpu[$side]=$busy
    emit "$(printf '%-15s %-4s wall_s %9s cpu_s %9s peak_kb %9s status %d  (in %s) %s' \
      "$c" "$side" "$secs" "$busy" "$peak" "$status" "$work" "${cmd[*]}")"
    if [ "$status" -ne 0 ]; then tail -n 5 "$work/calc.log" >&2; fi
    if [ "${KEEP:-0}" != 1 ] && [ "$status" -eq 0 ]; then rm -rf "$work"; fi
  done
  if [ -n "${wall[old]:-}" ] && [ -n "${wall[new]:-}" ]; then
    emit "$(awk -v c="$c" -v o="${wall[old]}" -v n="${wall[new]}" -v om="${mem[old]}" -v nm="${mem[new]}" \
      -v oc="${cpu[old]}" -v nc="${cpu[new]}" \
      'BEGIN { printf "%-15s new/old wall %.3f cpu %.3f peak %.3f\n", c, (o > 0 ? n / o : 0), (oc > 0 ? nc / oc : 0), (om > 0 ? nm / om : 0) }')"
  fi
  unset wall mem cpu
  done
done
