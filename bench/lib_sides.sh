# The command line of the scripts that time two builds side by side, sourced after they
# define usage():
#
#   source "$(dirname "$0")/lib_sides.sh" "$@"
#
# takes OLD_BIN|- NEW_BIN|- FIXTURE_DIR [CASE ...] and sets old, new and fix (absolute
# directories), cases (the cases named, perhaps none) and sides ("old:DIR" and/or
# "new:DIR", the builds to time); it fails without /usr/bin/time. time_fields FILE sets wall,
# user (seconds) and peak (resident KB) from the output of /usr/bin/time -v in FILE.
# A script that defines default_cases (an array) and no usage() gets a usage() naming them and
# the default_cases when it names none.
if ! declare -F usage > /dev/null; then
  usage() {
    echo "usage: $0 OLD_BIN|- NEW_BIN|- FIXTURE_DIR [${default_cases[*]} ...]" >&2
    exit 2
  }
fi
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
if [ ${#cases[@]} -eq 0 ] && declare -p default_cases > /dev/null 2>&1; then cases=("${default_cases[@]}"); fi
time_fields() {
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$1")
  user=$(awk -F': ' '/User time/ { print $2 }' "$1")
  peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$1")
}
