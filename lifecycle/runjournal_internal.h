// The live state of this process's run (lifecycle/runjournal.h), as
// runjournal.cpp keeps it, and what the claims' part shares with it: the
// claims' part reads the state and asks for recovery through it (a seam:
// a claim of its own type, over a directory descriptor and a name, takes
// its place). The format (runjournal_format.h), a directory of the run
// (runjournal_dir.h), recovery (runjournal_recovery.h) and the commit
// (runjournal_commit.h) have headers of their own and no state. Only
// runjournal.cpp and runjournal_claims.cpp include this.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lifecycle/claim.h"
#include "lifecycle/runidentity.h"
#include "lifecycle/runjournal.h"
#include "lifecycle/runjournal_dir.h"
#include "lifecycle/runjournal_format.h"
#include "lifecycle/runjournal_recovery.h"

namespace runjournal {

enum class JournalState { Off, On, RolledBack };

struct Journal {
    std::mutex mutex;
    JournalState state = JournalState::Off;
    // The process is being stopped by a signal: nothing completes any more.
    bool bStopping = false;
    JournalDirs dirs;
    // The live temporary files, by path.
    std::set<std::string> temps;
    JournalSyncs syncs;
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

// Recovery in a directory of this run (runjournal_recovery.h), with what
// this run gives it: its own journals, its syncs, its notes said, and the
// dropping of an ended run's claims. Called with the journal's mutex held.
int UndoEndedRunsAt(int dirFd, const std::string& dirPath, const std::string& holderRun);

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

}  // namespace runjournal
