#!/usr/bin/env bash
# Builds tarvelix and zendok of a given commit of this repository, for timing it side by
# side with another build (bench/*_runs.sh OLD_BIN NEW_BIN ...):
#
#   bench/build_base.sh COMMIT DIR
#
# COMMIT is anything git names a commit by (a hash, a branch, main~3). The commit is
# checked out in a detached git worktree DIR/src and built in DIR/build (Ninja,
# RelWithDebInfo, through ccache when it is installed); the last line printed is the bin
# directory, DIR/build/bin. A DIR/src already on that commit is built again in place
# (ccache makes that quick); one on another commit is refused: pick another DIR or
# remove that worktree first (git worktree remove DIR/src). JOBS=N sets the build's
# parallel jobs (default 4); TARGETS="tarvelix zendok bare_pair_count" the targets
# (default: tarvelix zendok). The worktree stays registered in the repository until it
# is removed.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 COMMIT DIR" >&2; exit 2; }
commit=$1 dir=$2
repo=$(cd "$(dirname "$0")/.." && git rev-parse --show-toplevel)
hash=$(git -C "$repo" rev-parse --verify --quiet "$commit^{commit}") ||
  { echo "$0: $commit names no commit of $repo" >&2; exit 1; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
src=$dir/src build=$dir/build
if [ -e "$src" ]; then
  have=$(git -C "$src" rev-parse --verify --quiet HEAD 2>/dev/null) || have=
  if [ "$have" != "$hash" ]; then
    echo "$0: $src holds ${have:-no checkout}, not $hash; remove it (git worktree remove $src) or pick another DIR" >&2
    exit 1
  fi
else
  git -C "$repo" worktree add --detach "$src" "$hash" >&2
fi
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >&2
fi
read -r -a targets <<< "${TARGETS:-tarvelix zendok}"
cmake --build "$build" -j "${JOBS:-4}" --target "${targets[@]}" >&2
echo "$0: built $hash ($commit)" >&2
echo "$build/bin"
