// gnuplot drawing each picture once in a run of the suite: many runs hand it
// the same script over the same data files (the charts of networks whose
// tables come out alike), and gnuplot draws the same bytes from the same
// input. A wrapper first on PATH keys the script, every file of the working
// directory that the script names (name, size and bytes), the real program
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

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "stand_in_drawing.h"

namespace tvtest {

// The first executable `program` on PATH, "" when there is none.
inline std::string FindOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return dir + "/" + program;
    return "";
}

class GnuplotDrawnOnce {
public:
    GnuplotDrawnOnce()
    {
        const char* shared = std::getenv("TV_SHARED_NETWORKS");
        const std::string real = FindOnPath("gnuplot");
        if (shared == nullptr || *shared == '\0' || real.empty()) return;
        const std::string dir = std::string(shared) + "/drawn_pictures";
        if (dir.find('\'') != std::string::npos || real.find('\'') != std::string::npos) return;
        wrapper_.emplace(std::vector<std::pair<std::string, std::string>>{{"gnuplot", Script(real, dir)}});
    }

private:
    static std::string Script(const std::string& real, const std::string& cache)
    {
        return "#!/bin/sh\n"
               "real='" + real + "'\n"
               "cache='" + cache + "'\n"
               "mkdir -p \"$cache\" && script=$(mktemp \"$cache/script.XXXXXX\") || exec \"$real\" \"$@\"\n"
               "trap 'rm -f \"$script\"' EXIT\n"
               "cat > \"$script\"\n"
               "text=$(cat \"$script\")\n"
               "real_run() { \"$real\" \"$@\" < \"$script\"; exit $?; }\n"
               "[ $# -eq 0 ] || real_run \"$@\"\n"
               "[ \"$(grep -c \"^set output '/dev/fd/4'\\$\" \"$script\")\" = 1 ] || real_run\n"
               "case $(printf '%s' \"$text\" | sed -e \"s|'/dev/fd/4'||g\" -e \"s|'\\./|'|g\") in */*) real_run ;; esac\n"
               "key=$( { printf '%s\\n' \"$real\"; stat -L -c '%s %Y %i' \"$real\";\n"
               "    env | grep -E '^(GNUPLOT|GDFONTPATH|FONTCONFIG|LC_|LANG|HOME=)' | LC_ALL=C sort; cat \"$script\";\n"
               "    for f in * .[!.]*; do\n"
               "        [ -f \"$f\" ] || continue\n"
               "        case $text in *\"$f\"*) printf '\\n=== %s %s\\n' \"$f\" \"$(wc -c < \"$f\")\"; cat \"$f\" ;; esac\n"
               "    done; } | sha256sum | cut -d' ' -f1)\n"
               "k=\"$cache/$key\"\n"
               "exec 9>> \"$k.lock\" || real_run\n"
               "flock 9 || real_run\n"
               "if [ ! -f \"$k.status\" ]; then\n"
               "    \"$real\" < \"$script\" > \"$k.out.new\" 2> \"$k.err.new\"\n"
               "    echo $? > \"$k.status.new\"\n"
               "    cat /dev/fd/4 > \"$k.png.new\"\n"
               "    for x in out err png status; do mv \"$k.$x.new\" \"$k.$x\"; done\n"
               "fi\n"
               "cat \"$k.out\"\n"
               "cat \"$k.err\" >&2\n"
               "cat \"$k.png\" > /dev/fd/4\n"
               "exit \"$(cat \"$k.status\")\"\n";
    }

    std::optional<ProgramsFirstOnPath> wrapper_;
};

}  // namespace tvtest
