#!/usr/bin/env bash
# A network whose archive passes 4 GiB, written and read back: the membrane of
# bench/make_membrane.py over FRAMES frames (default 300), every frame sampled for
# the trajectory statistics, so that their joint tables take the archive past 4 GiB.
#
#   bench/stats_big_archive.sh BIN_DIR WORK_DIR [FRAMES]
#
# BIN_DIR holds tarvelix and zendok. In WORK_DIR it makes the membrane (unless
# membrane.pdb and membrane.dcd are there), runs -calc -trjstatsampling 1, then
# -chname to another name and -chname back, and -tsplots with one surface. It prints
# each step's wall seconds and peak resident KB (/usr/bin/time -v), the inflated size
# of the archive, and whether the archive renamed there and back is the first one
# byte for byte (its SHA-1 over the inflated bytes, read as a stream by Python).
# TNUM (default 8) is passed as -tnum. Needs some 10 GB of disk beside WORK_DIR's
# other files; nothing is removed.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 BIN_DIR WORK_DIR [FRAMES]" >&2; exit 2; }
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
frames=${3:-300}
tnum=${TNUM:-8}
cd "$work"

if [ ! -f membrane.pdb ] || [ ! -f membrane.dcd ]; then
  python3 "$here/make_membrane.py" --frames "$frames" . > make.log
fi

inflated() {
  python3 - "$1" <<'PY'
import hashlib, sys, zlib
d, h, n = zlib.decompressobj(), hashlib.sha1(), 0
with open(sys.argv[1], "rb") as f:
    assert f.read(5) == b"VGR3X", "not a binary network"
    while True:
        b = f.read(1 << 22)
        if not b:
            break
        o = d.decompress(b)
        h.update(o)
        n += len(o)
o = d.flush()
h.update(o)
n += len(o)
print(n, h.hexdigest())
PY
}

step() {
  local name=$1
  shift
  /usr/bin/time -v -o "$name.time" "$@" > "$name.log" 2>&1 || { echo "$name failed:"; tail -n 3 "$name.log"; exit 1; }
  printf '%-8s wall_s %8s peak_kb %9s\n' "$name" \
    "$(awk -F': ' '/Elapsed/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' "$name.time")" \
    "$(awk -F': ' '/Maximum resident/ { print $2 }' "$name.time")"
}

step calc "$bin/tarvelix" -tnum "$tnum" -zendok "$bin/zendok" -calc -pdb membrane.pdb -trj membrane.dcd -trjstatsampling 1
read -r bytes first < <(inflated membrane.vgr)
echo "archive  bytes $bytes ($(stat -c %s membrane.vgr) in the file), past 4 GiB: $([ "$bytes" -gt 4294967296 ] && echo yes || echo no)"
cp membrane.vgr renamed.vgr
step chname "$bin/tarvelix" -tnum "$tnum" -chname renamed.vgr other
step chback "$bin/tarvelix" -tnum "$tnum" -chname renamed.vgr membrane
read -r _ back < <(inflated renamed.vgr)
echo "renamed there and back: $([ "$back" = "$first" ] && echo "the same archive" || echo "A DIFFERENT ARCHIVE")"
stats=($("$bin/tarvelix" -vgrinfo membrane.vgr | awk '/^TrjStats  / { on = 1; next } on && NF == 1 { print $1 }' | sed -n '1p;$p'))
step tsplots "$bin/tarvelix" -tsplots membrane.vgr -surf "${stats[0]},${stats[1]}"
