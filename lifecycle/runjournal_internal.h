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

#include "lifecycle/runidentity.h"
#include "lifecycle/runjournal.h"
#include "lifecycle/runjournal_format.h"
#include "lifecycle/runjournal_recovery.h"
#include "lifecycle/unique_fd.h"

namespace runjournal {

// ---- The state of this process's run (runjournal.cpp) ----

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
    std::vector<Published> published;
    std::map<std::string, std::size_t> index;  // name -> position in published
    // The claim files of the run here: recorded in the journal, and made
    // (with the identity of each file made).
    std::set<std::string> claimsRecorded;
    std::map<std::string, FileId> claims;
    // The claims not of this user's runs already said (once each).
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
// MakeWholeFileAt (runjournal_format.h) in the directory of d, its
// temporary name recorded in d's journal; without d, made for a journal.
int MakeWholeFile(JournalDir* d, int dirFd, const std::string& name, const std::string& text, bool bKeep);

// ---- Recovery of ended runs (runjournal_recovery.cpp, through runjournal.cpp) ----

// Recovery in a directory of this run (runjournal_recovery.h), with what
// this run gives it: its own journals, its syncs, its notes said, and the
// dropping of an ended run's claims.
int UndoEndedRunsAt(int dirFd, const std::string& dirPath, const std::string& holderRun);
// The lookups of a directory of this run, for KeptCopyMayGo.
JournalDirLookups LookupsIn(int dirFd);

// ---- Claims of names (runjournal_claims.cpp) ----

// The claim file of `base`.
std::string ClaimName(const std::string& base);
// Claims `base` in the directory of d for this run before its first change
// there; waits while a live run of this user holds it. Returns 0, or errno
// (EDEADLK: this run gives way; ECANCELED: rolled back meanwhile). d is
// looked up again after a wait. Called with the journal's mutex held (lock).
int ClaimForRun(std::unique_lock<std::mutex>& lock, JournalDir*& d, const std::string& base);
// Removes the claims of this run in d.
void DropClaims(JournalDir& d);
// Removes the claims of an ended run (its <run>, the names its journal
// records) in the directory: only claims naming that run go.
void DropClaimsOf(int dirFd, const std::string& run, const std::vector<std::string>& claims);

// ---- The commit (runjournal_commit.cpp) ----

void RemoveTemps();
void CloseDirs();

}  // namespace runjournal
