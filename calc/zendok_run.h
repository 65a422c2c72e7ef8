// Running zendok from the calculations.
//
// FindZendokProgram: vgrenv.sZendokPath (default "zendok") names the program.
// A value holding "/" is used as it is. A bare name is looked up first beside
// the running tarvelix executable (/proc/self/exe), then on PATH. zendok/ and
// any other caller use this lookup so that tarvelix always runs the zendok of
// its own build when one is installed beside it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lifecycle/process.h"
#include "util/progress.h"
#include "lifecycle/scratch.h"

// The program to start for vgrenv.sZendokPath (see above).
std::string FindZendokProgram();

// The thread count zendok's network and elastic-network runs get
// (--THREADS): the -tnum value the caller passes, at least 1.
std::string ZendokThreadCount(int threads);

// How one zendok run ended.
struct ZendokOutcome {
    CommandLine argv;          // the command line that ran
    int iStatus = kProcessNotStarted;
    long long iCpuLimit = 0;   // > 0: ended by the limit of CPU time, this many seconds
    bool bStarted = false;     // false: the program could not be started
    std::string sStartError;   // why it could not be started
    std::string sOut;          // standard output, when captured
    std::string sFirstError;   // zendok's first error line on standard error ("" when none)
    std::string sHeldErr;      // standard error of a held run (RunZendokHeld), names shown
};

// Paths of scratch copies paired with the names the user gave them: zendok's
// messages name the copies it was handed, and are shown with the user's names.
using ShownNames = std::vector<std::pair<std::string, std::string>>;

// Starts one zendok command line (argv[0] the program) in `workDir` (empty:
// the current one) and waits for it. Standard output is flushed before the
// start; zendok's standard output passes through unless `captureOut`; its
// standard error is collected and passed on to ours once it ends, so that its
// first error line can name the cause of a failure; in that text every path of
// `shown` is replaced by its name. Safe to call from several threads.
ZendokOutcome RunZendokLine(const CommandLine& argv, const std::string& workDir, bool captureOut = false,
                            const ShownNames& shown = {});

// RunZendokLine with both outputs held in the outcome (sOut, sHeldErr)
// instead of passed through, for a run that goes on beside other work: the
// caller passes them on with PassOnHeldOutput where the run's output belongs.
ZendokOutcome RunZendokHeld(const CommandLine& argv, const std::string& workDir, const ShownNames& shown = {});

// Writes what a held run said as RunZendokLine would have: its standard
// output, and its standard error when the run succeeded.
void PassOnHeldOutput(const ZendokOutcome& run);

// RunZendokLine of FindZendokProgram() followed by `args`.
ZendokOutcome RunZendok(const std::vector<std::string>& args, const std::string& workDir,
                        const ShownNames& shown = {});

// Whether a failed run never got to do its work: the program could not be
// started, the loader could not start it (status 126 or 127, as when its
// libraries cannot be mapped), or it was ended by a signal, without zendok's
// own error line ("zendok: error: ...") in either case. Such a failure says
// nothing of the run's input.
bool ZendokCouldNotRun(const ZendokOutcome& run);

// The cause of a failed run, to put under the line that reports the failure:
// "error: zendok not found: <program>" when there is no such program,
// "error: unable to run zendok: <program>: <why>" when it could not be started
// for another reason, else zendok's first error line; "" when zendok said
// nothing.
std::string ZendokFailureCause(const ZendokOutcome& run);

// Throws `firstLine` (words that end in "failed") followed by how the run
// ended: " with exit status N", ", ended by signal N (SIGNAME)" (the
// signal's name, as SIGSEGV), ", ended by the CPU time limit of T s (ulimit
// -t) with signal N (SIGNAME)" for a run the limit of CPU time ended
// (iCpuLimit), or " without writing its results (exit status
// 0)" for a run that ended well but left a result out; under -debug (vgrenv.bDebugFlag) then "; command line: " and the
// command line. The cause of the failed run follows as a second line when
// there is one. A run that ZendokCouldNotRun is reported as such instead,
// whatever `firstLine` says: the one line of ZendokFailureCause when the
// program could not be started, else "error: unable to run zendok: <program>"
// (status 126 or 127) or "error: zendok run failed, ended by signal N
// (SIGNAME): <program>", with the line the run wrote as a second line.
// A `lastLine` given follows everything else, as a line of its own.
[[noreturn]] void FailZendokRun(const std::string& firstLine, const ZendokOutcome& run,
                                const std::string& lastLine = std::string());

// FailZendokRun with the first line "error: zendok run failed".
[[noreturn]] void FailZendokRun(const ZendokOutcome& run);

// Removes the files a run is to write, so that only the run can leave them.
void ClearResultFiles(const std::vector<std::string>& results);

// Whether a run ended with status 0 and left every file of `results`.
bool ResultFilesWritten(const std::vector<std::string>& results, int status);

// RunZendokLine of `argv`, then requires status 0 and every file of
// `results` written by this run (absent before it, present after it).
// Otherwise throws as FailZendokRun(run) (status 1).
void RunZendokLineChecked(const CommandLine& argv, const std::string& workDir, const std::vector<std::string>& results,
                          const ShownNames& shown = {});

// RunZendokChecked, but a run that ends with exit status `noResults` is
// no failure: it returns false for that run (whose results are not read) and
// true for a run that succeeded.
bool RunZendokCheckedUnless(const std::vector<std::string>& args, const std::string& workDir,
                            const std::vector<std::string>& results, int noResults, const ShownNames& shown = {});

// RunZendokLineChecked of FindZendokProgram() followed by `args`.
void RunZendokChecked(const std::vector<std::string>& args, const std::string& workDir,
                      const std::vector<std::string>& results, const ShownNames& shown = {});
