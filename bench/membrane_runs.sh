#!/usr/bin/env bash
# Times the membrane system of bench/make_membrane.py with two builds side by side: its
# trajectory calculation and the file commands on the network it makes.
#
#   bench/membrane_runs.sh OLD_BIN|- NEW_BIN|- FIXTURE_DIR [CASE ...]
#
# OLD_BIN and NEW_BIN are bin directories holding tarvelix and zendok (e.g. build/bin,
# or one left by bench/build_base.sh); either may be "-" to time one build only.
# FIXTURE_DIR holds membrane.pdb, membrane.dcd (100 frames, or as many as it was made
# with) and, for the cons case, single/membrane_1..5.pdb; a directory holding none of them
# gets them (python3 bench/make_membrane.py FIXTURE_DIR --singles 5).
# The cases (all of them, in this order, when none is named):
#
#   calc1     -calc -pdb membrane.pdb -trj membrane.dcd -tnum 1
#   calc8     the same with -tnum 8
#   bin2txt   -bin2txt of the network of calc8
#   txt2bin   -txt2bin of its text form
#   chname    -chname of a copy of the network
#   vgrmod    -vgrmod of a copy of the network, field name
#   tsplots   -tsplots of the network with -surf Links,Hubs
#   cons      -cons of the five networks of the single structures
#
# The inputs of the file commands are made once, untimed, by NEW_BIN (OLD_BIN when NEW_BIN
# is "-"), and kept in FIXTURE_DIR/nets/ (membrane.vgr from -calc -tnum 8, its text form
# membrane_txt.vgr from -fmt txt -calc -tnum 8, single_1..5.vgr from -calc -pdb
# single/membrane_K.pdb); both sides read the same files. Remove that directory to make
# them again.
#
# Each run has a working directory of its own under FIXTURE_DIR/runs/ (WORK=DIR to put
# them elsewhere: an output can take gigabytes). One line per run: case, side, wall
# seconds, CPU seconds (user and system, with the zendok runs), peak resident KB (from
# /usr/bin/time), exit status, the command; then a line with the size in bytes of every
# file the run wrote. With both sides, a NEW/OLD line of the medians follows each case,
# and the files written by the two sides are compared: a binary network by its inflated
# archive, and every network with the time it was made blanked out
# (bench/inflate_vgr.py --nodate). "outputs same" or "OUTPUTS DIFFER" then names the
# file and shows where they first part. RUNS=N runs each case N times, the sides taking
# turns to go first, so that a loaded machine slows both alike; the outputs of the last
# runs are compared. With RESULTS=FILE the lines are also appended to FILE. The working
# directories are removed unless KEEP=1 (that of a failed run is kept).
#
# Every run (and the making of the inputs) runs under `ulimit -v VMEM_KB` (default
# 6000000, some 6 GB of address space): a build that would hold far more, as one that
# loads a whole network's statistics can, fails with "out of memory" instead of pushing
# a shared machine into its OOM killer. VMEM_KB=unlimited lifts the guard; MAKE_VMEM_KB
# sets another for the making of the inputs alone. A case whose input cannot be made is
# reported and passed over.
set -euo pipefail

default_cases=(calc1 calc8 bin2txt txt2bin chname vgrmod tsplots cons)
source "$(dirname "$0")/lib_sides.sh" "$@"
here=$(cd "$(dirname "$0")/.." && pwd)
inflate=$here/bench/inflate_vgr.py
runs=${RUNS:-1}
maker=${sides[-1]#*:}
nets=$fix/nets
work_root=${WORK:-$fix/runs}
singles=5
vmem=${VMEM_KB:-6000000}
make_vmem=${MAKE_VMEM_KB:-$vmem}
mkdir -p "$nets" "$work_root"

emit() {
  echo "$1"
  if [ -n "${RESULTS:-}" ]; then echo "$1" >> "$RESULTS"; fi
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
mid() { tr ' ' '\n' <<< "$1" | grep . | median; }

# A directory without the system gets one; one that holds part of it is left as it is.
if [ ! -e "$fix/membrane.pdb" ] && [ ! -e "$fix/membrane.dcd" ] && [ ! -e "$fix/single" ]; then
  echo "making the membrane system in $fix ..." >&2
  python3 "$here/bench/make_membrane.py" "$fix" --singles "$singles" >&2
fi
# The single structures are needed by the cons case alone.
needed=(membrane.pdb membrane.dcd)
if [[ " ${cases[*]} " == *" cons "* ]]; then
  for ((k = 1; k <= singles; k++)); do needed+=("single/membrane_$k.pdb"); done
fi
for f in "${needed[@]}"; do
  [ -f "$fix/$f" ] || { echo "$0: $fix/$f is missing (python3 bench/make_membrane.py $fix --singles $singles)" >&2; exit 1; }
done

# Runs tarvelix of `maker` in a scratch directory holding copies of the files named
# first, and moves the file it writes to `dest`.
make_input() {  # dest written-name files... -- tarvelix words...
  local dest=$1 written=$2 work
  shift 2
  [ -f "$dest" ] && return 0
  work=$(mktemp -d "$work_root/make-XXXXXX")
  while [ "$1" != -- ]; do cp "$1" "$work/"; shift; done
  shift
  echo "making $dest with $maker/tarvelix $* ..." >&2
  (ulimit -v "$make_vmem" && cd "$work" && "$maker/tarvelix" -zendok "$maker/zendok" "$@" > "$work/log" 2>&1) ||
    { tail -n 5 "$work/log" >&2; echo "$0: unable to make $dest (log in $work)" >&2; return 1; }
  mv "$work/$written" "$dest"
  rm -rf "$work"
}
net_input() {
  make_input "$nets/membrane.vgr" membrane.vgr "$fix/membrane.pdb" "$fix/membrane.dcd" -- \
    -tnum 8 -calc -pdb membrane.pdb -trj membrane.dcd
}
# The text form is written by -calc itself: -bin2txt of a build that holds the whole
# statistics would not get past the guard.
text_input() {
  make_input "$nets/membrane_txt.vgr" membrane.vgr "$fix/membrane.pdb" "$fix/membrane.dcd" -- \
    -fmt txt -tnum 8 -calc -pdb membrane.pdb -trj membrane.dcd
}
single_inputs() {
  local k
  for ((k = 1; k <= singles; k++)); do
    make_input "$nets/single_$k.vgr" "membrane_$k.vgr" "$fix/single/membrane_$k.pdb" -- \
      -calc -pdb "membrane_$k.pdb" || return 1
  done
}

# Where two outputs first part: the byte (and line) and what each side holds there.
show_difference() {  # old-file new-file
  local a=$1 b=$2 at
  python3 "$inflate" --nodate "$a" "$a.inflated"
  python3 "$inflate" --nodate "$b" "$b.inflated"
  echo "  sizes (inflated): $(stat -c %s "$a.inflated") old, $(stat -c %s "$b.inflated") new" >&2
  at=$(cmp "$a.inflated" "$b.inflated" 2>&1 | head -n 1 || true)
  echo "  $at" >&2
  local byte=${at#*byte }
  byte=${byte%%,*}
  if [[ $byte =~ ^[0-9]+$ ]]; then
    local from=$((byte > 32 ? byte - 33 : 0))
    echo "  old: $(tail -c +"$((from + 1))" "$a.inflated" | head -c 96 | od -An -c | tr -s ' ' | head -n 4 | tr '\n' ' ')" >&2
    echo "  new: $(tail -c +"$((from + 1))" "$b.inflated" | head -c 96 | od -An -c | tr -s ' ' | head -n 4 | tr '\n' ' ')" >&2
  fi
  rm -f "$a.inflated" "$b.inflated"
}

# Compares the files the two sides wrote (all but the copies of their inputs and the logs).
compare_outputs() {  # case old-dir new-dir
  local c=$1 a=$2 b=$3 f same=1 names
  names=$( (cd "$a" && find . -type f ! -name '.input-*' ! -name run.log ! -name time.txt; \
            cd "$b" && find . -type f ! -name '.input-*' ! -name run.log ! -name time.txt) | sort -u)
  for f in $names; do
    if [ ! -f "$a/$f" ] || [ ! -f "$b/$f" ]; then
      emit "$(printf '%-9s OUTPUTS DIFFER: %s is written by one side only' "$c" "${f#./}")"
      same=0
      continue
    fi
    if [ "$(python3 "$inflate" --nodate "$a/$f")" != "$(python3 "$inflate" --nodate "$b/$f")" ]; then
      emit "$(printf '%-9s OUTPUTS DIFFER: %s' "$c" "${f#./}")"
      show_difference "$a/$f" "$b/$f"
      same=0
    fi
  done
  [ "$same" -eq 0 ] || emit "$(printf '%-9s outputs same (%d files)' "$c" "$(wc -w <<< "$names")")"
}

# The sizes of the files a run wrote.
output_sizes() {  # dir
  (cd "$1" && find . -type f ! -name '.input-*' ! -name run.log ! -name time.txt -printf '%P %s\n' | sort |
    tr '\n' ' ')
}

for c in "${cases[@]}"; do
  inputs=() words=() made=0
  case $c in
    calc1|calc8)
      inputs=("$fix/membrane.pdb" "$fix/membrane.dcd")
      words=(-tnum "${c#calc}" -calc -pdb membrane.pdb -trj membrane.dcd) ;;
    bin2txt) net_input || made=$?; words=(-bin2txt "$nets/membrane.vgr") ;;
    txt2bin) text_input || made=$?; words=(-txt2bin "$nets/membrane_txt.vgr") ;;
    chname) net_input || made=$?; inputs=("$nets/membrane.vgr"); words=(-chname membrane.vgr renamed) ;;
    vgrmod) net_input || made=$?; inputs=("$nets/membrane.vgr"); words=(-vgrmod membrane.vgr name renamed) ;;
    tsplots) net_input || made=$?; words=(-tsplots "$nets/membrane.vgr" -surf Links,Hubs) ;;
    cons)
      single_inputs || made=$?
      words=(-cons)
      for ((k = 1; k <= singles; k++)); do words+=(-vgr "$nets/single_$k.vgr"); done ;;
    *) echo "$0: unknown case $c" >&2; usage ;;
  esac
  if [ "$made" -ne 0 ]; then
    emit "$(printf '%-9s skipped: its input could not be made' "$c")"
    continue
  fi
  declare -A walls=() cpus=() mems=() outs=()
  for ((run = 1; run <= runs; run++)); do
    order=("${sides[@]}")
    if [ $((run % 2)) -eq 0 ] && [ ${#sides[@]} -eq 2 ]; then order=("${sides[1]}" "${sides[0]}"); fi
    for s in "${order[@]}"; do
      side=${s%%:*} bin=${s#*:}
      [ -z "${outs[$side]:-}" ] || rm -rf "${outs[$side]}"
      work=$(mktemp -d "$work_root/$c-$side-XXXXXX")
      # The copies of the inputs are named apart, so that an output written over one (as
      # -chname and -vgrmod write theirs) is still told from the files the run brought.
      for f in "${inputs[@]}"; do cp "$f" "$work/"; done
      cmd=("$bin/tarvelix" -zendok "$bin/zendok" "${words[@]}")
      status=0
      load=$(cut -d' ' -f1 /proc/loadavg)
      (ulimit -v "$vmem" && cd "$work" &&
        /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" "${cmd[@]}" > "$work/run.log" 2>&1) || status=$?
      read -r secs peak user sys < <(tail -n 1 "$work/time.txt")
      cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
      for f in "${inputs[@]}"; do
        b=$(basename "$f")
        # An input the run left as it was is no output of it.
        if [ -f "$work/$b" ] && cmp -s "$f" "$work/$b"; then mv "$work/$b" "$work/.input-$b"; fi
      done
      walls[$side]+="$secs " cpus[$side]+="$cpu " mems[$side]+="$peak " outs[$side]=$work
      emit "$(printf '%-9s %-4s wall_s %9s cpu_s %9s peak_kb %9s status %d load %s  %s' \
        "$c" "$side" "$secs" "$cpu" "$peak" "$status" "$load" "${cmd[*]}")"
      emit "$(printf '%-9s %-4s files %s' "$c" "$side" "$(output_sizes "$work")")"
      if [ "$status" -ne 0 ]; then
        tail -n 5 "$work/run.log" >&2
        echo "$0: the run failed; its directory is kept: $work" >&2
        outs[$side]=
      fi
    done
  done
  if [ -n "${outs[old]:-}" ] && [ -n "${outs[new]:-}" ]; then
    ow=$(mid "${walls[old]}") nw=$(mid "${walls[new]}") om=$(mid "${mems[old]}") nm=$(mid "${mems[new]}")
    oc=$(mid "${cpus[old]}") nc=$(mid "${cpus[new]}")
    emit "$(awk -v c="$c" -v o="$ow" -v n="$nw" -v oc="$oc" -v nc="$nc" -v om="$om" -v nm="$nm" \
      'BEGIN { printf "%-9s new/old wall %.3f cpu %.3f peak %.3f (medians: wall %s / %s s, cpu %s / %s s, peak %s / %s KB)\n", c, (o > 0 ? n / o : 0), (oc > 0 ? nc / oc : 0), (om > 0 ? nm / om : 0), n, o, nc, oc, nm, om }')"
    compare_outputs "$c" "${outs[old]}" "${outs[new]}"
  fi
  if [ "${KEEP:-0}" != 1 ]; then
    for s in "${sides[@]}"; do
      side=${s%%:*}
      [ -z "${outs[$side]:-}" ] || rm -rf "${outs[$side]}"
    done
  fi
  unset walls cpus mems outs
done
