// The commit of a run and its rollback, over the directories it writes into
// (lifecycle/runjournal.h says what they guarantee). The run gives them its
// directories and flags; they hold no state of their own.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "lifecycle/runjournal_dir.h"

namespace runjournal {

// The commit of the run: the outputs durable, then the committed record in
// the commit point's journal (synced where the run kept copies), `bCommitted`
// set, and only then are the kept copies dropped; the caller then closes
// the directories (their journals go, the commit point's last). A run
// killed at any point is either undone or completed by the next one.
// Returns 0 or errno with `where` the directory; before the committed
// record nothing has changed (a record that cannot be synced is taken
// back). ECANCELED: a signal came first (`bInterrupted`); the errno of
// `checkClaims` (with `where`) when a claim of the run is no longer its own.
int CommitDirs(JournalDirs& dirs, const std::atomic<bool>& bInterrupted, std::atomic<bool>& bCommitted,
               const std::function<int(std::string&)>& checkClaims, std::string& where);

// Puts back every file the run replaced or removed and removes every file
// it published, in the reverse order of its first write into each
// directory, newest first; says what it cannot, and every file it removed
// that is back. `isOwnJournal`: the run's own journals, which prove nothing.
// `mayChange`: whether the run still holds a name's claims, asked right
// before each put-back or removal; a name it does not hold is another run's
// and is left, its kept copy with a note.
void RollBackDirs(const JournalDirs& dirs, const std::function<bool(const std::string&)>& isOwnJournal,
                  const std::function<bool(const JournalDir&, const std::string&)>& mayChange);

}  // namespace runjournal
