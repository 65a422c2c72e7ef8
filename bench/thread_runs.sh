#!/usr/bin/env bash
# Times the runs that start zendok (its elastic network and trajectory network)
# with two builds side by side, to see what threads cost and give:
#
#   bench/thread_runs.sh OLD_BIN NEW_BIN FIXTURE_DIR [BUSY]
#
# OLD_BIN and NEW_BIN are bin directories holding tarvelix and zendok (e.g.
# build/bin); either may be "-". FIXTURE_DIR holds the structures of
# bench/make_fixtures.py (waterrich.pdb, tiled27.pdb; a missing one is
# skipped). The adk trajectory is taken from tests/data/trajectory of the
# repository (DATA=DIR to take DIR/trajectory instead). BUSY (default 0) busy processes
# (shell loops) run beside every timed run, to time a loaded machine; they
# are stopped at the end.
#
# Cases, each run on both sides:
#   waterrich  / tiled     -calc -pdb, default settings
#   waterrich1 / tiled1    the same with -tnum 1 and OMP_NUM_THREADS=1
#                          OPENBLAS_NUM_THREADS=1 (the single-threaded reference)
#   waterrich8 / tiled8    the same with -tnum 8
#   adk-t1 / adk-t8        -calc -pdb adk_open.pdb -trj adk_dims.dcd, -tnum 1 / 8
#   adklong-t1 / -t8       the same on adk_long.dcd, its 98 frames written 20 times
#                          (bench/make_long_dcd.py, into FIXTURE_DIR when missing):
#                          1,960 frames, where the frames outweigh the start-up
#                          of the dozen zendok runs
#   adklong50-t1 / -t8     the same on adk_long50.dcd, written 50 times: 4,900 frames
#   bare                   the yardsticks of adklong50: bench's bare_pair_count (a
#                          one-thread cell-list count of the atom pairs closer than
#                          4.5 A in every frame), side "bare" over all atoms and side
#                          "net" over the atoms the network counts (adk_open.pdb); BARE=PATH
#                          names the program (default: NEW_BIN/../bench/bare_pair_count,
#                          else OLD_BIN's); skipped when there is none
#   enm-t1 / -t3 / -t4 / -t8
#                          zendok's elastic-network step of -calc -pdb solvated.pdb
#                          (10,198 nodes) alone, --THREADS 1 / 3 / 4 / 8; its inputs are
#                          recorded once into FIXTURE_DIR/enm-solvated/ from a -calc run of
#                          the first side. Every output of every run is checked to be the
#                          same bytes as those of the first run ("outputs same" or "DIFFER").
#
# CASES="adk" (or "waterrich tiled", "adklong50 bare", ...) runs only the cases named (the
# structure cases with their single-threaded references); REPEAT=N (default
# 1) runs every case N times in turn, old and new side by side; THREADS="8 1"
# (default "1 3 4 8") the thread counts of the enm cases.
#
# One line per run: case, side, wall, user and system seconds (/usr/bin/time),
# exit status; the load average (1 minute) when the run started.
set -euo pipefail

[ $# -ge 3 ] || { echo "usage: $0 OLD_BIN|- NEW_BIN|- FIXTURE_DIR [BUSY]" >&2; exit 2; }
old=$1 new=$2 fix=$3 busy=${4:-0}
here=$(cd "$(dirname "$0")/.." && pwd)
data=${DATA:-$here/tests/data}
cases=" ${CASES:-waterrich tiled adk adklong adklong50 bare enm} "
repeat=${REPEAT:-1}
wanted() { [[ $cases == *" $1 "* ]]; }
[ -x /usr/bin/time ] || { echo "$0: /usr/bin/time is missing (Debian package: time)" >&2; exit 1; }
abs() { (cd "$1" && pwd); }
fix=$(abs "$fix")
sides=()
[ "$old" = - ] || sides+=("old:$(abs "$old")")
[ "$new" = - ] || sides+=("new:$(abs "$new")")

pids=()
stop_busy() { for p in "${pids[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done; }
trap stop_busy EXIT
for ((k = 0; k < busy; k++)); do
  (while :; do :; done) &
  pids+=($!)
done

run_case() {  # case side bin env... -- tarvelix words...
  local c=$1 side=$2 bin=$3
  shift 3
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  local work status=0 load
  work=$(mktemp -d "${TMPDIR:-/tmp}/thread-run-$c-$side-XXXXXX")
  for f in "$@"; do
    case $f in *.pdb|*.dcd) for d in "$fix" "$data/trajectory"; do [ -f "$d/$f" ] && cp "$d/$f" "$work/"; done ;; esac
  done
  load=$(cut -d' ' -f1 /proc/loadavg)
  (cd "$work" && env "${envs[@]}" /usr/bin/time -f "%e %U %S" -o "$work/time.txt" \
    "$bin/tarvelix" -zendok "$bin/zendok" "$@" > "$work/log" 2>&1) || status=$?
  read -r wall user sys < <(tail -n 1 "$work/time.txt")
  printf '%-11s %-4s wall_s %8s user_s %8s sys_s %7s status %d load %s\n' "$c" "$side" "$wall" "$user" "$sys" "$status" "$load"
  [ "$status" -eq 0 ] || tail -n 3 "$work/log" >&2
  rm -rf "$work"
}

# A long trajectory of the adk frames written `times` times, made into
# FIXTURE_DIR when missing.
long_dcd() {  # file times
  [ "$1" = adk_dims.dcd ] || [ -f "$fix/$1" ] ||
    python3 "$here/bench/make_long_dcd.py" "$data/trajectory/adk_dims.dcd" "$fix/$1" "$2" > /dev/null
}

# The bare pair count of the frames of adk_long50.dcd: the yardstick.
run_bare() {
  local prog=${BARE:-} work status=0 load
  if [ -z "$prog" ]; then
    for s in "${sides[@]}"; do
      [ -x "${s#*:}/../bench/bare_pair_count" ] && prog=${s#*:}/../bench/bare_pair_count
    done
  fi
  [ -n "$prog" ] && [ -x "$prog" ] || { echo "bare: no bare_pair_count program (BARE=PATH)" >&2; return 0; }
  long_dcd adk_long50.dcd 50
  local side atoms
  for side in bare net; do
    atoms=()
    [ "$side" = net ] && atoms=("$data/trajectory/adk_open.pdb")
    status=0
    work=$(mktemp -d "${TMPDIR:-/tmp}/thread-run-bare-XXXXXX")
    load=$(cut -d' ' -f1 /proc/loadavg)
    /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$prog" "$fix/adk_long50.dcd" "${atoms[@]}" > "$work/log" 2>&1 || status=$?
    read -r wall user sys < <(tail -n 1 "$work/time.txt")
    printf '%-11s %-4s wall_s %8s user_s %8s sys_s %7s status %d load %s\n' bare "$side" "$wall" "$user" "$sys" "$status" "$load"
    [ "$status" -eq 0 ] || tail -n 3 "$work/log" >&2
    rm -rf "$work"
  done
}

serial=(OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1)
for ((r = 0; r < repeat; r++)); do
  for pdb in waterrich tiled; do
    wanted "$pdb" || continue
    file=$pdb.pdb
    [ "$pdb" = tiled ] && file=tiled27.pdb
    [ -f "$fix/$file" ] || continue
    for s in "${sides[@]}"; do
      side=${s%%:*} bin=${s#*:}
      run_case "$pdb" "$side" "$bin" -- -calc -pdb "$file"
      run_case "${pdb}1" "$side" "$bin" "${serial[@]}" -- -tnum 1 -calc -pdb "$file"
      run_case "${pdb}8" "$side" "$bin" -- -tnum 8 -calc -pdb "$file"
    done
  done
  for trj in adk:adk_dims.dcd adklong:adk_long.dcd:20 adklong50:adk_long50.dcd:50; do
    c=${trj%%:*} dcd=${trj#*:} times=${trj##*:}
    dcd=${dcd%%:*}
    wanted "$c" && [ -f "$data/trajectory/adk_dims.dcd" ] || continue
    long_dcd "$dcd" "$times"
    for t in 1 8; do
      for s in "${sides[@]}"; do
        side=${s%%:*} bin=${s#*:}
        run_case "$c-t$t" "$side" "$bin" -- -tnum "$t" -calc -pdb adk_open.pdb -trj "$dcd"
      done
    done
  done
  if wanted bare && [ -f "$data/trajectory/adk_dims.dcd" ]; then run_bare; fi
done

# zendok's elastic-network step alone, on the inputs tarvelix hands it.
enm_inputs() {  # bin: records the step's command line and inputs once
  local rec=$fix/enm-solvated work
  [ -f "$rec/args" ] && return 0
  [ -f "$fix/solvated.pdb" ] || return 1
  mkdir -p "$rec"
  work=$(mktemp -d "${TMPDIR:-/tmp}/thread-run-enm-XXXXXX")
  cat > "$work/zendok" <<EOS
#!/bin/sh
case "\$*" in *"-ia enm"*)
  cp input.pdb structure.pdb ./*_enm_atoms_sele_list.txt "$rec/"
  printf '%s\\n' "\$@" > "$rec/args" ;;
esac
exec "$1/zendok" "\$@"
EOS
  chmod +x "$work/zendok"
  cp "$fix/solvated.pdb" "$work/"
  (cd "$work" && "$1/tarvelix" -zendok "$work/zendok" -calc -pdb solvated.pdb > log 2>&1) || { tail -n 3 "$work/log" >&2; rm -rf "$work"; return 1; }
  rm -rf "$work"
}

run_enm() {  # case side bin threads
  local c=$1 side=$2 bin=$3 t=$4 rec=$fix/enm-solvated work status=0 load sums same
  local args=()
  while IFS= read -r a; do
    case $a in */*) a=$rec/$(basename "$a") ;; esac
    [ "$a" = "$rec/null" ] && a=/dev/null
    args+=("$a")
  done < "$rec/args"
  for k in "${!args[@]}"; do [ "${args[k]}" = --THREADS ] && args[k + 1]=$t; done
  work=$(mktemp -d "${TMPDIR:-/tmp}/thread-run-$c-$side-XXXXXX")
  load=$(cut -d' ' -f1 /proc/loadavg)
  (cd "$work" && /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$bin/zendok" "${args[@]}" > "$work/log" 2>&1) || status=$?
  read -r wall user sys < <(tail -n 1 "$work/time.txt")
  sums=$(cd "$work" && md5sum solvated-* selection_mol.pdb 2>/dev/null)
  [ -f "$rec/sums.first" ] || printf '%s\n' "$sums" > "$rec/sums.first"
  same=DIFFER
  [ "$sums" = "$(cat "$rec/sums.first")" ] && same=same
  printf '%-11s %-4s wall_s %8s user_s %8s sys_s %7s status %d load %s outputs %s\n' "$c" "$side" "$wall" "$user" "$sys" "$status" "$load" "$same"
  [ "$status" -eq 0 ] || tail -n 3 "$work/log" >&2
  rm -rf "$work"
}

if wanted enm && enm_inputs "${sides[0]#*:}"; then
  rm -f "$fix/enm-solvated/sums.first"
  for ((r = 0; r < repeat; r++)); do
    for t in ${THREADS:-1 3 4 8}; do
      for s in "${sides[@]}"; do
        run_enm "enm-t$t" "${s%%:*}" "${s#*:}" "$t"
      done
    done
  done
fi
