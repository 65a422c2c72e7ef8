#!/usr/bin/env bash
# Times `tarvelix -vgrinfo`, `-bin2txt` and `-txt2bin` on a large network, with two builds side
# by side.
#
#   bench/vgrinfo_runs.sh OLD_BIN NEW_BIN FIXTURE_DIR [CASE ...]
#
# OLD_BIN and NEW_BIN are bin directories holding tarvelix and zendok (e.g. build/bin);
# either may be "-" to time one build only. The network is made once per case by
# `tarvelix -calc` of NEW_BIN (or OLD_BIN when NEW_BIN is "-") on a structure of
# bench/make_fixtures.py, in FIXTURE_DIR/vgrinfo/, and kept there for later runs (a
# solvated network takes minutes to calculate). The cases (the first three when none is
# named):
#
#   solvated       solvated.pdb (1hvr in 11,000 waters): about 11,000 nodes and 63 million
#                  correlation pairs, binary form (about 350 MB)
#   waterrich      waterrich.pdb, binary form
#   waterrich-txt  waterrich.pdb, text form (-fmt txt)
#   solvated-bin2txt, waterrich-bin2txt
#                  -bin2txt of the binary network of the case before the dash
#   solvated-txt2bin, waterrich-txt2bin
#                  -txt2bin of its text form (about 2.9 GB for solvated), made once from the
#                  binary network by -bin2txt of the same build and kept beside it
#   solvated-chname, waterrich-chname
#                  -chname of a copy of the binary network in the run's directory: a whole
#                  load, then the save of a network held in memory, as -calc, -cons and
#                  -vgrmod save theirs (the copy, renamed, is the output compared)
#
# Each side runs RUNS times (default 1), the sides taking turns, so that a busy machine slows
# both alike. Prints one line per run: case, side, wall seconds, CPU seconds (user and
# system), peak resident KB (from /usr/bin/time -f "%e %M %U %S"), exit status, and the
# command; with both sides, a NEW/OLD ratio line of the medians follows each case and the two outputs are compared (they must be
# equal, byte for byte, compared by cmp; each file that differs is named): what -vgrinfo
# prints, or the file a conversion writes (a binary network by its inflated archive, as
# the compressed bytes may differ between builds).
# With RESULTS=FILE set, the lines are also appended to FILE.
set -euo pipefail

usage() {
  echo "usage: $0 OLD_BIN|- NEW_BIN|- FIXTURE_DIR [CASE ...]" >&2
  exit 2
}
source "$(dirname "$0")/lib_sides.sh" "$@"
[ ${#cases[@]} -gt 0 ] || cases=(waterrich waterrich-txt solvated)
runs=${RUNS:-1}
maker=${sides[-1]#*:}

emit() {
  echo "$1"
  if [ -n "${RESULTS:-}" ]; then echo "$1" >> "$RESULTS"; fi
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
mid() { tr ' ' '\n' <<< "$1" | grep . | median; }

nets="$fix/vgrinfo"
mkdir -p "$nets"
for c in "${cases[@]}"; do
  fmt=bin command=-vgrinfo
  case $c in
    solvated|solvated-bin2txt|solvated-txt2bin|solvated-chname) pdb=solvated.pdb net=solvated ;;
    waterrich|waterrich-bin2txt|waterrich-txt2bin|waterrich-chname) pdb=waterrich.pdb net=waterrich ;;
    waterrich-txt) pdb=waterrich.pdb fmt=txt net=waterrich-txt ;;
    *) echo "$0: unknown case $c" >&2; usage ;;
  esac
  case $c in
    *-bin2txt) command=-bin2txt ;;
    *-txt2bin) command=-txt2bin ;;
    *-chname) command=-chname ;;
  esac
  [ -f "$fix/$pdb" ] || { echo "$0: $fix/$pdb is missing (python3 bench/make_fixtures.py $fix)" >&2; exit 1; }
  input="$nets/$net.vgr"
  if [ ! -f "$input" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/vgrinfo-make-$net-XXXXXX")
    cp "$fix/$pdb" "$work/"
    echo "making $input with $maker/tarvelix -calc (this can take minutes) ..." >&2
    (cd "$work" && "$maker/tarvelix" -zendok "$maker/zendok" -fmt "$fmt" -calc -pdb "$pdb" -name "$net" \
      > "$work/calc.log" 2>&1) || { tail -n 5 "$work/calc.log" >&2; exit 1; }
    mv "$work/$net.vgr" "$input"
    rm -rf "$work"
  fi
  if [ "$command" = -txt2bin ]; then
    text="$nets/$net-text.vgr"
    if [ ! -f "$text" ]; then
      work=$(mktemp -d "${TMPDIR:-/tmp}/vgrinfo-make-$net-text-XXXXXX")
      echo "making $text with $maker/tarvelix -bin2txt ..." >&2
      (cd "$work" && "$maker/tarvelix" -bin2txt "$input" > "$work/log" 2>&1) || { tail -n 5 "$work/log" >&2; exit 1; }
      mv "$work"/*.vgr "$text"
      rm -rf "$work"
    fi
    input=$text
  fi
  declare -A walls=() cpus=() mems=() outs=()
  for ((run = 1; run <= runs; ++run)); do
    for s in "${sides[@]}"; do
      side=${s%%:*} bin=${s#*:}
      [ -z "${outs[$side]:-}" ] || rm -rf "${outs[$side]}"
      # A conversion writes its file into the working directory, beside what is printed.
      work=$(mktemp -d "${TMPDIR:-/tmp}/vgrinfo-run-$c-$side-XXXXXX")
      cmd=("$bin/tarvelix" "$command" "$input")
      if [ "$command" = -chname ]; then
        cp "$input" "$work/"
        cmd=("$bin/tarvelix" -chname "$(basename "$input")" renamed)
      fi
      status=0
      (cd "$work" && /usr/bin/time -f "%e %M %U %S" -o "$work/../$(basename "$work").time" "${cmd[@]}" \
        > "$work/info.txt" 2>&1) || status=$?
      read -r secs peak user sys < <(tail -n 1 "$work/../$(basename "$work").time")
      cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
      rm -f "$work/../$(basename "$work").time"
      walls[$side]+="$secs " cpus[$side]+="$cpu " mems[$side]+="$peak " outs[$side]=$work
      emit "$(printf '%-17s %-4s wall_s %9s cpu_s %9s peak_kb %9s status %d  %s' "$c" "$side" "$secs" "$cpu" "$peak" "$status" "${cmd[*]}")"
    done
  done
  if [ -n "${walls[old]:-}" ] && [ -n "${walls[new]:-}" ]; then
    ow=$(mid "${walls[old]}") nw=$(mid "${walls[new]}") om=$(mid "${mems[old]}") nm=$(mid "${mems[new]}")
    oc=$(mid "${cpus[old]}") nc=$(mid "${cpus[new]}")
    emit "$(awk -v c="$c" -v o="$ow" -v n="$nw" -v oc="$oc" -v nc="$nc" -v om="$om" -v nm="$nm" \
      'BEGIN { printf "%-17s new/old wall %.3f cpu %.3f peak %.3f (medians: wall %s / %s s, cpu %s / %s s, peak %s / %s KB)\n", c, (o > 0 ? n / o : 0), (oc > 0 ? nc / oc : 0), (om > 0 ? nm / om : 0), n, o, nc, oc, nm, om }')"
    # A binary network is compared by its archive: the compressed bytes may differ.
    for s in "${sides[@]}"; do
      for f in "${outs[${s%%:*}]}"/*.vgr; do
        [ -f "$f" ] && [ "$(head -c 5 "$f")" = VGR3X ] || continue
        python3 -c 'import hashlib, sys, zlib
d = zlib.decompressobj(); h = hashlib.sha256(); f = open(sys.argv[1], "rb"); f.read(5)
for piece in iter(lambda: f.read(1 << 22), b""): h.update(d.decompress(piece))
h.update(d.flush()); print("archive", h.hexdigest(), d.eof and not d.unused_data)' "$f" > "$f.archive"
        rm -f "$f"
      done
    done
    # File by file with cmp, which reads the two in step in a small buffer (diff of two
    # texts of gigabytes holds them both and more): each file that differs, or that one
    # side lacks, is named, with where cmp saw the first difference.
    differ=()
    while IFS= read -r name; do
      o="${outs[old]}/$name" n="${outs[new]}/$name"
      if [ ! -f "$o" ]; then
        differ+=("$name: only in new")
      elif [ ! -f "$n" ]; then
        differ+=("$name: only in old")
      elif ! cmp -s "$o" "$n"; then
        where=$(cmp "$o" "$n" 2>&1 | head -n 1 | sed 's/^.* differ: //' || true)
        differ+=("$name: $where")
      fi
    done < <( (cd "${outs[old]}" && find . -type f; cd "${outs[new]}" && find . -type f) | sed 's|^\./||' | sort -u)
    if [ ${#differ[@]} -eq 0 ]; then
      emit "$(printf '%-17s outputs equal' "$c")"
    else
      emit "$(printf '%-17s OUTPUTS DIFFER' "$c")"
      for d in "${differ[@]}"; do emit "$(printf '%-17s   differs: %s' "$c" "$d")"; done
    fi
  fi
  for s in "${sides[@]}"; do rm -rf "${outs[${s%%:*}]}"; done
  unset walls cpus mems outs
done
