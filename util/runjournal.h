// The run journal makes a run all-or-nothing, however it ends.
//
// Once a program has turned it on (StartRunJournal, at its start), every file
// it publishes (renames into place under its final name) is there at once,
// for the later steps of the run and for the programs it starts, but the
// file it replaced is kept under a hidden name `.<base>.oldXXXXXX` beside it,
// a hard link where the file system has them. The journal works on the real
// directory of each name (a directory descriptor, whatever symlinks the name
// passes through) and records each published file by its identity (device,
// inode and the modification time it was published with).
//
// At the end of a successful run KeepRunOutputs makes the outputs durable
// and drops the kept copies; after any failure RollBackRunOutputs puts every
// replaced file back and removes every file the run published, newest first.
// Neither touches a name that no longer holds the file this run published
// (another run has replaced it since): that file is left and the kept copy
// dropped. A restore or removal that fails says so on standard error, naming
// the file and its kept copy.
//
// A run killed outright (SIGKILL, a crash, a power loss) cannot roll back, so
// each directory the run writes into gets a hidden journal file
// `.tarvelix-run.<pid>.<random>` naming the run (pid, process start time, boot,
// user) and, before each change, what it is about to do. The next run that
// writes into that directory undoes what such a file records once its run
// has provably ended (see UndoEndedRuns) and says so in one line.
//
// A live scratch directory (util/scratch.h, IsLiveScratchDir) is journaled
// alike but never synced: its owner removes it, on a crash too, so what is
// published there never has to outlast the run.
//
// Off, as in a library caller, files are simply renamed and nothing is kept.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// A process as the journal names it: its pid and its start time (field 22 of
// /proc/<pid>/stat), so that a pid used again by another process is not
// taken for the same run.
struct RunOwner {
    pid_t pid = 0;
    std::uint64_t startTime = 0;
};

// This process.
RunOwner ThisRunOwner();

// The start time of a running process, 0 when there is no such process.
std::uint64_t ProcessStartTime(pid_t pid);

// True when the process named no longer runs: its pid is gone or now names
// a process that started at another time.
bool RunHasEnded(const RunOwner& owner);

void StartRunJournal();
bool RunJournalOn();

// Records a temporary file just created (and open as fd) that a later
// publication will rename into place, so that the next run removes it if
// this one is killed before. Does nothing with the journal off.
void NoteTempFile(const std::string& tmpPath, int fd);

// Renames `from` over `to` (into the real directory of `to`). With the
// journal on, the file it replaces is kept first and the change recorded; a
// name published twice in one run keeps its first kept copy (the file the
// run began with). Returns 0 or the errno of the failure, which leaves `to`
// as it was.
int PublishFile(const std::string& from, const std::string& to);

void KeepRunOutputs();
// How many syncs (fsync, fdatasync) the journal has made in this process.
std::uint64_t RunJournalSyncs();
void RollBackRunOutputs();

// What a program does with the journal when its run ends with `status`:
// KeepRunOutputs for 0, RollBackRunOutputs for any other; the journal is off
// afterwards. Returns status.
int EndRunJournal(int status);

// Undoes, in the directory, what every journal file of an ended run records:
// a file is put back or removed only when it is still the one that run left
// (same identity), and only for a journal file owned by this user
// whose run has ended (RunHasEnded, or another boot). Prints one note for
// each run undone and returns how many were. Called by the journal itself on
// the first write of a run into a directory.
int UndoEndedRuns(const std::string& dirPath);
