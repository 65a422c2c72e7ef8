// Recovery as a plan: what a run does with what a journal records, decided
// from the parsed journal (lifecycle/runjournal_format.h) and from what it
// looks up in the directory, and nothing else. Planning changes nothing; the
// actions are carried out, and said, in one place (the executor of
// lifecycle/runjournal_recovery.h). Used for an ended run's journal found by a
// later run, and for the rollback of this process's own run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lifecycle/runjournal_format.h"

namespace runjournal {

// A temporary file as recovery finds it: a regular entry, its identity and
// whether it is this user's.
struct TempSeen {
    FileId id;
    bool bMine = false;
};

// What recovery may look up in the directory of a journal: the planner's
// only view of it. A test gives one of its own.
class DirLookups {
public:
    virtual ~DirLookups() = default;
    // The entry under `name` now, not followed (none when there is none).
    virtual std::optional<FileId> Entry(const std::string& name) const = 0;
    // The kept copy under `backup` as the run that made it may use it: an
    // entry that is not a directory, and either the very file the run kept
    // (`keptId`, where Recognise knows it: a user's file that root replaced
    // stays that user's) or, where it does not, an entry of this user. Any other file under a kept
    // name is no copy of ours (none).
    virtual std::optional<FileId> KeptCopy(const std::string& backup, const FileId& keptId) const = 0;
    // Whether a committed run of this user, whose journal is in the
    // directory, has published the file `now` under `name`.
    virtual bool PublishedByCommittedRun(const std::string& name, const FileId& now) const = 0;
    // The names of the entries of the directory.
    virtual std::vector<std::string> Entries() const = 0;
    // A temporary file under `name`: none unless it is a regular entry.
    virtual std::optional<TempSeen> Temp(const std::string& name) const = 0;
    // Whether the run of the journal has committed: its own committed
    // record, or that of the journal holding its commit point.
    virtual bool Committed(const JournalRecord& rec) const = 0;
    // Whether inode numbers prove identity in the directory
    // (fskind::InodesProveIdentity): how every recorded file is known
    // (Recognise of lifecycle/runjournal_format.h).
    virtual bool InodesProveIdentity() const { return true; }
    // The run a whole claim file under `name` names, unless that run has
    // ended (none for anything else).
    virtual std::optional<std::string> ClaimRunAt(const std::string& name) const = 0;
    // Whether the entry `name` and the kept copy `backup` are regular files
    // of the same bytes, read now.
    virtual bool SameBytes(const std::string& name, const std::string& backup) const = 0;
};

// A view of a directory that answers as another does, for a view that
// changes an answer or two.
class ForwardingLookups : public DirLookups {
public:
    explicit ForwardingLookups(const DirLookups& dir) : dir_(dir) {}
    std::optional<FileId> Entry(const std::string& name) const override { return dir_.Entry(name); }
    std::optional<FileId> KeptCopy(const std::string& backup, const FileId& keptId) const override
    {
        return dir_.KeptCopy(backup, keptId);
    }
    bool PublishedByCommittedRun(const std::string& name, const FileId& now) const override
    {
        return dir_.PublishedByCommittedRun(name, now);
    }
    std::vector<std::string> Entries() const override { return dir_.Entries(); }
    std::optional<TempSeen> Temp(const std::string& name) const override { return dir_.Temp(name); }
    bool Committed(const JournalRecord& rec) const override { return dir_.Committed(rec); }
    bool InodesProveIdentity() const override { return dir_.InodesProveIdentity(); }
    std::optional<std::string> ClaimRunAt(const std::string& name) const override { return dir_.ClaimRunAt(name); }
    bool SameBytes(const std::string& name, const std::string& backup) const override
    {
        return dir_.SameBytes(name, backup);
    }

protected:
    const DirLookups& dir_;
};

// One step of recovery in the directory.
struct RecoveryAction {
    enum class Kind {
        // Completes the run's other journal at `name` (a path) before
        // anything else; where one cannot be completed now, the journal is
        // given back and left, saying so, and nothing below is done.
        CompleteOther,
        PutBack,          // renames the kept copy `backup` over `name`
        RemovePublished,  // removes `name`, a file the run published
        DropKept,         // removes the kept copy `backup`
        LeaveKept,        // leaves the kept copy `backup` of `name`, with a note saying `why`
        RemoveTemp,       // removes the temporary file `name`
        DropClaims,       // removes the claims `claims` of the run `name` that name it
        PutBackDisplaced, // renames `backup`, a file of another run this run displaced, back over `name`
        PutBackClaim,     // gives the claim file under the temporary name `name` its claim
                          // name `backup` again, never over another file
        RemoveJournal,    // removes the journal file `name` (taken by this run)
        SayCompleted,     // says that a committed run is completed, with the counts
        SayUndone,        // says that an unfinished run is undone, with the counts
    };
    Kind kind;
    std::string name;
    std::string backup;
    std::string why;
    std::vector<std::string> claims;
    bool operator==(const RecoveryAction&) const = default;
};

// The one proof, besides its own run's commit, that a kept copy may go: the
// name holds the kept file itself (a second name of it), or a file that a
// committed run of this user has published there. Where inode numbers prove
// nothing (sshfs gives a second name a number of its own), a name holding
// the kept copy's very bytes stands for the first: dropping the copy then
// costs no byte. An ended run that did not
// commit proves nothing: its file goes back to what it replaced.
bool KeptCopyMayGo(const DirLookups& dir, const std::string& name, const std::string& backup, const FileId& keptId);

// Undoes the publications of one run in a directory, newest first. A name
// that holds one of the files the run published is put back from its kept
// copy, or removed when there was none; so is a name the run removed that
// is still free. A name that holds another file now is left as it is; its
// kept copy goes only by the proof of KeptCopyMayGo, and otherwise stays
// under the name a note gives, with `why`.
std::vector<RecoveryAction> PlanUndo(const std::vector<Published>& published, const std::string& why,
                                     const DirLookups& dir);

// Ends the journal file `journalName` of the ended run `run` (taken by this
// run, read as rec): a committed run completes its other journals first and
// only drops its kept copies, any other is undone; the kept copies that
// carry its tag but that no line names (a power loss took the lines) are
// undone as entries whose files are unknown; its temporary files and claims
// go, then the file, and it is said in one note (none for a journal that
// records nothing: one a run held only while it ended others). A temporary
// name of a claim that holds a whole claim of another run is that run's
// claim, which a take-over killed midway had exchanged there (or moved
// aside): once the ended run's own claims are gone, it is given its claim
// name again where that name is free, so that the next run judges it as any
// claim; it is never put over another file, nor removed.
std::vector<RecoveryAction> PlanEnding(const std::string& journalName, const std::string& run,
                                       const JournalRecord& rec, const DirLookups& dir);

}  // namespace runjournal
