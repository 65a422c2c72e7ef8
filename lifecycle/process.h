// Running external programs. Every program that tarvelix starts (zendok,
// gnuplot, dot, neato, wget) goes through this module: a command line is a
// list of words handed to the program as its argument vector, never to a
// shell, so no word of it is ever interpreted.
#pragma once

#include <sys/resource.h>

#include <optional>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// One command line: the program (a path, or a name looked up on PATH when it
// holds no "/") followed by its arguments, one word each.
using CommandLine = std::vector<std::string>;

// Status reported for a program that could not be started.
inline constexpr int kProcessNotStarted = 127;

// The descriptor at which a child started with ProcessSpec::bLifeline finds
// the read end of its lifeline: a pipe whose write end only its guardian
// holds (the program does not), closed once this process has ended, however
// it ended (SIGKILL included), so that the child reads end of file there,
// also through any wrapper that passes its descriptors on.
inline constexpr int kLifelineFd = 3;

// The descriptor at which a child finds ProcessSpec::iHandedFd (a program
// that takes a file name reaches it as "/dev/fd/4").
inline constexpr int kHandedFd = kLifelineFd + 1;

// Every program is started by a guardian, the small program tarvelix-guard
// (found beside the running program, else where the build put it), spawned
// with the program's streams, the handed descriptor and a report pipe whose
// read end this process holds until the guardian has ended; the guardian
// closes every other descriptor it gets, starts the program as the leader of
// a process group of its own (which ends with the guardian:
// PR_SET_PDEATHSIG), reports its pid or why it could not be started, waits
// for it and ends as it ended. When this process ends first (the report
// pipe has no reader left), the guardian kills the program's whole group: no
// program outlives the run, however the run ended. A program started with
// the lifeline (zendok) watches it itself and is given a few seconds to end
// on its own before that.
struct ProcessSpec {
    CommandLine argv;                  // argv[0] is the program
    std::optional<std::string> input;  // fed to standard input, then closed; unset: inherited
    bool bCaptureOut = false;          // collect standard output; otherwise inherited
    bool bCaptureErr = false;          // collect standard error; otherwise inherited
    std::string sWorkDir;              // run in this directory; empty: the current one (a
                                       // relative program path still names a file seen
                                       // from the current directory)
    int iTimeLimitMs = 0;              // > 0: the program and its group are killed when
                                       // still running after this many milliseconds
    std::vector<std::pair<std::string, std::string>> vEnv;  // variables set for the program
                                       // (over ours); the rest of our environment passes on
    bool bLifeline = false;            // the program gets its lifeline's read end as
                                       // kLifelineFd; otherwise only its standard streams
    int iHandedFd = -1;                // >= 0: this open descriptor is the program's kHandedFd
};

struct ProcessResult {
    int iStatus = kProcessNotStarted;  // exit status, 128 + signal number, or 127 when not started
    bool bStarted = false;             // false: the program could not be started at all
    bool bSetupFailed = false;         // not even the pipes could be made
    bool bTimedOut = false;            // killed at the end of its time limit
    long long iCpuLimit = 0;           // > 0: ended by the limit of CPU time it inherited
                                       // (ulimit -t), this many seconds (CpuLimitReached)
    std::string sStartError;           // why it could not be started
    std::string sOut;                  // captured standard output
    std::string sErr;                  // captured standard error
};

// Starts the program, feeds and drains its pipes without blocking on either
// side, waits for it to end and reports how it ended. Never ends the process
// and never throws for a failing program; safe to call from several threads.
// Every program runs under the guardian, tarvelix-guard, found beside the
// running program; where it is missing, no program starts ("the guardian
// tarvelix-guard is missing beside <program>").
ProcessResult RunProcess(const ProcessSpec& spec);

// The limit of CPU time (ulimit -t, in seconds) that ended a program, or 0:
// `signal` is the signal that ended it, `cpuSeconds` its CPU time as the
// kernel counts it against the limit, in whole seconds (its guardian reads
// it while the program is a zombie; -1: not known), `soft` and `hard` the
// limits it ran under. At its ticks the kernel compares that very count
// with the limits: at the hard one it sends SIGKILL, at the soft one
// SIGXCPU, and again each second past it. So a program the limit ended
// reads at least that limit (past it by at most the ticks its other threads
// were charged before the signal took), and one that another signal ended
// (the OOM killer, `scancel --signal=KILL`, kill -9) reads less, as the
// kernel would have ended it at the limit: the limit is named exactly when
// the count has reached it. The resource use a wait gives is the
// scheduler's count, not this one, and misses the limit both ways (by a
// tenth on a busy machine, and by far for a program that sleeps between
// ticks), so it decides nothing here.
long long CpuLimitReached(int signal, long long cpuSeconds, rlim_t soft, rlim_t hard);

// The guardian of a program that does not lie beside it, where none lies
// beside it: for the test programs of the build tree, which call it before
// their first test. The two programs never call it.
void UseGuardProgram(const std::string& path);

// Quotes one word for a POSIX shell: words made only of safe characters stay
// as they are, any other word is put between single quotes.
std::string ShellQuote(const std::string& sWord);

// The words of a command line, each quoted by ShellQuote and joined by blanks:
// a line that can be pasted into a shell to run the same command.
std::string CommandLineText(const CommandLine& words);

// Runs one command line and waits for it; its output goes to the program's own
// streams. Returns its exit status (127 when it could not be started, with a
// one-line note on standard error).
int RunShellCommand(CommandLine words);

// Runs one command line and returns everything it wrote on standard output;
// standard error goes to the program's own. The exit status is stored in
// *piStatus when given. A program that cannot be started gives the empty text
// (and a note on standard error); when not even the pipes can be made it
// throws FatalError "unable to run passed command: " and the line, status 1.
std::string RunCommandCapture(const CommandLine& words, int* piStatus = nullptr);

// Stops every child started by RunProcess that is still running: kills its
// process group and reaps it; no child starts after this call. Used on the
// way out after SIGINT, SIGTERM or SIGHUP.
void StopLiveChildren();
// Lets children start again after StopLiveChildren: for the next run of a
// process that runs one after another (RunProgram, called again by a test).
void ResumeChildren();

// How many more descriptors this process may open under its limit of open
// files, keeping `reserve` of them for the programs it starts; at least 0.
// Work that opens one file a thread takes no more threads than this allows.
int DescriptorRoom(int reserve);
// The descriptors one program start takes at most while it starts (its
// pipes and the guardian's report pipe, both ends).
inline constexpr int kDescriptorsForAProgram = 8;

// Runs job(i) for every i in [0, count) at the same time, one thread each (a
// job for which no thread can be had runs on the calling thread), joins them
// all, then rethrows the first error in index order: a worker never ends the
// process.
void RunJobsInThreads(std::size_t count, const std::function<void(std::size_t)>& job);

// Runs every command line at the same time, one thread each, joins them in
// list order and returns their exit statuses in the same order.
std::vector<int> RunCommandsInThreads(const std::vector<CommandLine>& commands);
