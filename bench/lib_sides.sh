# The command line of the scripts that time two builds side by side, sourced after they
# define usage():
#
#   source "$(dirname "$0")/lib_sides.sh" "$@"
#
# takes OLD_BIN|- NEW_BIN|- FIXTURE_DIR [CASE ...] and sets old, new and fix (absolute
# directories), cases (the cases named, perhaps none) and sides ("old:DIR" and/or
# "new:DIR", the builds to time); it fails without /usr/bin/time.
[ $# -ge 3 ] || usage
old=$1 new=$2 fix=$3
shift 3
cases=("$@")
[ -x /usr/bin/time ] || { echo "$0: /usr/bin/time is missing (Debian package: time)" >&2; exit 1; }
abs() { (cd "$1" && pwd); }
fix=$(abs "$fix")
sides=()
if [ "$old" != - ]; then old=$(abs "$old"); sides+=("old:$old"); fi
if [ "$new" != - ]; then new=$(abs "$new"); sides+=("new:$new"); fi
[ ${#sides[@]} -gt 0 ] || usage
