// The program boundary of tarvelix and zendok: where a run starts and ends,
// however it ends.
#pragma once

#include <exception>
#include <functional>

// How a program prints a caught error and the status it ends with (tarvelix:
// ReportError of util/error.h).
using ErrorReporter = std::function<int(const std::exception&)>;

// Stops the live children (StopLiveChildren), removes the live scratch
// directories and temporary files and rolls the run journal back
// (RollBackRunOutputs): what the process leaves undone on its way out after
// a signal or an error. No child starts and no write completes after it.
void RemoveLiveWork();

// What the process does on a watched signal: the run's live work removed
// (RemoveLiveWork) unless its commit has been recorded already, which then
// completes. Returns the status to end with: 0 for a committed run, 1 for
// a run that lost a claim (said in one line), else 128 + sig; -1 (the
// process goes on) for a run that lost a claim and that its own thread has
// rolled back already, saying why.
int EndOnSignal(int sig);

// Runs the work and returns its status, keeping the outputs of the run
// journal when it is 0 and rolling them back otherwise (EndRunJournal). An
// error it throws (a FatalError or any other std::exception) ends the live
// work (RemoveLiveWork) and is then printed by `report`, whose status is
// returned. Only for the end of the program: no child starts after an error.
int RunAtErrorBoundary(const std::function<int()>& work, const ErrorReporter& report);
int RunAtErrorBoundary(const std::function<int()>& work);

// The whole program: holds closed standard streams (descriptors 0-2) on
// /dev/null so that no file takes their place, while a write to a closed
// standard output still fails as on a closed descriptor; watches the
// signals (StartInterruptWatcher, which ends the process through
// EndOnSignal), starts the run journal, runs the work,
// checks that standard output took everything written to it (a closed pipe,
// a full disk: an error), and ends as RunAtErrorBoundary. Call it from main,
// before any thread starts. It may run again in the same process, one run
// after another (a test running several command lines): the signals are
// watched from the first run on, by one thread, each run may start children
// and complete writes again (ResumeChildren, ResumeWrites) after an earlier
// run's error stopped them, and each run has a journal of its own.
int RunProgram(const std::function<int()>& work, const ErrorReporter& report);
