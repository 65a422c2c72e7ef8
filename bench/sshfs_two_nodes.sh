#!/usr/bin/env bash
# Runs a batch of `tarvelix -calc -pdb 1a8o.pdb` over one directory shared by sshfs from two
# "nodes" (mount and UTS namespaces with host names of their own), PER runs on each node at
# once, and tells how the batch ended: the statuses, whether the set left is whole (the files
# of a lone run, byte for byte but for the network's DATE line), what hidden files stay, and
# the wall time.
#
#   bench/sshfs_two_nodes.sh BIN [PER]
#
# BIN is a bin directory holding tarvelix and zendok; PER defaults to 12. Needs root, FUSE,
# sshd and sshfs (scripts/install-deps installs them). Everything lives in a directory of its
# own under TMPDIR, removed at the end.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BIN [PER]" >&2; exit 2; }
bin=$(cd "$1" && pwd) per=${2:-12}
here=$(cd "$(dirname "$0")/.." && pwd)
top=$(mktemp -d "${TMPDIR:-/tmp}/tv-sshfs.XXXXXX")
sshd_pid=
cleanup() {
    for n in 1 2; do [ -f "$top/node$n.pid" ] && kill "$(cat "$top/node$n.pid")" 2>/dev/null || true; done
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null || true
    sleep 0.5
    rm -rf "$top"
}
trap cleanup EXIT
mkdir -p "$top/shared" "$top/lone" /run/sshd
ssh-keygen -q -t ed25519 -N "" -f "$top/host_key"
ssh-keygen -q -t ed25519 -N "" -f "$top/user_key"
cp "$top/user_key.pub" "$top/authorized_keys"; chmod 600 "$top/authorized_keys"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$top/sshd_config" <<CFG
Port $port
ListenAddress 127.0.0.1
HostKey $top/host_key
AuthorizedKeysFile $top/authorized_keys
PidFile $top/sshd.pid
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
Subsystem sftp internal-sftp
CFG
"$(command -v sshd || echo /usr/sbin/sshd)" -D -e -f "$top/sshd_config" 2>"$top/sshd.log" &
sshd_pid=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
cp "$here/tests/data/1a8o.pdb" "$top/shared/"
cp "$here/tests/data/1a8o.pdb" "$top/lone/"
(cd "$top/lone" && "$bin/tarvelix" -calc -pdb 1a8o.pdb >/dev/null 2>&1)

# One node: a namespace that mounts the shared directory by sshfs and runs PER runs at once.
node() {
    local n=$1
    mkdir -p "$top/mnt$n"
    unshare -m -u --propagation private bash -c '
        hostname "tv-node'"$n"'"
        sshfs "root@127.0.0.1:'"$top"'/shared" "'"$top"'/mnt'"$n"'" -p '"$port"' -o IdentityFile='"$top"'/user_key \
            -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR
        cd "'"$top"'/mnt'"$n"'"
        for i in $(seq '"$per"'); do
            ( timeout 300 "'"$bin"'/tarvelix" -calc -pdb 1a8o.pdb >/dev/null 2>"'"$top"'/err.'"$n"'.$i"; echo $? > "'"$top"'/st.'"$n"'.$i" ) &
        done
        wait
        cd /; fusermount -u "'"$top"'/mnt'"$n"'" 2>/dev/null || umount "'"$top"'/mnt'"$n"'"'
}
start=$(date +%s.%N)
node 1 & p1=$!
node 2 & p2=$!
wait $p1 $p2
end=$(date +%s.%N)
echo "statuses: $(cat "$top"/st.* | sort | uniq -c | tr '\n' ' ')"
whole=yes
for f in 1a8o.vgr 1a8o.pdb.lig_info; do
    [ -f "$top/shared/$f" ] || { whole="no ($f missing)"; continue; }
done
if [ "$whole" = yes ]; then
    mkdir -p "$top/a" "$top/b"
    (cd "$top/a" && "$bin/tarvelix" -bin2txt ../shared/1a8o.vgr >/dev/null 2>&1) || true
    (cd "$top/b" && "$bin/tarvelix" -bin2txt ../lone/1a8o.vgr >/dev/null 2>&1) || true
    cmp -s "$top/shared/1a8o.pdb.lig_info" "$top/lone/1a8o.pdb.lig_info" || whole="no (lig_info differs)"
    a=$(ls "$top"/a/*.vgr 2>/dev/null | head -1) b=$(ls "$top"/b/*.vgr 2>/dev/null | head -1)
    if [ -n "$a" ] && [ -n "$b" ]; then
        diff -q <(grep -v '^DATE' "$a") <(grep -v '^DATE' "$b") >/dev/null || whole="no (network differs)"
    else
        whole="not compared (no text form made)"
    fi
fi
echo "set whole: $whole"
echo "left hidden: $(cd "$top/shared" && ls -A | grep '^\.' | tr '\n' ' ')"
echo "wall: $(python3 -c "print(round($end - $start, 2))") s for $((2 * per)) runs"
grep -h . "$top"/err.* 2>/dev/null | sort | uniq -c | head -5 || true
