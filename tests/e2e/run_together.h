// The checks of many written viewer scripts by an outside program (a viewer
// that loads each script): a process a program, which spends most of its
// time starting up, runs every script of its kind.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/pymol_batch.h"
#include "support/run_binary.h"

namespace tvtest {

// The VMD scripts (names in cwd), each sourced as `tclsh vmd_stub.tcl
// script` sources it alone (tests/data/psg/vmd_stub.tcl: the stand-in VMD
// commands), in one tclsh process: each in an interpreter of its own, made
// afresh. A result a script: what it printed in `out`, status 0 when it ran
// through (else 1, with the error in `err`: a script that fails, calls exit,
// or one the process did not reach).
inline std::vector<RunResult> RunVmdStub(const std::vector<std::string>& scripts, const std::string& cwd)
{
    static const std::string kMark = "\n=== tvtest vmd ";
    TempDir driver;
    WriteAll(driver.file("driver.tcl"), R"TCL(proc ScriptExit {args} { error "the script called exit $args" }
set k 0
foreach script [lrange $argv 1 end] {
    puts "=== tvtest vmd script $k"
    set i [interp create]
    $i eval [list set argv [list $script]]
    $i eval [list set argc 1]
    $i eval [list set argv0 [lindex $argv 0]]
    $i eval {rename exit {}}
    $i alias exit ScriptExit
    if {[catch {$i eval [list source [lindex $argv 0]]} msg]} {
        puts "=== tvtest vmd error $k [string map {"\n" " "} $msg]"
    }
    interp delete $i
    incr k
}
puts "=== tvtest vmd end"
)TCL");
    std::vector<std::string> argv = {"/usr/bin/tclsh", driver.file("driver.tcl"),
                                     std::string(TV_TEST_DATA) + "/psg/vmd_stub.tcl"};
    argv.insert(argv.end(), scripts.begin(), scripts.end());
    const RunResult all = Run(argv, cwd);
    const std::string text = "\n" + all.out;
    std::vector<RunResult> results(scripts.size());
    for (std::size_t k = 0; k < scripts.size(); ++k) {
        RunResult& r = results[k];
        const std::string begin = kMark + "script " + std::to_string(k) + "\n";
        const std::size_t at = text.find(begin);
        r.status = 1;
        if (at == std::string::npos) {
            r.err = all.err.empty() ? "not reached" : all.err;
            continue;
        }
        const std::size_t from = at + begin.size();
        const std::size_t next = text.find(kMark, from - 1);
        r.out = text.substr(from, next == std::string::npos ? std::string::npos : next + 1 - from);
        const std::string error = kMark + "error " + std::to_string(k) + " ";
        if (next == std::string::npos) {
            r.err = all.err.empty() ? "not ended" : all.err;
        } else if (text.compare(next, error.size(), error) == 0) {
            r.err = text.substr(next + error.size(), text.find('\n', next + 1) - next - error.size());
        } else {
            r.status = all.status;
            if (r.status != 0) r.err = all.err;
        }
    }
    return results;
}

// The pv scripts, each with its structure (pairs of names in cwd), checked
// by the stand-in pv objects of tests/data/psg/pv_stub.js in one node
// process: a result a script, its line in `out` ("" when it has none), status
// 0 when the script ran through (else 1, with the process's standard error:
// a script that throws, or one the process did not reach).
inline std::vector<RunResult> RunPvStub(const std::vector<std::pair<std::string, std::string>>& scripts,
                                        const std::string& cwd)
{
    std::vector<std::string> argv = {"/usr/bin/node", std::string(TV_TEST_DATA) + "/psg/pv_stub.js"};
    for (const auto& [script, pdb] : scripts) argv.insert(argv.end(), {script, pdb});
    const RunResult all = Run(argv, cwd);
    const std::string lines = "\n" + all.out;
    std::vector<RunResult> results(scripts.size());
    for (std::size_t k = 0; k < scripts.size(); ++k) {
        RunResult& r = results[k];
        const std::size_t at = lines.find("\n" + scripts[k].first + ": ");
        if (at != std::string::npos) r.out = lines.substr(at + 1, lines.find('\n', at + 1) - at);
        r.status = !r.out.empty() && r.out.find(": ERROR ") == std::string::npos ? 0 : 1;
        if (r.status != 0) r.err = all.err;
    }
    return results;
}

// The checks of written viewer scripts in cwd: the VMD scripts `vmd` in one
// tclsh process, the PyMOL scripts `pml` in one PyMOL process and the pv
// scripts `pv` (each with its structure) in one node process. Their names
// are added to `names` (the VMD scripts, the PyMOL scripts, the pv scripts),
// whose order the results come in.
inline std::vector<RunResult> RunViewerChecks(const std::vector<std::string>& vmd, const std::vector<std::string>& pml,
                                              const std::vector<std::pair<std::string, std::string>>& pv,
                                              const std::string& cwd, std::vector<std::string>& names)
{
    std::vector<RunResult> results;
    if (!vmd.empty()) results = RunVmdStub(vmd, cwd);
    names.insert(names.end(), vmd.begin(), vmd.end());
    if (!pml.empty())
        for (const RunResult& r : RunPymolScripts(cwd, pml)) results.push_back(r);
    names.insert(names.end(), pml.begin(), pml.end());
    if (!pv.empty())
        for (const RunResult& r : RunPvStub(pv, cwd)) results.push_back(r);
    for (const auto& [script, pdb] : pv) names.push_back(script);
    return results;
}

}  // namespace tvtest
