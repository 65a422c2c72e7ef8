// gnuplot drawing each picture once in a run of the suite: many runs hand it
// the same script over the same data files (the charts of networks whose
// tables come out alike), and gnuplot draws the same bytes from the same
// input. A wrapper first on PATH keys the script, every file of the working
// directory that the script names (name and bytes), the real program
// (its path, size, time and inode) and the environment gnuplot reads; the
// first run of a key runs the real gnuplot and keeps its picture, output,
// error output and status in drawn_pictures beside the shared networks of
// the run of the suite (TV_SHARED_NETWORKS, set by CTest; emptied by a setup
// at the start of each run), and every later run of the key gives those back
// as gnuplot gave them. A script that names a path outside the working
// directory, or an output other than the descriptor the caller hands over,
// is drawn by the real gnuplot every time. Without TV_SHARED_NETWORKS (a test
// program started outside CTest), or without a gnuplot, nothing is put on
// PATH.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "stand_in_drawing.h"

namespace tvtest {

class GnuplotDrawnOnce : public RealGnuplotWrapped {
public:
    GnuplotDrawnOnce() : RealGnuplotWrapped(Wrapper) {}

private:
    static std::string Wrapper(const std::string& real)
    {
        const char* shared = std::getenv("TV_SHARED_NETWORKS");
        struct stat st {};
        if (shared == nullptr || *shared == '\0' || ::stat(real.c_str(), &st) != 0) return "";
        const std::string dir = std::string(shared) + "/drawn_pictures";
        if (dir.find('\'') != std::string::npos) return "";
        const std::string id = real + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtime) + " " +
                               std::to_string(st.st_ino);
        return Filled(kScript, real, {{"@CACHE@", dir}, {"@ID@", id}});
    }

    // The wrapper: builtins but for the few programs a run of a kept key
    // needs (the script's copy, two digests, the picture's copy).
    static constexpr const char* kScript = R"SH(#!/bin/sh
real='@REAL@'
cache='@CACHE@'
[ -d "$cache" ] || mkdir -p "$cache" || exec "$real" "$@"
script="$cache/script.$$"
cat > "$script" || exec "$real" "$@"
trap 'rm -f "$script"' EXIT
real_run() { "$real" "$@" < "$script"; exit $?; }
[ $# -eq 0 ] || real_run "$@"
text=$(cat "$script")
# One output, the descriptor handed over; no path outside the working directory.
case $text in
    *"set output"*"set output"*) real_run ;;
    *"set output '/dev/fd/4'"*) ;;
    *) real_run ;;
esac
rest=$text
while :; do
    case $rest in
        *"'/dev/fd/4'"*) rest="${rest%%"'/dev/fd/4'"*}${rest#*"'/dev/fd/4'"}" ;;
        *"'./"*) rest="${rest%%"'./"*}'${rest#*"'./"}" ;;
        *) break ;;
    esac
done
case $rest in */*) real_run ;; esac
# The files of the working directory that the script names.
set --
for f in * .[!.]*; do
    [ -f "$f" ] || continue
    case $text in *"$f"*) set -- "$@" "./$f" ;; esac
done
key=$( { printf '%s\n' '@ID@' "HOME=${HOME-}" "LANG=${LANG-}" "LC_ALL=${LC_ALL-}" "LC_CTYPE=${LC_CTYPE-}" \
    "LC_NUMERIC=${LC_NUMERIC-}" "GNUPLOT_LIB=${GNUPLOT_LIB-}" "GNUPLOT_DRIVER_DIR=${GNUPLOT_DRIVER_DIR-}" \
    "GNUPLOT_FONTPATH=${GNUPLOT_FONTPATH-}" "GNUPLOT_DEFAULT_GDFONT=${GNUPLOT_DEFAULT_GDFONT-}" \
    "GDFONTPATH=${GDFONTPATH-}" "GNUTERM=${GNUTERM-}" "FONTCONFIG_FILE=${FONTCONFIG_FILE-}" \
    "FONTCONFIG_PATH=${FONTCONFIG_PATH-}"; sha256sum - "$@" < "$script"; } | sha256sum) || real_run
key=${key%% *}
k="$cache/$key"
if [ ! -f "$k.status" ]; then
    {
        flock 9 || real_run
        if [ ! -f "$k.status" ]; then
            "$real" < "$script" > "$k.out.new" 2> "$k.err.new"
            echo $? > "$k.status.new"
            cat /dev/fd/4 > "$k.png.new"
            mv "$k.out.new" "$k.out"
            mv "$k.err.new" "$k.err"
            mv "$k.png.new" "$k.png"
            mv "$k.status.new" "$k.status"
        fi
    } 9>> "$k.lock"
fi
[ ! -s "$k.out" ] || cat "$k.out"
[ ! -s "$k.err" ] || cat "$k.err" >&2
cat "$k.png" > /dev/fd/4
read -r status < "$k.status"
exit "$status"
)SH";
};

}  // namespace tvtest
