// Recovery of ended runs: a later run that writes into a directory ends the
// journal of every ended run of its user there (undone, or completed where
// the run committed), taking it first by a rename that succeeds for one run
// only. What is done with a journal is planned (lifecycle/runjournal_plan.h)
// and carried out here, by one executor that performs and says each action.
// Recovery holds no state: the run it is part of gives it what it needs.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lifecycle/fskind.h"
#include "lifecycle/runjournal_plan.h"

namespace runjournal {

// What recovery needs of the run it is part of.
struct RecoveryContext {
    // Whether `name` is one of the journal files of this process's run (or
    // one it is ending now): never another run's to end.
    std::function<bool(const std::string&)> isOwnJournal;
    // Whether a directory is synced after a journal file in it goes.
    bool bSyncs = true;
    // The journals this run has said it leaves, said once each (none said
    // when null).
    std::set<std::string>* leftNoted = nullptr;
    // Removes the claims of an ended run (its <run>, the names its journal
    // records) in the directory: only claims naming that run go. Given by the
    // claims' part, so that recovery does not call into it.
    std::function<void(int dirFd, const std::string& run, const std::vector<std::string>& claims)> dropClaimsOf;
    // The run's gate for the directory (RunClaims::ChangeName, a step back):
    // renames the entry `from` over the user's name `name`, or removes `name`
    // when `from` is empty, right after it has proven this run's claims of
    // it. 0, the errno of the change, or -1: the name is not this run's to
    // change now. None (another directory than the run's): no user's name
    // is changed.
    std::function<int(const std::string& name, const std::string& from)> changeName;
    // Claims the user's name `name` for this run to undo the ended run `run`
    // there (RunClaims::ClaimOfEndedRun): true when this run holds it now.
    // None: nothing is claimed (the run's own rollback holds its names).
    std::function<bool(const std::string& name, const std::string& run)> claimName;
};

// The lookups of the directory open as dirFd, as recovery's plan asks them.
class JournalDirLookups final : public DirLookups {
public:
    JournalDirLookups(int dirFd, std::function<bool(const std::string&)> isOwnJournal)
        : dirFd_(dirFd), isOwnJournal_(std::move(isOwnJournal)), bInodesProve_(fskind::InodesProveIdentity(dirFd))
    {
    }
    std::optional<FileId> Entry(const std::string& name) const override;
    std::optional<FileId> KeptCopy(const std::string& backup, const FileId& keptId) const override;
    bool PublishedByCommittedRun(const std::string& name, const FileId& now) const override;
    std::vector<std::string> Entries() const override;
    std::optional<TempSeen> Temp(const std::string& name) const override;
    bool Committed(const JournalRecord& rec) const override;
    bool InodesProveIdentity() const override { return bInodesProve_; }
    std::optional<std::string> ClaimRunAt(const std::string& name) const override;
    bool SameBytes(const std::string& name, const std::string& backup) const override;

private:
    int dirFd_;
    std::function<bool(const std::string&)> isOwnJournal_;
    bool bInodesProve_;
};

// Performs the actions of an undo (PlanUndo) in the directory, newest first
// as planned, each change of a user's name through `changeName` (as in
// RecoveryContext): a name it refuses is left, and its kept copy with a
// note. Every failure is said on standard error with the file and its kept
// copy.
void PerformUndo(int dirFd, const std::string& dirPath, const std::vector<RecoveryAction>& actions,
                 const std::function<int(const std::string& name, const std::string& from)>& changeName);

// Undoes (or completes) in the directory every ended run of this user but
// this one; `holderRun` is the <run> of this run's journal there (empty:
// one is made for the while). Returns how many were.
int UndoEndedRunsAt(int dirFd, const std::string& dirPath, const std::string& holderRun, const RecoveryContext& ctx);

// Removes what FUSE keeps hidden in the directory of the claims and journal
// files of the run `owner` (RemoveHiddenOwnFiles, lifecycle/wholefile.h): a
// whole claim file, or a journal file, whose owner is that run. Called by a
// run once its own have gone, and by the run that ended another run's
// journal for that run's. Nothing on a file system that keeps no such
// files.
void RemoveHiddenFilesOfRun(int dirFd, const RunIdentity& owner);

// Whether the journal of the run `run` is in the directory, under its name
// or being ended by a live run.
bool JournalOfRunIsThere(int dirFd, const std::string& run);
// The journal of the ended run `run` in the directory when this build cannot
// read it (a newer build's, or damaged), as its name and why; none when it
// reads, is gone, or a live run is ending it. Such a journal never changes:
// the run has ended.
struct UnreadableJournal {
    std::string name;
    std::string why;
};
std::optional<UnreadableJournal> UnreadableJournalOfRun(int dirFd, const std::string& run);

}  // namespace runjournal
