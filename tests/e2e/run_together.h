// Several programs run side by side: the checks of many written files by an
// outside program (a viewer that loads each script) each start a process
// that spends most of its time starting up.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/pymol_batch.h"
#include "support/run_binary.h"

namespace tvtest {

// A command line (argv[0] a path) and the directory it runs in.
struct Job {
    std::vector<std::string> argv;
    std::string cwd;
};

// Runs the jobs, at most `atOnce` at a time; the results come in the order
// of the jobs.
inline std::vector<RunResult> RunTogether(const std::vector<Job>& jobs, std::size_t atOnce = 4)
{
    std::vector<RunResult> results(jobs.size());
    TempDir io;
    auto outOf = [&io](std::size_t i) { return io.file("out" + std::to_string(i)); };
    auto errOf = [&io](std::size_t i) { return io.file("err" + std::to_string(i)); };
    std::vector<std::pair<std::size_t, pid_t>> running;  // oldest first
    auto finishOldest = [&] {
        const auto [i, pid] = running.front();
        running.erase(running.begin());
        if (pid < 0) return;
        results[i].status = WaitFor(pid);
        results[i].out = ReadAll(outOf(i));
        results[i].err = ReadAll(errOf(i));
    };
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (running.size() >= atOnce) finishOldest();
        running.emplace_back(i, Start(jobs[i].argv, jobs[i].cwd, outOf(i), errOf(i)));
    }
    while (!running.empty()) finishOldest();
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

// The checks of written viewer scripts in cwd: the jobs side by side (one a
// script, named in `names`), the PyMOL scripts `pml` in one PyMOL process and
// the pv scripts `pv` (each with its structure) in one node process. The
// names of the PyMOL and pv scripts are added to `names`, whose order the
// results come in.
inline std::vector<RunResult> RunViewerChecks(const std::vector<Job>& jobs, const std::vector<std::string>& pml,
                                              const std::vector<std::pair<std::string, std::string>>& pv,
                                              const std::string& cwd, std::vector<std::string>& names)
{
    std::vector<RunResult> results = RunTogether(jobs);
    if (!pml.empty())
        for (const RunResult& r : RunPymolScripts(cwd, pml)) results.push_back(r);
    names.insert(names.end(), pml.begin(), pml.end());
    if (!pv.empty())
        for (const RunResult& r : RunPvStub(pv, cwd)) results.push_back(r);
    for (const auto& [script, pdb] : pv) names.push_back(script);
    return results;
}

}  // namespace tvtest
