// Drawing programs that stand in for the real ones in runs whose pictures are
// not what a test looks at. Drawing with a real program costs a process that
// loads its fonts (and lays out its graph) for every picture, most of a run's
// time; a stand-in, the shell alone, writes a small whole PNG (the signature
// and the end chunk) where it is told to: after -o (graphviz) or on the
// script's output line (gnuplot). Every picture a command draws is still put
// in place as the real one's would be, through the same temporary file and
// commit.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/run_binary.h"

namespace tvtest {

// Programs (a name and the text of its script each) put first on PATH for
// the life of the object.
class ProgramsFirstOnPath {
public:
    explicit ProgramsFirstOnPath(const std::vector<std::pair<std::string, std::string>>& programs)
    {
        // Under /tmp, not TMPDIR (tests point TMPDIR at directories they
        // check), open to everyone: runs as the ordinary user find it too.
        std::string tmpl = "/tmp/tvdrawing-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        if (chmod(dir_.c_str(), 0755) != 0) throw std::runtime_error("cannot open the stand-in directory");
        for (const auto& [name, text] : programs) {
            const std::string program = dir_ + "/" + name;
            WriteAll(program, text);
            if (chmod(program.c_str(), 0755) != 0) throw std::runtime_error("cannot make a stand-in runnable");
        }
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        ::setenv("PATH", (dir_ + ":" + oldPath_).c_str(), 1);
    }
    ~ProgramsFirstOnPath()
    {
        ::setenv("PATH", oldPath_.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ProgramsFirstOnPath(const ProgramsFirstOnPath&) = delete;
    ProgramsFirstOnPath& operator=(const ProgramsFirstOnPath&) = delete;

private:
    std::string dir_;
    std::string oldPath_;
};

class StandInDrawing : public ProgramsFirstOnPath {
public:
    // Puts stand-ins for the named programs first on PATH for the life of the
    // object; each runs the shell words `first` before anything else.
    explicit StandInDrawing(std::initializer_list<const char*> programs, const std::string& first = {})
        : ProgramsFirstOnPath(Scripts(programs, first))
    {
    }

private:
    static std::vector<std::pair<std::string, std::string>> Scripts(std::initializer_list<const char*> programs,
                                                                    const std::string& first)
    {
        std::vector<std::pair<std::string, std::string>> scripts;
        for (const char* name : programs)
            scripts.emplace_back(name,
                                 "#!/bin/sh\n" + first +
                                     "out=\n"
                                     "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
                                     "while IFS= read -r line; do\n"
                                     "    case $line in \"set output '\"*\"'\") out=${line#\"set output '\"}; out=${out%\"'\"} ;; esac\n"
                                     "done\n"
                                     "printf '\\211PNG\\r\\n\\032\\n\\000\\000\\000\\000IEND\\256B`\\202' > \"$out\"\n");
        return scripts;
    }
};

// The stand-in for gnuplot alone: graphviz still draws.
class StandInGnuplot : public StandInDrawing {
public:
    StandInGnuplot() : StandInDrawing({"gnuplot"}) {}
};

// The real gnuplot of PATH wrapped for the life of the object: a script
// first on PATH in its place, the text `wrapper` gives for the real
// program's path (which the script holds between single quotes). Nothing
// is put there without a gnuplot on PATH, with a quote in its path, or when
// `wrapper` gives "".
class RealGnuplotWrapped {
public:
    explicit RealGnuplotWrapped(const std::function<std::string(const std::string& real)>& wrapper)
    {
        const std::string real = FindOnPath("gnuplot");
        if (real.empty() || real.find('\'') != std::string::npos) return;
        const std::string script = wrapper(real);
        if (!script.empty()) wrapper_.emplace(std::vector<std::pair<std::string, std::string>>{{"gnuplot", script}});
    }

    // `text` with every "@REAL@" (and every other key of `more`) replaced
    // by its text.
    static std::string Filled(std::string text, const std::string& real,
                              std::initializer_list<std::pair<std::string, std::string>> more = {})
    {
        std::vector<std::pair<std::string, std::string>> fill{{"@REAL@", real}};
        fill.insert(fill.end(), more.begin(), more.end());
        for (const auto& [from, to] : fill)
            for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        return text;
    }

private:
    std::optional<ProgramsFirstOnPath> wrapper_;
};

// gnuplot that reads and plots every script as the real one does, with its
// data, its messages and its status, but onto its text terminal: the pixels
// (most of the cost of a chart, and the same program's work in every run)
// are left out. A run that ends well and drew on the text terminal leaves,
// on the script's output line, a whole PNG of the size the script's terminal
// asks for (its signature, the header and the end chunk); one that drew
// nothing leaves the output empty, as the real one leaves its picture.
// Without a gnuplot on PATH nothing is put there.
class GnuplotWithoutPixels : public RealGnuplotWrapped {
public:
    GnuplotWithoutPixels() : RealGnuplotWrapped([](const std::string& real) { return Filled(kScript, real); }) {}

private:
    // Builtins but for gnuplot: the header's check sum is worked out here.
    static constexpr const char* kScript = R"SH(#!/bin/sh
real='@REAL@'
[ $# -eq 0 ] || exec "$real" "$@"
nl='
'
out= w=640 h=480 script=
while IFS= read -r line || [ -n "$line" ]; do
    case $line in
        "set terminal "*)
            case $line in *" size "[0-9]*,[0-9]*) s=${line#*" size "}; w=${s%%,*}; s=${s#*,}; h=${s%%[!0-9]*} ;; esac
            line="set terminal dumb" ;;
        "set output '"*"'") out=${line#"set output '"}; out=${out%"'"}; line="set output" ;;
    esac
    script=$script$line$nl
done
drawn=$(printf '%s' "$script" | "$real") || exit
[ -n "$out" ] && [ -n "$drawn" ] || exit 0
be32() { be="$(( ($1 >> 24) & 255 )) $(( ($1 >> 16) & 255 )) $(( ($1 >> 8) & 255 )) $(( $1 & 255 ))"; }
be32 "$w"; header="73 72 68 82 $be"
be32 "$h"; header="$header $be 8 2 0 0 0"
crc=4294967295
for b in $header; do
    crc=$(( crc ^ b ))
    for i in 1 2 3 4 5 6 7 8; do crc=$(( (crc >> 1) ^ (3988292384 & -(crc & 1)) )); done
done
be32 $(( crc ^ 4294967295 ))
bytes=
for b in 137 80 78 71 13 10 26 10 0 0 0 13 $header $be 0 0 0 0 73 69 78 68 174 66 96 130; do
    bytes="$bytes\\$(( (b >> 6) & 7 ))$(( (b >> 3) & 7 ))$(( b & 7 ))"
done
printf "$bytes" > "$out"
)SH";
};

}  // namespace tvtest
