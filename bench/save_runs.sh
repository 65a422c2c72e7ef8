#!/usr/bin/env bash
# Times the binary save of a large network at -tnum 1 and 8, with two builds side by side,
# and checks that the files each build writes hold the same archive and load in the other.
#
#   bench/save_runs.sh OLD_BIN NEW_BIN FIXTURE_DIR [CASE ...]
#
# OLD_BIN and NEW_BIN are bin directories holding tarvelix (e.g. build/bin; the build before
# the change, e.g. one bench/build_base.sh made); either may be "-". The network is FIXTURE_DIR/save/NET.vgr
# for a case NET (default: solvated), made once by `tarvelix -calc -pdb NET.pdb` of the
# first side from FIXTURE_DIR/NET.pdb of bench/make_fixtures.py (the solvated one, about
# 11,000 nodes and 63 million correlation pairs, takes minutes) and kept. Commands timed:
#
#   chname   -chname of a copy of the network: a whole load, then the save of the network
#            held in memory, as -calc, -cons and -vgrmod save theirs
#   txt2bin  -txt2bin of its text form (made once by -bin2txt of the first side and kept):
#            the correlation pairs taken in one by one as the text is read
#
# each at THREADS (default "1 8"). Prints one line per run: case, command, side, -tnum,
# wall seconds, CPU seconds (user + system), peak resident KB, output bytes. After each pair
# of runs: the ratio of the output sizes (new / old), whether the two files hold the same
# inflated archive (python3's zlib), and whether each build loads the other's file
# (`-vgrinfo`, its lines compared). RESULTS=FILE appends the lines to FILE.
set -euo pipefail

source "$(dirname "$0")/lib_sides.sh" "$@"
[ ${#cases[@]} -gt 0 ] || cases=(solvated)
threads=${THREADS:-"1 8"}
maker=${sides[0]#*:}

emit() {
  echo "$1"
  if [ -n "${RESULTS:-}" ]; then echo "$1" >> "$RESULTS"; fi
}

# The archive of a binary network file: its zlib stream inflated, as a digest.
archive_digest() {
  python3 - "$1" <<'EOF'
import hashlib, sys, zlib
with open(sys.argv[1], 'rb') as f:
    assert f.read(5) == b'VGR3X'
    d = zlib.decompressobj()
    h = hashlib.sha256()
    while True:
        piece = f.read(1 << 22)
        if not piece:
            break
        h.update(d.decompress(piece))
    h.update(d.flush())
    assert d.eof and not d.unused_data, 'not one whole zlib stream'
print(h.hexdigest())
EOF
}

nets="$fix/save"
mkdir -p "$nets"
for net in "${cases[@]}"; do
  input="$nets/$net.vgr"
  if [ ! -f "$input" ]; then
    [ -f "$fix/$net.pdb" ] || { echo "$0: $fix/$net.pdb is missing (python3 bench/make_fixtures.py $fix)" >&2; exit 1; }
    work=$(mktemp -d "$nets/make-XXXXXX")
    cp "$fix/$net.pdb" "$work/"
    echo "making $input with $maker/tarvelix -calc (this can take minutes) ..." >&2
    (cd "$work" && "$maker/tarvelix" -zendok "$maker/zendok" -calc -pdb "$net.pdb" > calc.log 2>&1) ||
      { tail -n 5 "$work/calc.log" >&2; exit 1; }
    mv "$work/$net.vgr" "$input"
    rm -rf "$work"
  fi
  text="$nets/${net}_txt.vgr"
  if [ ! -f "$text" ]; then
    work=$(mktemp -d "$nets/text-XXXXXX")
    cp "$input" "$work/$net.vgr"
    (cd "$work" && "$maker/tarvelix" -bin2txt "$net.vgr" > log 2>&1) || { tail -n 5 "$work/log" >&2; exit 1; }
    mv "$work/${net}_txt.vgr" "$text"
    rm -rf "$work"
  fi
  for command in chname txt2bin; do
    for t in $threads; do
      declare -A out=()
      for side in "${sides[@]}"; do
        name=${side%%:*} bin=${side#*:}
        work=$(mktemp -d "$nets/run-XXXXXX")
        if [ $command = chname ]; then
          cp "$input" "$work/copy.vgr"
          args=(-chname copy.vgr renamed) result=copy.vgr
        else
          ln -s "$text" "$work/${net}_txt.vgr"
          args=(-txt2bin "${net}_txt.vgr") result=${net}_txt_bin.vgr
        fi
        sync
        status=0
        (cd "$work" && TMPDIR="$work" /usr/bin/time -v -o time.txt "$bin/tarvelix" -tnum "$t" "${args[@]}" > log 2>&1) ||
          status=$?
        time_fields "$work/time.txt"
        sys=$(awk -F': ' '/System time/ { print $2 }' "$work/time.txt")
        bytes=$(stat -c %s "$work/$result" 2> /dev/null || echo 0)
        emit "$net $command $name tnum=$t wall=$wall cpu=$(echo "$user + $sys" | bc) peakKB=$peak bytes=$bytes status=$status"
        mv "$work/$result" "$nets/out-$name.vgr" 2> /dev/null || true
        out[$name]="$nets/out-$name.vgr"
        rm -rf "$work"
      done
      if [ -n "${out[old]:-}" ] && [ -n "${out[new]:-}" ]; then
        ratio=$(echo "scale=4; $(stat -c %s "${out[new]}") / $(stat -c %s "${out[old]}")" | bc)
        same=DIFFER
        [ "$(archive_digest "${out[old]}")" = "$(archive_digest "${out[new]}")" ] && same="archives same"
        cross=""
        for side in "${sides[@]}"; do
          name=${side%%:*} bin=${side#*:}
          a=$("$bin/tarvelix" -vgrinfo "${out[old]}" 2>&1 | sed "s|${out[old]}|FILE|g") || a="failed: $a"
          b=$("$bin/tarvelix" -vgrinfo "${out[new]}" 2>&1 | sed "s|${out[new]}|FILE|g") || b="failed: $b"
          [ "$a" = "$b" ] && cross="$cross $name-loads-both" || cross="$cross $name-DIFFERS"
        done
        emit "$net $command tnum=$t size new/old=$ratio $same$cross"
      fi
      rm -f "$nets"/out-*.vgr
    done
  done
done
