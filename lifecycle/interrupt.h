// Ending a program on a signal without leaving anything behind.
#pragma once

#include <signal.h>

// The signals ignored when the program started (SIGHUP under nohup, SIGINT
// and SIGQUIT in a script's background job). They stay ignored, and the
// programs it starts inherit them ignored: they are never watched, nor set
// to their default action for a child.
sigset_t SignalsIgnoredAtStart();

// The signals whose default action ends the process and that a program
// watches: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
// SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU (a CPU time limit)
// and the real-time signals, but for those ignored at its start.
sigset_t WatchedSignals();

// The signals a program ignores so that the call that raised them fails
// instead: SIGPIPE (a write to a closed pipe fails with EPIPE) and SIGXFSZ (a
// write past the file size limit fails with EFBIG).
sigset_t IgnoredSignals();

// Ignores IgnoredSignals, blocks WatchedSignals in the calling thread (and
// so in every thread started after it) and starts the one thread that waits
// for them. On a signal it calls `cleanUp` with the signal number and ends
// the process with the status it returns (128 + the signal number where the
// run is undone); a negative status leaves the process as it is (the run's
// own thread is ending it already, for the cause the signal was raised for). Call it first in main, before any thread starts.
// Throws FatalError "error: unable to start a thread: ..." when the watcher
// thread cannot be had.
void StartInterruptWatcher(int (*cleanUp)(int sig));

// The end of a run and the watcher meet: a watched signal that came before
// this call is handled as during the run (the watcher ends the process, with
// its note where the run had committed), so that whether it is seen never
// depends on which thread runs first; one that comes after waits for the
// next run of the process (StartOfRun), and is not this run's. Nothing
// without a watcher.
void SettleSignals();
void StartOfRun();

// Sends the process the watched signal `sig` where a thread of it watches
// them (nothing otherwise), so that the run ends as on any such signal; the
// first watched one when `sig` was ignored at the start. Only does what a
// signal handler may.
void RaiseWatchedSignal(int sig);

// Never returns: what a thread does when it finds the process being stopped
// by a signal, while the watching thread ends the process.
[[noreturn]] void WaitForInterruptExit();
