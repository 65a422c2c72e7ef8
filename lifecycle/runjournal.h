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
// dropped only by its own run's commit or by the one proof of the journal:
// its name holds the very same file, or one that a committed run's journal
// has published (an ended run that did not commit proves nothing);
// otherwise it stays and a note names it. It is put back only by its own
// run's undo, and only when it is the very file the run kept (its device
// and inode on record) or, where the record does not say, this user's
// entry. A restore or removal
// that fails says so on standard error, naming the file and its kept copy.
//
// A run killed outright (SIGKILL, a crash, a power loss) cannot roll back, so
// each directory the run writes into gets a hidden journal file
// `.tarvelix-run.<pid>.<tag>` naming the run (lifecycle/runidentity.h) and, before
// each change, what it is about to do: every temporary file before it is
// made, every name before it is replaced or removed. The kept copies of a
// run carry its tag (`.<base>.old<tag>`) where the name is free, so that the
// journal names them from its first line on. The next run that writes into
// that directory undoes what such a file records once its run has provably
// ended (JudgeRun) and says so in one line, under the claims of the names it
// changes; a journal it cannot judge (another host) it leaves, saying why. The run that undoes a journal first renames it
// to `.tarvelix-run.<run>.by.<its own run>`: a rename succeeds once, so two
// runs never undo one journal together, and one killed meanwhile is undone in
// turn by the next.
//
// At most one unfinished run of a user owns a name: the claims of the run
// (lifecycle/runjournal_claims.h) claim it before the run first changes it,
// and every change of it passes their one gate. A run drops its claims at
// its end, before its journals.
//
// A run has one commit point, the journal of the first directory it writes
// into outside its scratch directories. Every other journal of the run names
// it (`M`), and it names them (`D`, before they are made). Recovery in any
// directory asks it whether the run committed; a committed one's recovery
// completes the other journals before it goes.
//
// Syncs guard against a power loss: before the first file of a directory is
// replaced its journal reaches the disk; at the commit (the sync section of
// KeepRunOutputs) the outputs reach it in one pass a file system, then the
// committed record, before any kept copy is dropped. A sync that fails there
// (EIO, ENOSPC, EDQUOT: write-back that was lost) fails the run, which is
// rolled back. The test control TARVELIX_TEST_FSYNC=0 (lifecycle/testcontrol.h),
// read when a run starts, turns them off in this build's own tests.
//
// A signal during the commit: before the committed record the run rolls
// back; once the record is written the commit completes and the run counts
// as a success (RunJournalCommitted).
//
// A live scratch directory is journaled alike but never synced: its owner
// removes it, on a crash too, so what is published there never has to
// outlast the run. Which directories are such is said by the program
// (SetScratchDirTest), not found out by the journal.
//
// The journal's and the claims' file format is written in
// lifecycle/runjournal_format.h.
//
// Off, as in a library caller, files are simply renamed and nothing is kept.
// After a rollback the journal refuses every publication, creation of a
// temporary file and removal until a run starts again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lifecycle/runjournal_format.h"
#include "lifecycle/unique_fd.h"

void StartRunJournal();
bool RunJournalOn();

// Says which directories are live scratch directories: `isLiveScratch` is
// asked once for each directory a run first writes into (lifecycle/boundary sets
// IsLiveScratchDir of lifecycle/scratch.h). Until it is set, none is.
void SetScratchDirTest(bool (*isLiveScratch)(const std::string& dirPath));

// Creates the temporary file for a write of fileName, `.<base>.tmpXXXXXX` in
// its directory (tmpPath set), open for reading and writing, mode 0600. With
// the journal on its name is recorded before it is made, so that the next
// run removes it if this one is killed at any point. It is live work until
// PublishFile renames it or DropRunTempFile removes it. Returns the
// descriptor, or -1 with errno set. `syncedAtCommit`, when given, tells
// whether the commit will sync the file to the disk (a durable directory
// with the syncs on), so that its writer may start its write-back early.
int CreateRunTempFile(const std::string& fileName, std::string& tmpPath, bool* syncedAtCommit = nullptr);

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

// The reason of a failure that PublishFile or RemoveFileInRun returned in
// this thread, for a user: the system's text of the errno, or what the
// journal said of it (a claim this run may not take: what stands in its
// way). Asked once for each failure.
std::string RunJournalErrorText(int err);

// Whether the run may claim the name `base` of the directory open as dirFd,
// asked up front, before any computation: "" or the line the claim would
// fail with (this user's claim name holds another user's file, a link, a
// FIFO: lifecycle/runjournal_claims.h). Always "" with the journal off.
std::string ClaimNameRefusal(int dirFd, const std::string& base);

// Removes the file `path` as part of the run: with the journal on it is kept
// like a replaced file, so that a rollback puts it back. bRemoved tells
// whether there was a file to remove. Returns 0 or the errno of the failure.
int RemoveFileInRun(const std::string& path, bool& bRemoved);

// The commit: returns 0, or the errno of the sync or record that failed
// (the outputs are left for RollBackRunOutputs, which EndRunJournal calls).
// ECANCELED when a signal came before the committed record.
int KeepRunOutputs();
// Whether the run's committed record has been written: a signal after it
// lets the commit complete and the run end as a success.
bool RunJournalCommitted();
// Tells the journal a watched signal is ending the process: a commit not yet
// recorded does not happen.
void NoteRunInterrupted();
// The line that ends a run that its claims failed (a claim lost, or one it
// could not take): "error: cannot commit the outputs in DIR: ..." for a
// lost claim, "error: ..." for a refused one. Given once in a run, to
// whichever path ends the run first (its own thread at its error, the
// commit, or the signal path that the loss of a claim takes), so that it is
// said once and no other line ends the run: "" afterwards, with `bTakenBefore`
// set, and "" when no claim failed the run.
std::string TakeClaimFailureLine(bool& bTakenBefore);
// Whether a claim of the run was found lost, also once the run has been
// rolled back.
bool RunJournalLostAClaim();
// How many syncs (fsync, fdatasync, syncfs) the journal has made in this
// process.
std::uint64_t RunJournalSyncs();
void RollBackRunOutputs();

// What a program does with the journal when its run ends with `status`:
// KeepRunOutputs for 0 (the journal is off afterwards), RollBackRunOutputs
// for any other or when the commit fails; that failure is said in one line
// ("error: cannot commit the outputs in DIR: CAUSE", or the claims' line,
// TakeClaimFailureLine) and gives status 1. Returns the status.
int EndRunJournal(int status);


// A directory a run writes into, as the parts of the journal share it (its
// claims, lifecycle/runjournal_claims.h, and recovery,
// lifecycle/runjournal_recovery.h): the real directory's descriptor, its
// journal file and what the run published there, and the steps on it that
// those parts share (appending a line to its journal, syncing).
namespace runjournal {

// Whether a run syncs, and how many syncs it has made: one for the run,
// shared by its directories.
struct JournalSyncs {
    bool bOn = true;
    std::uint64_t count = 0;
};

// A directory the run writes into: its descriptor (the real directory,
// whatever the name it was reached by), the path it was first named by (for
// messages), its journal file with the tag of its kept copies, and what the
// run published there, oldest first.
struct JournalDir {
    FileId id;
    // The directory and its journal file are owned by these; `fd` and
    // `journalFd` are their descriptors as the journal's parts read them
    // (-1: none), set together with them and gone with them.
    UniqueFd dirOwner;
    UniqueFd journalOwner;
    int fd = -1;
    std::string path;
    int journalFd = -1;
    std::string journalName;
    std::string tag;
    // The journal file's device and inode, as another journal names it.
    FileId journalId;
    // The journal file and its entry have reached the disk.
    bool bJournalDurable = false;
    // False for a live scratch directory: its owner removes it when its run
    // ends and sweeps it when the run was killed, so nothing published there
    // has to reach the disk.
    bool durable = true;
    // Whether inode numbers prove identity there (fskind::InodesProveIdentity):
    // where they do not, the journal knows a published file by its time.
    bool bInodesProve = true;
    // The run's syncs (never null once the directory is the run's).
    JournalSyncs* syncs = nullptr;
    std::vector<Published> published;
    std::map<std::string, std::size_t> index;  // name -> position in published
};

// The directories of a run, in the order of its first write into each.
using JournalDirs = std::vector<std::unique_ptr<JournalDir>>;

// The <run> part of this run's journal names, "<pid>.<tag>".
std::string RunPartOf(const JournalDir& d);

enum class SyncKind { File, Data, FileSystem };
// A sync of a file of the directory, of the directory itself, or of its
// file system, where the directory is durable and syncs are on; counted.
// Returns 0 or -1 (errno).
int SyncIn(const JournalDir& d, int fd, SyncKind kind);
// Whether the directory's syncs are made (a durable directory of a run whose
// syncs are on): SyncIn does nothing elsewhere.
bool Syncs(const JournalDir& d);
int AppendLine(JournalDir& d, const std::string& line, bool bSync);
// The journal file and its directory entry on the disk. Returns 0 or errno.
int MakeJournalDurable(JournalDir& d);
// The directory holding the run's commit point: the first one it writes
// into outside its scratch directories (null before there is one).
JournalDir* CommitDir(const JournalDirs& dirs);

}  // namespace runjournal
