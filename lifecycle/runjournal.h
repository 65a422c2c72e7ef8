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
// ended (JudgeRun) and says so in one line; a journal it cannot judge (another
// host) it leaves, saying why. The run that undoes a journal first renames it
// to `.tarvelix-run.<run>.by.<its own run>`: a rename succeeds once, so two
// runs never undo one journal together, and one killed meanwhile is undone in
// turn by the next.
//
// At most one unfinished run of a user owns a name, wherever the directory
// is shared (lifecycle/runjournal_claims.cpp says why it holds). Before a
// run replaces or removes a name for the first time it claims it: in one
// atomic step it gives the hidden claim file `.<base>.tarvelix-claim.<uid>`
// (lifecycle/claim.h), whole, to the name, which fails when the name is
// taken: the check and the claim are one call. A claim's name is its user's:
// what stands under other users' claim names is nothing to this run, and
// anything but this user's regular file under this user's claim name (a
// file another user made in a shared directory, a link, a FIFO) ends the
// run at once with one line naming it and its owner: never a wait, never a
// name written unclaimed, nothing written. A claim is judged by its run's
// identity where that can tell (JudgeRun: this boot, this pid namespace or
// one in sight): a live run's claim makes the run wait, saying so in one
// line, however long that run is stopped; an ended run's claim goes with the
// undoing of that run, or is taken over when no journal names it any more.
// A claim whose run cannot be judged (another host or boot, a pid namespace
// out of sight) is a lease: its run renews it every few seconds while it
// lives, a run waits for it while it is renewed (one note naming the run,
// its host and command, and how to clear it by hand) and takes it over once
// it has not been renewed for 60 s. Every run checks right before its
// commit that each of its claims is still its own, and fails, rolled back,
// with one line when one was taken. No lock is taken, so a stopped or
// waiting run holds only the names it has claimed, and another user's locks
// delay nothing. A waiting run records in its journals the claim it waits
// for; one that finds, through those records of live runs, that the run it
// waits for waits (through any chain) for it gives way where it is the
// youngest run of that circle (latest start), so that exactly one gives way
// whatever order they look in: its write fails with EDEADLK after one line
// naming the other run. A run started by the one owning the name (zendok
// under tarvelix) does not wait for its parent. Earlier builds claim
// `.<base>.tarvelix-claim`: this build holds that name too, after its own,
// where it is this user's, and judges and waits for an earlier build's claim
// there. A run drops its claims at its end, before its journals.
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
// rolled back. The environment variable TARVELIX_TEST_FSYNC=0, read when a
// run starts, turns them off for tests.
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
// Off, as in a library caller, files are simply renamed and nothing is kept.
// After a rollback the journal refuses every publication, creation of a
// temporary file and removal until a run starts again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The journal file, `.tarvelix-run.<pid>.<tag>`: lines of blank-separated
// words, names written with every blank, control byte and '%' as %XX.
//
//   tarvelix-run 2                      the first line (1: the journal of an
//                                       earlier build, still read; an
//                                       earlier build leaves any other
//                                       version alone)
//   owner <pid> <start> <uid> <boot> <host>
//                                       the run (RunIdentityText)
//   tag <XXXXXX>                        the tag of its kept copies (none in
//                                       an earlier build's journal)
//   M <dev> <ino> <path>                the journal holding the run's commit
//                                       point, where this is another one
//   D <path>                            another journal of the run, written
//                                       before it is made (commit point only)
//   T <dev> <ino> 0 <name>              a temporary file: first all 0 (its
//                                       name, before it is made), then its
//                                       device and inode
//   P <dev> <ino> <mtime> <name> <kept> [<kdev> <kino>]
//                                       a file published under name; kept is
//                                       the hidden copy of the file it
//                                       replaced, `-` for none, `+` for a
//                                       name published before in the run;
//                                       kdev and kino: the file kept (none
//                                       in an earlier build's journal)
//   R <name> <kept> [<kdev> <kino>]     a name removed (`+`: published before)
//   C                                   committed: the outputs are durable
//   K <claim>                           a claim file of the run, written
//                                       before it is made (a temporary name
//                                       it has first is a T line)
//   W <path> <run>                      the claim the run waits for, and the
//                                       run named in it; `W -`: none (the
//                                       last W line holds)
//
// A line cut by the end of the run is ignored, and so is one of a kind not
// known. A journal that another run is undoing is named
// `.tarvelix-run.<run>.by.<holder>` (see above).
//
// The claim file `.<base>.tarvelix-claim.<uid>` (base cut as for kept
// copies; `.<base>.tarvelix-claim` for earlier builds): lifecycle/claim.h.
namespace journalformat {
inline constexpr char kPrefix[] = ".tarvelix-run.";
inline constexpr char kHeaderWord[] = "tarvelix-run";
inline constexpr int kVersion = 2;
inline constexpr char kHeader[] = "tarvelix-run 2";
inline constexpr char kBy[] = "by";
inline constexpr char kOwner[] = "owner";
inline constexpr char kTag[] = "tag";
inline constexpr char kMain[] = "M";
inline constexpr char kOther[] = "D";
inline constexpr char kTemp[] = "T";
inline constexpr char kPublished[] = "P";
inline constexpr char kRemoved[] = "R";
inline constexpr char kCommitted[] = "C";
inline constexpr char kNone[] = "-";
inline constexpr char kAgain[] = "+";
inline constexpr char kClaim[] = "K";
inline constexpr char kWaits[] = "W";
inline constexpr char kClaimSuffix[] = ".tarvelix-claim";
}  // namespace journalformat

// A file as the journal knows it: device and inode, and the modification
// time it was published with, since a file system gives the inode of a file
// removed to the next one it makes. A temporary file, still being written,
// is known by device and inode alone (mtime 0); one recorded before it was
// made by its name alone (all 0).
struct JournalFileId {
    dev_t dev = 0;
    ino_t ino = 0;
    long long mtime = 0;  // ns
    bool operator==(const JournalFileId&) const = default;
    bool SameFile(const JournalFileId& o) const { return dev == o.dev && ino == o.ino; }
};

// One name a run has published (P) or removed (R) in a directory, as the
// run records it and as a later run reads it back: every file the run put
// there under that name, and the kept copy of the file it replaced (""
// when there was none).
struct JournalEntry {
    std::string name;
    std::string backup;
    std::vector<JournalFileId> ids;
    // The file the kept copy holds (device and inode), as it was under the
    // name before the run replaced it; all 0 where not known. It makes the
    // kept copy the run's own whoever owns it: root replacing a user's file
    // keeps a copy of that user.
    JournalFileId kept;
};

void StartRunJournal();
bool RunJournalOn();

// Says which directories are live scratch directories: `isLiveScratch` is
// asked once for each directory a run first writes into (util/boundary sets
// IsLiveScratchDir of lifecycle/scratch.h). Until it is set, none is.
void SetScratchDirTest(bool (*isLiveScratch)(const std::string& dirPath));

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

// The reason of a failure that PublishFile or RemoveFileInRun returned in
// this thread, for a user: the system's text of the errno, or what the
// journal said of it (a claim this run may not take: what stands in its
// way). Asked once for each failure.
std::string RunJournalErrorText(int err);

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
// How many syncs (fsync, fdatasync, syncfs) the journal has made in this
// process.
std::uint64_t RunJournalSyncs();
void RollBackRunOutputs();

// What a program does with the journal when its run ends with `status`:
// KeepRunOutputs for 0 (the journal is off afterwards), RollBackRunOutputs
// for any other or when the commit fails; that failure is said in one line
// ("error: cannot commit the outputs in DIR: CAUSE") and gives status 1.
// Returns the status.
int EndRunJournal(int status);

// Undoes, in the directory, what every journal file of an ended run of this
// user records (a committed one only drops its kept copies), as above.
// Prints one note for each run undone and returns how many were. Called by
// the journal itself on the first write of a run into a directory.
int UndoEndedRuns(const std::string& dirPath);
