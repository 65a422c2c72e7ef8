// The parts of the run journal (lifecycle/runjournal.h) that its files share: the
// journal's state in this process, the file format, the recovery of ended
// runs, the claims of names and the commit. Only the journal's own files
// include this.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lifecycle/claim.h"
#include "lifecycle/runidentity.h"
#include "lifecycle/runjournal.h"

namespace runjournal {

namespace jf = journalformat;
// A journal file larger than this is not one of ours.
constexpr off_t kMaxJournalSize = off_t{64} << 20;
// Hidden names keep at most this much of the base name.
constexpr std::size_t kMaxBase = 200;

using FileId = JournalFileId;
using Published = JournalEntry;

// ---- The format (runjournal_format.cpp) ----

FileId IdOf(const struct stat& st);
std::string IdText(const FileId& id);
std::string RandomSuffix();
// Names are written with every blank, control byte and '%' as %XX, so that
// a line splits at blanks.
std::string Encode(const std::string& name);
std::string Decode(const std::string& text);
void SplitName(const std::string& path, std::string& dir, std::string& base);
std::string InDir(const std::string& dir, const std::string& name);
// The hidden name of the kept copy of `base` that carries a tag.
std::string KeptName(const std::string& base, const std::string& tag);
bool WriteAllTo(int fd, const std::string& text);
bool LookUp(int dirFd, const std::string& name, FileId& id);
bool Exists(int dirFd, const std::string& name);
// A name of an entry of the directory itself: the journal names nothing
// elsewhere.
bool IsEntryName(const std::string& name);
// A line of a journal or claim file: its words, blank-separated.
std::string Line(std::initializer_list<std::string> words);
// The words of a P or R line that name the kept file.
std::string KeptIdText(const struct stat& st);

// The journal file of a run, as read back.
struct JournalRecord {
    int version = 0;  // of its first line
    RunIdentity owner;
    std::string tag;  // empty in an earlier build's journal
    bool bCommitted = false;
    std::vector<Published> published;
    // Temporary files by name, with the identities recorded for them (none
    // known when it was recorded only before it was made).
    std::map<std::string, std::vector<FileId>> temps;
    // The journal holding the run's commit point, where this is another one
    // (empty path: this is the run's only or first journal).
    FileId mainId;
    std::string mainPath;
    // The other journals of the run, where this one holds its commit point.
    std::vector<std::string> others;
    // The claim files the run made (or was about to make) in the directory.
    std::vector<std::string> claims;
    // The claim the run waits for (its path and the run named in it), empty
    // when it waits for none.
    std::string waitsFor;
    std::string waitsForRun;
};

bool ParseJournal(const std::string& text, JournalRecord& rec);
// Reads a journal file open as fd (checked as one of this user's); false
// when it is not one.
bool ReadJournal(int fd, JournalRecord& rec);
bool ReadJournalAt(int dirFd, const std::string& name, JournalRecord& rec);
// Calls `visit` with the name of every entry of the directory open as
// dirFd; nothing when it cannot be read.
void ForEachEntry(int dirFd, const std::function<void(const std::string&)>& visit);
std::vector<std::string> JournalNamesIn(int dirFd);

// A journal's name is `.tarvelix-run.<run>`, <run> being "<pid>.<tag>" of
// the run it records; while a later run ends it, `.tarvelix-run.<run>.by.<holder>`,
// <holder> being the <run> of the ending run's own journal in the
// directory. Splits a name of either form (false for neither).
bool SplitJournalName(const std::string& name, std::string& run, std::string& holder);
std::string JournalNameOf(const std::string& run);

// ---- The state of this process's run (runjournal.cpp) ----

// A directory the run writes into: its descriptor (the real directory,
// whatever the name it was reached by), the path it was first named by (for
// messages), its journal file with the tag of its kept copies, and what the
// run published there, oldest first.
struct JournalDir {
    FileId id;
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
    std::vector<Published> published;
    std::map<std::string, std::size_t> index;  // name -> position in published
    // The claim files of the run here: recorded in the journal, and those
    // it has tried to make, by name (made or not).
    std::set<std::string> claimsRecorded;
    std::map<std::string, std::unique_ptr<NameClaim>> claims;
    // The claims already said in a note (once each).
    std::set<std::string> claimsNoted;
};

enum class JournalState { Off, On, RolledBack };

struct Journal {
    std::mutex mutex;
    JournalState state = JournalState::Off;
    bool bSyncs = true;
    // The process is being stopped by a signal: nothing completes any more.
    bool bStopping = false;
    std::vector<std::unique_ptr<JournalDir>> dirs;
    // The live temporary files, by path.
    std::set<std::string> temps;
    std::uint64_t syncs = 0;
    // The run's committed record is written (read by the signal path).
    std::atomic<bool> bCommitted{false};
    // A watched signal is ending the process.
    std::atomic<bool> bInterrupted{false};
    // Whether a directory is a live scratch directory (SetScratchDirTest).
    bool (*isLiveScratch)(const std::string&) = nullptr;
    // The journals this run has said it leaves (once each).
    std::set<std::string> leftNoted;
    // Why this run may write no more (a claim it may not take): every later
    // claim and the commit fail with it.
    std::string refusal;
};

Journal& TheJournal();
// The <run> part of this run's journal names, "<pid>.<tag>".
std::string RunPartOf(const JournalDir& d);
// Whether `name` is one of the journal files of this process's run (or one
// it is ending now). Called with the journal's mutex held.
bool IsOwnJournal(const std::string& name);

enum class SyncKind { File, Data, FileSystem };
// A sync of a file of the directory, of the directory itself, or of its
// file system, where the directory is durable and syncs are on; counted.
// Returns 0 or -1 (errno).
int SyncIn(const JournalDir& d, int fd, SyncKind kind);
int AppendLine(JournalDir& d, const std::string& line, bool bSync);
// The journal file and its directory entry on the disk. Returns 0 or errno.
int MakeJournalDurable(JournalDir& d);
// The directory holding the run's commit point: the first one it writes
// into outside its scratch directories (null before there is one).
JournalDir* CommitDir();
// Makes an unnamed file in the directory with `text` and links it under
// `name` in one step, so that it is whole from the moment it has its name
// (created under a temporary name and linked where unnamed files cannot be
// made). Returns the descriptor of the file, or -1 with errno (EEXIST: the
// name is taken). Without `bKeep` the descriptor is closed (and 0 returned).
int MakeWholeFile(JournalDir* d, int dirFd, const std::string& name, const std::string& text, bool bKeep);

// ---- Recovery of ended runs (runjournal_recovery.cpp) ----

bool RunCommitted(const JournalRecord& rec);
bool KeptCopyOf(int dirFd, const std::string& backup, const FileId& keptId, FileId& kept);
bool KeptCopyMayGo(int dirFd, const std::string& name, const std::string& backup, const FileId& keptId);
struct UndoCounts {
    int putBack = 0;
    int removed = 0;
};
void UndoPublished(int dirFd, const std::string& dirPath, const std::vector<Published>& published,
                   const std::string& why, UndoCounts& counts);
// Undoes (or completes) in the directory every ended run of this user but
// this one; `holderRun` is the <run> of this run's journal there (empty:
// one is made for the while). Returns how many were.
int UndoEndedRunsAt(int dirFd, const std::string& dirPath, const std::string& holderRun);
// Whether the journal of the run `run` is in the directory, under its name
// or being ended by a live run.
bool JournalOfRunIsThere(int dirFd, const std::string& run);

// ---- Claims of names (runjournal_claims.cpp) ----

// The claim files of `base`: this user's (its uid in the name), and the
// one earlier builds make, which this build holds too where it can.
std::string ClaimName(const std::string& base);
std::string EarlierClaimName(const std::string& base);
// Claims `base` in the directory of d for this run before its first change
// there; waits while a live run of this user holds it. Returns 0, or errno
// (EDEADLK: this run gives way; ECANCELED: rolled back meanwhile). d is
// looked up again after a wait. Called with the journal's mutex held (lock).
int ClaimForRun(std::unique_lock<std::mutex>& lock, JournalDir*& d, const std::string& base);
// Removes the claims of this run in d.
void DropClaims(JournalDir& d);
// Whether every claim of this run still holds its name, right before the
// commit: 0, or EPERM with `where` the directory of one taken by another
// run (said by RunJournalErrorText).
int CheckClaimsHeld(std::string& where);
// Sets the reason that RunJournalErrorText gives for err in this thread;
// returns err.
int SayWhy(int err, const std::string& why);
// Removes the claims of an ended run (its <run>, the names its journal
// records) in the directory: only claims naming that run go. The claim
// type's own (lifecycle/claim.h), so that recovery needs nothing of the
// claims' part of the journal.
inline void DropClaimsOf(int dirFd, const std::string& run, const std::vector<std::string>& claims)
{
    DropClaimsOfRun(dirFd, run, claims);
}

// ---- The commit (runjournal_commit.cpp) ----

void RemoveTemps();
void CloseDirs();

}  // namespace runjournal
