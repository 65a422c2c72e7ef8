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
// At the end of a successful run KeepRunOutputs makes the outputs durable,
// records that the run is committed, and only then drops the kept copies;
// after any failure RollBackRunOutputs puts every replaced file back and
// removes every file the run published, newest first. A kept copy is
// dropped unproven only by a commit: where its name no longer holds the file
// this run left, the copy goes only when that name holds the very same file
// or one another run's journal has published; otherwise it stays and a note
// names it. A restore or removal that fails says so on standard error,
// naming the file and its kept copy.
//
// A run killed outright (SIGKILL, a crash, a power loss) cannot roll back, so
// each directory the run writes into gets a hidden journal file
// `.tarvelix-run.<pid>.<tag>` naming the run (util/runidentity.h) and, before
// each change, what it is about to do: every temporary file before it is
// made, every name before it is replaced or removed. The kept copies of a
// run carry its tag (`.<base>.old<tag>`) where the name is free, so that the
// journal names them from its first line on. The next run that writes into
// that directory undoes what such a file records once its run has provably
// ended (JudgeRun) and says so in one line; a journal it cannot judge (another
// host, a lock that cannot be tested) it leaves, saying why.
//
// Syncs guard against a power loss only: before the first file of a
// directory is replaced its journal reaches the disk; at the commit the
// outputs reach it in one pass a file system, then the committed record,
// before any kept copy is dropped. The environment variable
// TARVELIX_TEST_FSYNC=0, read when a run starts, turns them off for tests.
//
// A live scratch directory (util/scratch.h, IsLiveScratchDir) is journaled
// alike but never synced: its owner removes it, on a crash too, so what is
// published there never has to outlast the run.
//
// Off, as in a library caller, files are simply renamed and nothing is kept.
// After a rollback the journal refuses every publication, creation of a
// temporary file and removal until a run starts again.
#pragma once

#include <cstdint>
#include <string>

void StartRunJournal();
bool RunJournalOn();

// Creates the temporary file for a write of fileName, `.<base>.tmpXXXXXX` in
// its directory (tmpPath set), open for reading and writing, mode 0600. With
// the journal on its name is recorded before it is made, so that the next
// run removes it if this one is killed at any point. It is live work until
// PublishFile renames it or DropRunTempFile removes it. Returns the
// descriptor, or -1 with errno set.
int CreateRunTempFile(const std::string& fileName, std::string& tmpPath);

// Removes a temporary file of CreateRunTempFile unless the signal path has
// removed it already, and clears tmpPath.
void DropRunTempFile(std::string& tmpPath);

// Removes every live temporary file; no publication completes after this
// call (the calling thread waits for the end of the process instead). Used
// on the way out after a signal.
void RemoveLiveTempFiles();
// Lets publications complete again after RemoveLiveTempFiles: for the next
// run of a process that runs one after another (RunProgram called again).
void ResumeWrites();

// Renames `from` over `to` (into the real directory of `to`). With the
// journal on, the file it replaces is kept first and the change recorded; a
// name published twice in one run keeps its first kept copy (the file the
// run began with). Returns 0 or the errno of the failure, which leaves `to`
// as it was (ECANCELED after a rollback).
int PublishFile(const std::string& from, const std::string& to);

// Removes the file `path` as part of the run: with the journal on it is kept
// like a replaced file, so that a rollback puts it back. bRemoved tells
// whether there was a file to remove. Returns 0 or the errno of the failure.
int RemoveFileInRun(const std::string& path, bool& bRemoved);

void KeepRunOutputs();
// How many syncs (fsync, fdatasync, syncfs) the journal has made in this
// process.
std::uint64_t RunJournalSyncs();
void RollBackRunOutputs();

// What a program does with the journal when its run ends with `status`:
// KeepRunOutputs for 0 (the journal is off afterwards), RollBackRunOutputs
// for any other. Returns status.
int EndRunJournal(int status);

// Undoes, in the directory, what every journal file of an ended run of this
// user records (a committed one only drops its kept copies), as above.
// Prints one note for each run undone and returns how many were. Called by
// the journal itself on the first write of a run into a directory.
int UndoEndedRuns(const std::string& dirPath);
