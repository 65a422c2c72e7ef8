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
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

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

}  // namespace tvtest
