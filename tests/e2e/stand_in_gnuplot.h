// A gnuplot that stands in for the real one in runs whose pictures are not
// what a test looks at. Drawing with the real program costs a process that
// loads its fonts for every picture, most of a run's time; this one, the
// shell alone, writes a small whole PNG (the signature and the end chunk)
// where the script's output line says, so every picture a command draws is
// still put in place as the real one's would be, through the same temporary
// file and commit.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/files.h"

namespace tvtest {

class StandInGnuplot {
public:
    // Puts the stand-in first on PATH for the life of the object.
    StandInGnuplot()
    {
        // Under /tmp, not TMPDIR (tests point TMPDIR at directories they
        // check), open to everyone: runs as the ordinary user find it too.
        std::string tmpl = "/tmp/tvgnuplot-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        const std::string program = dir_ + "/gnuplot";
        WriteAll(program,
                 "#!/bin/sh\n"
                 "while IFS= read -r line; do\n"
                 "    case $line in \"set output '\"*\"'\") out=${line#\"set output '\"}; out=${out%\"'\"} ;; esac\n"
                 "done\n"
                 "printf '\\211PNG\\r\\n\\032\\n\\000\\000\\000\\000IEND\\256B`\\202' > \"$out\"\n");
        if (chmod(program.c_str(), 0755) != 0 || chmod(dir_.c_str(), 0755) != 0)
            throw std::runtime_error("cannot make the stand-in gnuplot runnable");
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        ::setenv("PATH", (dir_ + ":" + oldPath_).c_str(), 1);
    }
    ~StandInGnuplot()
    {
        ::setenv("PATH", oldPath_.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    StandInGnuplot(const StandInGnuplot&) = delete;
    StandInGnuplot& operator=(const StandInGnuplot&) = delete;

private:
    std::string dir_;
    std::string oldPath_;
};

}  // namespace tvtest
