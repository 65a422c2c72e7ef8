// The live state of this process's run (lifecycle/runjournal.h), as
// runjournal.cpp keeps it. The claims of the run (runjournal_claims.h) are
// a part of it that knows nothing of the rest: the journal gives them what
// they need when it asks them. The format (runjournal_format.h), a
// directory of the run (runjournal_dir.h), recovery
// (runjournal_recovery.h) and the commit (runjournal_commit.h) have headers
// of their own and no state. Only runjournal.cpp includes this.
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
#include "lifecycle/runjournal_claims.h"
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
    // The claims of the run: every change of a name asks them first.
    RunClaims claims;
};

Journal& TheJournal();

// Recovery in a directory of this run (runjournal_recovery.h), with what
// this run gives it: its own journals, its syncs, its notes said, and the
// dropping of an ended run's claims. Called with the journal's mutex held.
int UndoEndedRunsAt(int dirFd, const std::string& dirPath, const std::string& holderRun);

}  // namespace runjournal
