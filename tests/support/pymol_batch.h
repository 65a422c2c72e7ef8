// Test support: PyMOL scripts checked in one PyMOL process. PyMOL takes
// most of a second to start, its scripts a few milliseconds each: one
// process runs them in turn (PyMOL runs the scripts of its command line one
// after the other), each after a script that starts a fresh session
// (reinitialize) and marks where its output begins.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_binary.h"

namespace tvtest {

// The command line that runs PyMOL without a window on the given words. Its
// OpenMP threads spin between the parallel steps of a script, which takes
// several times the CPU of the script itself on a machine of many cores:
// PyMOL runs on one thread (through env, as the test programs start it with
// their own environment); what a script draws is the same on any count.
inline std::vector<std::string> PymolCommand(const std::vector<std::string>& words)
{
    std::vector<std::string> argv = {"/usr/bin/env", "OMP_NUM_THREADS=1", "/usr/bin/python3", "-m", "pymol", "-cq"};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
}

// Runs every script (a path, or a name in dir) as `python3 -m pymol -cq
// script` runs it alone in dir. Each result holds what PyMOL printed for
// that script in `out` (its standard output and error, in order), "" in
// `err`, and status 0 when the script ran to its end and the process ended
// well (else the process's status, or -1 when it ended before the script
// did).
inline std::vector<RunResult> RunPymolScripts(const std::string& dir, const std::vector<std::string>& scripts)
{
    // Markers as PyMOL prints them; the echo of each print command holds
    // "\n" as two characters, no line break.
    static const std::string kBegin = "\n=== tvtest pymol script ", kEnd = "\n=== tvtest pymol end\n";
    TempDir markers;
    std::vector<std::string> argv = PymolCommand({});
    for (std::size_t k = 0; k < scripts.size(); ++k) {
        const std::string begin = markers.file("begin" + std::to_string(k) + ".pml");
        std::string text = "reinitialize\n";
        // Standard error from here on goes where standard output goes.
        if (k == 0) text += "python\nimport os, sys\nsys.stderr.flush()\nos.dup2(1, 2)\npython end\n";
        WriteAll(begin, text + "print(\"\\n=== tvtest pymol script " + std::to_string(k) + "\")\n");
        argv.insert(argv.end(), {begin, scripts[k], markers.file("end.pml")});
    }
    WriteAll(markers.file("end.pml"), "print(\"\\n=== tvtest pymol end\")\n");
    const RunResult all = Run(argv, dir);
    const std::string& text = all.out;
    std::vector<RunResult> results(scripts.size());
    for (std::size_t k = 0; k < scripts.size(); ++k) {
        RunResult& r = results[k];
        const std::string begin = kBegin + std::to_string(k) + "\n";
        const std::size_t at = text.find(begin);
        const std::size_t from = at == std::string::npos ? text.size() : at + begin.size();
        const std::size_t end = text.find(kEnd, from), next = text.find(kBegin, from);
        const bool bWhole = at != std::string::npos && end != std::string::npos && end < next;
        if (at != std::string::npos) r.out = text.substr(from, std::min(end, next) - from);
        r.status = bWhole ? all.status : all.status == 0 ? -1 : all.status;
        if (r.status != 0) r.err = all.err;
    }
    return results;
}

}  // namespace tvtest
