#!/usr/bin/env bash
# Times `tarvelix -vgrinfo` on a large network, with two builds side by side.
#
#   bench/vgrinfo_runs.sh OLD_BIN NEW_BIN FIXTURE_DIR [CASE ...]
#
# OLD_BIN and NEW_BIN are bin directories holding tarvelix and zendok (e.g. build/bin);
# either may be "-" to time one build only. The network is made once per case by
# `tarvelix -calc` of NEW_BIN (or OLD_BIN when NEW_BIN is "-") on a structure of
# bench/make_fixtures.py, in FIXTURE_DIR/vgrinfo/, and kept there for later runs (a
# solvated network takes minutes to calculate). The cases (all of them when none is
# named):
#
#   solvated       solvated.pdb (1hvr in 11,000 waters): about 10,000 nodes and 52 million
#                  correlation pairs, binary form (about 290 MB)
#   waterrich      waterrich.pdb, binary form
#   waterrich-txt  waterrich.pdb, text form (-fmt txt)
#
# Prints one line per run: case, side, wall seconds, peak resident KB (from
# /usr/bin/time -f "%e %M"), exit status, and the command; with both sides, a NEW/OLD
# ratio line follows each case and the two outputs are compared (they must be equal).
# With RESULTS=FILE set, the lines are also appended to FILE.
set -euo pipefail

usage() {
  echo "usage: $0 OLD_BIN|- NEW_BIN|- FIXTURE_DIR [solvated|waterrich|waterrich-txt ...]" >&2
  exit 2
}
[ $# -ge 3 ] || usage
old=$1 new=$2 fix=$3
shift 3
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(waterrich waterrich-txt solvated)

if [ ! -x /usr/bin/time ]; then
  echo "$0: /usr/bin/time is missing (Debian package: time)" >&2
  exit 1
fi
abs() { (cd "$1" && pwd); }
fix=$(abs "$fix")
sides=()
if [ "$old" != - ]; then old=$(abs "$old"); sides+=("old:$old"); fi
if [ "$new" != - ]; then new=$(abs "$new"); sides+=("new:$new"); fi
[ ${#sides[@]} -gt 0 ] || usage
maker=${sides[-1]#*:}

emit() {
  echo "$1"
  if [ -n "${RESULTS:-}" ]; then echo "$1" >> "$RESULTS"; fi
}

nets="$fix/vgrinfo"
mkdir -p "$nets"
for c in "${cases[@]}"; do
  fmt=bin
  case $c in
    solvated) pdb=solvated.pdb ;;
    waterrich) pdb=waterrich.pdb ;;
    waterrich-txt) pdb=waterrich.pdb; fmt=txt ;;
    *) echo "$0: unknown case $c" >&2; usage ;;
  esac
  [ -f "$fix/$pdb" ] || { echo "$0: $fix/$pdb is missing (python3 bench/make_fixtures.py $fix)" >&2; exit 1; }
  net="$nets/$c.vgr"
  if [ ! -f "$net" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/vgrinfo-make-$c-XXXXXX")
    cp "$fix/$pdb" "$work/"
    echo "making $net with $maker/tarvelix -calc (this can take minutes) ..." >&2
    (cd "$work" && "$maker/tarvelix" -zendok "$maker/zendok" -fmt "$fmt" -calc -pdb "$pdb" -name "$c" \
      > "$work/calc.log" 2>&1) || { tail -n 5 "$work/calc.log" >&2; exit 1; }
    mv "$work/$c.vgr" "$net"
    rm -rf "$work"
  fi
  declare -A wall=() mem=() outs=()
  for s in "${sides[@]}"; do
    side=${s%%:*} bin=${s#*:}
    work=$(mktemp -d "${TMPDIR:-/tmp}/vgrinfo-run-$c-$side-XXXXXX")
    cmd=("$bin/tarvelix" -vgrinfo "$net")
    status=0
    (cd "$work" && /usr/bin/time -f "%e %M" -o "$work/time.txt" "${cmd[@]}" > "$work/info.txt" 2>&1) || status=$?
    read -r secs peak < <(tail -n 1 "$work/time.txt")
    wall[$side]=$secs mem[$side]=$peak outs[$side]="$work/info.txt"
    emit "$(printf '%-15s %-4s wall_s %9s peak_kb %9s status %d  %s' "$c" "$side" "$secs" "$peak" "$status" "${cmd[*]}")"
  done
  if [ -n "${wall[old]:-}" ] && [ -n "${wall[new]:-}" ]; then
    emit "$(awk -v c="$c" -v o="${wall[old]}" -v n="${wall[new]}" -v om="${mem[old]}" -v nm="${mem[new]}" \
      'BEGIN { printf "%-15s new/old wall %.3f peak %.3f\n", c, (o > 0 ? n / o : 0), (om > 0 ? nm / om : 0) }')"
    if cmp -s "${outs[old]}" "${outs[new]}"; then
      emit "$(printf '%-15s outputs equal' "$c")"
    else
      emit "$(printf '%-15s OUTPUTS DIFFER' "$c")"
      diff "${outs[old]}" "${outs[new]}" >&2 || true
    fi
  fi
  for s in "${sides[@]}"; do rm -rf "$(dirname "${outs[${s%%:*}]}")"; done
  unset wall mem outs
done
