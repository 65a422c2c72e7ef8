// Ending tarvelix on SIGINT, SIGTERM or SIGHUP without leaving anything
// behind: the running children, the scratch directories and the temporary
// files of writes in progress go with it.
#pragma once

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in every
// thread started after it) and starts the one thread that waits for them. On
// a signal it stops the live children (StopLiveChildren), removes the live
// scratch directories and temporary files, and ends the process with status
// 128 + the signal number. Call it first in main, before any thread starts.
// Throws FatalError "error: unable to start a thread: ..." when the watcher
// thread cannot be had.
void StartInterruptWatcher();

// Stops the live children (StopLiveChildren), removes the live scratch
// directories and temporary files and rolls the run journal back
// (RollBackRunOutputs): what the process leaves undone on its way out after
// a signal or an error. No child starts after this call.
void RemoveLiveWork();

// Never returns: what a thread does when it finds the process being stopped
// by a signal, while the watching thread ends the process.
[[noreturn]] void WaitForInterruptExit();
