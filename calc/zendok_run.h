// Running zendok from the calculations, and the private scratch directory of
// one run.
//
// FindZendokProgram: vgrenv.sZendokPath (default "zendok") names the program.
// A value holding "/" is used as it is. A bare name is looked up first beside
// the running tarvelix executable (/proc/self/exe), then on PATH. zendok/ and
// any other caller use this lookup so that tarvelix always runs the zendok of
// its own build when one is installed beside it.
#pragma once

#include <string>
#include <vector>

#include "util/process.h"
#include "util/scratch.h"

// The program to start for vgrenv.sZendokPath (see above).
std::string FindZendokProgram();

// Runs zendok with `args` (the words after the program) in directory
// `workDir` (empty: the current one) and waits for it. Returns its exit
// status (127 when it could not be started); standard output and error pass
// through.
int RunZendok(const std::vector<std::string>& args, const std::string& workDir, CommandLine* ran = nullptr);

// RunZendok, then requires status 0 and every file of `results` written by
// this run (absent before it, present after it). Otherwise ends the process
// with "error: zendok run failed: <command line>", status 1.
void RunZendokChecked(const std::vector<std::string>& args, const std::string& workDir,
                      const std::vector<std::string>& results);
