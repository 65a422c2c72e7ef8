// Recovery: what the journal of an ended run records is undone (or, for a
// run that committed, completed) by a later run, which first takes the
// journal by renaming it, so that no two runs end one journal together.
// The plan says what is done; this file finds the journals, judges their
// runs, takes them, and performs the plan.
#include "lifecycle/runjournal_recovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "lifecycle/claim.h"
#include "lifecycle/unique_fd.h"
#include "lifecycle/wholefile.h"

namespace runjournal {

namespace {

// Whether a journal found as `mainId` (on a file system where inode numbers
// prove identity, or not), of the run `mainOwner`, is the commit point that
// the journal `rec` names: the very file its M line names, or, where inode
// numbers prove nothing, a journal of the same run.
bool IsCommitPointOf(const JournalRecord& rec, const FileId& mainId, bool bInodesProve, const RunIdentity& mainOwner)
{
    switch (Recognise(rec.mainId, mainId, bInodesProve)) {
    case Recognised::Same:
        return true;
    case Recognised::Other:
        return false;
    case Recognised::Unknown:
        break;
    }
    return SameRun(rec.owner, mainOwner);
}

// Whether the run of a journal committed: its own record, or that of the
// journal holding its commit point.
bool RunCommitted(const JournalRecord& rec)
{
    if (rec.bCommitted || rec.mainPath.empty()) return rec.bCommitted;
    const UniqueFd fd(open(rec.mainPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return false;
    struct stat st{};
    JournalRecord main;
    return fstat(fd.get(), &st) == 0 && ReadJournal(fd.get(), main) &&
           IsCommitPointOf(rec, IdOf(st), fskind::InodesProveIdentity(fd.get()), main.owner) && main.bCommitted;
}

}  // namespace

std::optional<FileId> JournalDirLookups::Entry(const std::string& name) const
{
    FileId id;
    if (!LookUp(dirFd_, name, id)) return std::nullopt;
    return id;
}

// Judged on a descriptor of the entry itself.
std::optional<FileId> JournalDirLookups::KeptCopy(const std::string& backup, const FileId& keptId) const
{
    if (backup.empty()) return std::nullopt;
    const UniqueFd fd(openat(dirFd_, backup.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat st{};
    if (fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    const Recognised known = Recognise(keptId, IdOf(st), bInodesProve_);
    const bool bOurs = known == Recognised::Same || (known == Recognised::Unknown && st.st_uid == geteuid());
    if (!bOurs) return std::nullopt;
    return IdOf(st);
}

bool JournalDirLookups::PublishedByCommittedRun(const std::string& name, const FileId& now) const
{
    for (const std::string& journal : JournalNamesIn(dirFd_)) {
        JournalRecord rec;
        if ((isOwnJournal_ && isOwnJournal_(journal)) || !ReadJournalAt(dirFd_, journal, rec)) continue;
        const bool bHolds = std::any_of(rec.published.begin(), rec.published.end(), [&](const Published& p) {
            return p.name == name && std::any_of(p.ids.begin(), p.ids.end(), [&](const FileId& id) {
                       return Recognise(id, now, bInodesProve_) == Recognised::Same;
                   });
        });
        if (bHolds && RunCommitted(rec)) return true;
    }
    return false;
}

std::vector<std::string> JournalDirLookups::Entries() const
{
    std::vector<std::string> names;
    ForEachEntry(dirFd_, [&](const std::string& name) { names.push_back(name); });
    return names;
}

std::optional<TempSeen> JournalDirLookups::Temp(const std::string& name) const
{
    struct stat st{};
    if (fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return TempSeen{IdOf(st), st.st_uid == geteuid()};
}

bool JournalDirLookups::Committed(const JournalRecord& rec) const { return RunCommitted(rec); }

std::optional<std::string> JournalDirLookups::ClaimRunAt(const std::string& name) const
{
    ClaimRecord claim;
    std::string why;
    if (ReadClaimAt(dirFd_, name, claim, why) != ClaimSeen::Read) return std::nullopt;
    // An ended run's claim is no one's (one that a run killed while it took
    // it over left at a temporary name).
    if (JudgeRun(claim.owner, -1).state == RunState::Ended) return std::nullopt;
    return claim.run;
}

bool JournalDirLookups::SameBytes(const std::string& name, const std::string& backup) const
{
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const UniqueFd a(openat(dirFd_, name.c_str(), flags));
    const UniqueFd b(openat(dirFd_, backup.c_str(), flags));
    struct stat sa{}, sb{};
    if (!a || !b || fstat(a.get(), &sa) != 0 || fstat(b.get(), &sb) != 0 || !S_ISREG(sa.st_mode) ||
        !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size)
        return false;
    std::string ca(1 << 16, '\0'), cb(1 << 16, '\0');
    for (off_t at = 0;;) {
        const ssize_t na = pread(a.get(), ca.data(), ca.size(), at);
        const ssize_t nb = na <= 0 ? na : pread(b.get(), cb.data(), static_cast<std::size_t>(na), at);
        if (na < 0 || nb != na) return false;
        if (na == 0) return at == sa.st_size;
        if (std::memcmp(ca.data(), cb.data(), static_cast<std::size_t>(na)) != 0) return false;
        at += na;
    }
}

namespace {

using Kind = RecoveryAction::Kind;

// The journal a plan ends, as the steps that name it need it.
struct Ending {
    std::string journalName;  // as it was found
    std::string takenName;    // as this run took it
    FileId id;                // the journal file: the commit point of its other journals
    bool bInodesProve = true;  // in its directory
    RunIdentity owner;        // its run (its pid for the notes)
};

bool CompleteOtherJournal(const std::string& path, const Ending& main, const RecoveryContext& ctx);

// The one executor: performs the actions in the directory, in order, and
// says what it did. For a journal being ended (`ending`), its other journals
// are completed first; when one cannot be, the journal is given back under
// the name it was found by, with a note, and nothing else is done (false).
bool Perform(int dirFd, const std::string& dirPath, const std::vector<RecoveryAction>& actions,
             const RecoveryContext& ctx, const Ending* ending)
{
    int putBack = 0, removed = 0, dropped = 0;
    bool bOthersDone = true;
    std::size_t at = 0;
    for (; at < actions.size() && actions[at].kind == Kind::CompleteOther; ++at)
        if (ending != nullptr) bOthersDone = CompleteOtherJournal(actions[at].name, *ending, ctx) && bOthersDone;
    if (!bOthersDone) {
        renameat(dirFd, ending->takenName.c_str(), dirFd, ending->journalName.c_str());
        std::cerr << ("note: left the journal " + InDir(dirPath, ending->journalName) + " of run " +
                      std::to_string(ending->owner.owner.pid) + ": another run is completing it\n");
        return false;
    }
    const std::string pid = ending != nullptr ? std::to_string(ending->owner.owner.pid) : std::string();
    // A change of a user's name, through the run's gate: false when the
    // name is not this run's to change (said by the caller).
    const auto change = [&](const std::string& name, const std::string& from, int& err) {
        err = ctx.changeName ? ctx.changeName(name, from) : -1;
        return err == 0;
    };
    const std::string notHeld = ": this run does not hold its claim (another run's, or lost), so its name is left as it is\n";
    for (; at < actions.size(); ++at) {
        const RecoveryAction& a = actions[at];
        int err = 0;
        switch (a.kind) {
        case Kind::CompleteOther:
            break;
        case Kind::PutBack:
            if (change(a.name, a.backup, err))
                ++putBack;
            else if (err < 0)
                std::cerr << ("note: the earlier " + InDir(dirPath, a.name) + " is kept as " + InDir(dirPath, a.backup) +
                              notHeld);
            else
                std::cerr << ("error: cannot put back " + InDir(dirPath, a.name) + ": " + std::strerror(err) +
                              "; the earlier file is kept as " + InDir(dirPath, a.backup) + "\n");
            break;
        case Kind::RemovePublished:
            if (change(a.name, "", err)) ++removed;
            else if (err > 0)
                std::cerr << ("error: cannot remove " + InDir(dirPath, a.name) + ": " + std::strerror(err) + "\n");
            break;
        case Kind::DropKept:
            if (unlinkat(dirFd, a.backup.c_str(), 0) == 0) ++dropped;
            break;
        case Kind::LeaveKept:
            std::cerr << ("note: the earlier " + (a.name.empty() ? std::string("file") : InDir(dirPath, a.name)) +
                          " is kept as " + InDir(dirPath, a.backup) + ": " + a.why + "\n");
            break;
        case Kind::RemoveTemp:
            if (unlinkat(dirFd, a.name.c_str(), 0) == 0) ++removed;
            break;
        case Kind::DropClaims:
            if (ctx.dropClaimsOf) ctx.dropClaimsOf(dirFd, a.name, a.claims);
            break;
        case Kind::PutBackDisplaced:
            if (change(a.name, a.backup, err))
                std::cerr << ("note: " + InDir(dirPath, a.name) + " holds again the file of another run that the run (pid " +
                              pid + ") had moved to " + InDir(dirPath, a.backup) + " when it was stopped\n");
            else if (err < 0)
                std::cerr << ("note: the file of another run that the run (pid " + pid + ") had moved from " +
                              InDir(dirPath, a.name) + " is kept as " + InDir(dirPath, a.backup) + notHeld);
            else
                std::cerr << ("error: cannot put back " + InDir(dirPath, a.name) + ": " + std::strerror(err) +
                              "; the file of the run that holds it is kept as " + InDir(dirPath, a.backup) + "\n");
            break;
        case Kind::PutBackClaim:
            // Where the name holds another file meanwhile, or cannot be given
            // without replacing, the claim stays where it is.
            PutClaimBack(dirFd, a.name, a.backup);
            break;
        case Kind::RemoveJournal:
            RemoveClosed(dirFd, a.name);
            if (ctx.bSyncs) fsync(dirFd);
            break;
        case Kind::SayCompleted:
            std::cerr << ("note: completed an ended run (pid " + pid + ") in " + dirPath + ": its outputs stay, " +
                          std::to_string(dropped) + " earlier file(s) dropped" +
                          (removed > 0 ? ", " + std::to_string(removed) + " removed" : std::string()) + "\n");
            break;
        case Kind::SayUndone:
            std::cerr << ("note: undid an unfinished run (pid " + pid + ") in " + dirPath + ": " +
                          std::to_string(putBack) + " file(s) put back, " + std::to_string(removed) + " removed\n");
            break;
        }
    }
    return true;
}

// A journal of this run that names only it, held while this run ends the
// journals of others in a directory where it has none of its own: the
// <holder> of the names it takes. Removed when this object goes; the next
// run undoes it (it records nothing) when this one is killed meanwhile.
class HolderJournal {
public:
    HolderJournal(int dirFd) : dirFd_(dirFd) {}
    ~HolderJournal()
    {
        if (run_.empty()) return;
        RemoveClosed(dirFd_, JournalNameOf(run_));
        RemoveHiddenFilesOfRun(dirFd_, ThisRunIdentity());
    }
    HolderJournal(const HolderJournal&) = delete;
    HolderJournal& operator=(const HolderJournal&) = delete;
    // Its <run>, made on the first call ("" when it cannot be made).
    const std::string& Run()
    {
        for (int attempt = 0; run_.empty() && attempt < 20; ++attempt) {
            const std::string run = std::to_string(getpid()) + "." + RandomSuffix();
            const std::string text = Line({jf::kHeader}) + Line({jf::kOwner, RunIdentityText(ThisRunIdentity())});
            WholeFile made;
            const int err = MakeWholeFileAt(dirFd_, JournalNameOf(run), text, nullptr, made);
            if (err == 0) run_ = run;
            else if (err != EEXIST) break;
        }
        return run_;
    }

private:
    int dirFd_;
    std::string run_;
};

// Whether the run `holder`, ending a journal, is live: its own journal in
// the directory names a run that has not ended. A run removes its journal
// last, so one that is gone (or being ended itself) has ended.
bool HolderLive(int dirFd, const std::string& holder)
{
    JournalRecord h;
    const std::string name = JournalNameOf(holder);
    if (!ReadJournalAt(dirFd, name, h)) return Exists(dirFd, name);
    return JudgeRun(h.owner, -1).state != RunState::Ended;
}

// The name of the journal of the run `run` in the directory, under its own
// name or being ended by another run (holder set); false when there is none.
bool FindJournalOfRun(int dirFd, const std::string& run, std::string& name, std::string& holder)
{
    name = JournalNameOf(run);
    holder.clear();
    if (Exists(dirFd, name)) return true;
    for (const std::string& other : JournalNamesIn(dirFd)) {
        std::string r;
        if (SplitJournalName(other, r, holder) && r == run && !holder.empty()) {
            name = other;
            return true;
        }
    }
    holder.clear();
    return false;
}

bool UndoJournalFile(int dirFd, const std::string& dirPath, const std::string& journalName,
                     HolderJournal& holderJournal, const std::string& holderRun, const RecoveryContext& ctx);

// Completes the other journal `path` of a committed run whose commit point
// is the journal `main`. True when it is gone (or is no journal of that
// run); false when it cannot be ended now (another run is ending it).
bool CompleteOtherJournal(const std::string& path, const Ending& main, const RecoveryContext& ctx)
{
    std::string dirPath, name, run, holder;
    SplitName(path, dirPath, name);
    if (!SplitJournalName(name, run, holder)) return true;
    const UniqueFd dir(open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return errno == ENOENT;
    std::string found;
    if (!FindJournalOfRun(dir.get(), run, found, holder)) return true;
    JournalRecord rec;
    if (!ReadJournalAt(dir.get(), found, rec) || !IsCommitPointOf(rec, main.id, main.bInodesProve, main.owner))
        return true;
    HolderJournal holderJournal(dir.get());
    // Not a directory of this run: its claims and its gate are not here.
    RecoveryContext there = ctx;
    there.changeName = nullptr;
    there.claimName = nullptr;
    return UndoJournalFile(dir.get(), dirPath, found, holderJournal, "", there);
}

// Undoes the run of one journal file in the directory when its run has
// ended (true: the file is gone now), taking it first under the name of
// this run's journal there (`holderRun`, or one made for the while). A live
// run's journal is left; one whose run cannot be judged is left, saying why.
bool UndoJournalFile(int dirFd, const std::string& dirPath, const std::string& journalName,
                     HolderJournal& holderJournal, const std::string& holderRun, const RecoveryContext& ctx)
{
    std::string run, holder;
    if (!SplitJournalName(journalName, run, holder) || (ctx.isOwnJournal && ctx.isOwnJournal(journalName)))
        return false;
    if (!holder.empty() && HolderLive(dirFd, holder)) return false;
    UniqueFd fd(openat(dirFd, journalName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return false;
    JournalRecord rec;
    if (!ReadJournal(fd.get(), rec)) return false;
    // An earlier build's journal is judged by its lock, as that build does;
    // verdict.lock keeps that build's runs off it until this function returns.
    const RunVerdict verdict = JudgeRun(rec.owner, rec.version < 2 ? fd.get() : -1);
    if (verdict.state != RunState::Ended) {
        if (verdict.state == RunState::Unknown &&
            (ctx.leftNoted == nullptr || ctx.leftNoted->insert(InDir(dirPath, journalName)).second))
            std::cerr << ("note: left the journal " + InDir(dirPath, journalName) + " of run " +
                          std::to_string(rec.owner.owner.pid) + " as it is: " + verdict.why + "\n");
        return false;
    }
    const std::string mine = holderRun.empty() ? holderJournal.Run() : holderRun;
    const std::string taken = JournalNameOf(run) + "." + jf::kBy + "." + mine;
    // The rename succeeds for one run only; read again once it has: a run
    // that ended a moment ago may have finished its journal after the first
    // reading (and removed it).
    struct stat st{};
    rec = JournalRecord();
    if (mine.empty() || renameat(dirFd, journalName.c_str(), dirFd, taken.c_str()) != 0 ||
        fstat(fd.get(), &st) != 0 || st.st_nlink == 0 || !ReadJournal(fd.get(), rec))
        return false;
    const JournalDirLookups lookups(dirFd, ctx.isOwnJournal);
    const Ending ending{journalName, taken, IdOf(st), lookups.InodesProveIdentity(), rec.owner};
    std::vector<RecoveryAction> plan = PlanEnding(taken, run, rec, lookups);
    // The names the undo changes are claimed first (the ended run's claims
    // taken over), and the plan made again under those claims: what the
    // names hold now is what the gate then proves, right before each change.
    if (ctx.claimName) {
        bool bClaimed = false;
        for (const RecoveryAction& a : plan)
            if (a.kind == Kind::PutBack || a.kind == Kind::RemovePublished || a.kind == Kind::PutBackDisplaced) {
                ctx.claimName(a.name, run);
                bClaimed = true;
            }
        if (bClaimed) plan = PlanEnding(taken, run, rec, lookups);
    }
    // Closed before the journal goes, where FUSE would keep it hidden while
    // open; an earlier build's journal stays open, its lock held, until then.
    if (rec.version >= 2) fd.reset();
    if (!Perform(dirFd, dirPath, plan, ctx, &ending)) return false;
    // Its claims and journal are gone: what FUSE kept hidden of them (read
    // by another run as they went) goes too.
    RemoveHiddenFilesOfRun(dirFd, rec.owner);
    return true;
}

}  // namespace

void PerformUndo(int dirFd, const std::string& dirPath, const std::vector<RecoveryAction>& actions,
                 const std::function<int(const std::string& name, const std::string& from)>& changeName)
{
    RecoveryContext ctx;
    ctx.changeName = changeName;
    Perform(dirFd, dirPath, actions, ctx, nullptr);
}

int UndoEndedRunsAt(int dirFd, const std::string& dirPath, const std::string& holderRun, const RecoveryContext& ctx)
{
    HolderJournal holderJournal(dirFd);
    int undone = 0;
    for (const std::string& name : JournalNamesIn(dirFd))
        if (UndoJournalFile(dirFd, dirPath, name, holderJournal, holderRun, ctx)) ++undone;
    return undone;
}

void RemoveHiddenFilesOfRun(int dirFd, const RunIdentity& owner)
{
    RemoveHiddenOwnFiles(dirFd, [&owner](const std::string& head) {
        JournalRecord rec;
        return IsClaimOf(head, owner) || (ParseJournal(head, rec) && SameRun(rec.owner, owner));
    });
}

bool JournalOfRunIsThere(int dirFd, const std::string& run)
{
    std::string name, holder;
    return FindJournalOfRun(dirFd, run, name, holder) && (holder.empty() || HolderLive(dirFd, holder));
}

std::optional<UnreadableJournal> UnreadableJournalOfRun(int dirFd, const std::string& run)
{
    std::string name, holder;
    if (!FindJournalOfRun(dirFd, run, name, holder) || (!holder.empty() && HolderLive(dirFd, holder))) return std::nullopt;
    const UniqueFd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    JournalRecord rec;
    std::string why;
    if (!fd || ReadJournal(fd.get(), rec, &why) || why.empty()) return std::nullopt;
    return UnreadableJournal{name, why};
}

}  // namespace runjournal
