// The claims of a run (lifecycle/runjournal_claims.h says what they
// guarantee and why).
#include "lifecycle/runjournal_claims.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <tuple>
#include <utility>
#include <vector>

#include "lifecycle/interrupt.h"
#include "lifecycle/procstat.h"
#include "lifecycle/runjournal_claimplan.h"
#include "lifecycle/runjournal_recovery.h"
#include "lifecycle/wholefile.h"

namespace runjournal {

namespace {

// A claim of this process was found lost, or its renewals no longer keep
// it (RenewalFoundALostClaim): the run ends at once, as on a signal, and
// says which claim (TakeClaimFailureLine).
void OnClaimLost() { RaiseWatchedSignal(SIGUSR2); }

// The command line of this process, its words blank-separated.
const std::string& CommandLine()
{
    static const std::string command = [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!all.empty() && all.back() == '\0') all.pop_back();
        std::replace(all.begin(), all.end(), '\0', ' ');
        return all.substr(0, 4000);
    }();
    return command;
}

// The bound of a lease as a user reads it (this run's own, or the one a
// claim file carries).
std::string BoundText(std::int64_t boundNs = ClaimLeaseBoundNs())
{
    const std::int64_t ms = boundNs / 1000000;
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// A temporary name of the claim code, recorded before it is made.
NameClaim::BeforeTemp TempRecorder(JournalDir& d)
{
    return [&d](const std::string& tmp) { return AppendLine(d, Line({jf::kTemp, IdText({}), Encode(tmp)}), false); };
}

std::string ThisClaimText(const JournalDir& d)
{
    return ClaimFileText(ThisRunIdentity(), RunPartOf(d), CommandLine());
}

// Whether the process is started (through any chain of parents) by the
// process named: such a run is waited for by it and never waits for it.
bool StartedBy(const RunOwner& owner)
{
    pid_t pid = getppid();
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        const auto st = ReadProcStat(pid);
        if (!st) break;
        if (pid == owner.pid) return st->startTime == owner.startTime;
        pid = st->parent;
    }
    return false;
}

// Whether the run of a claim found on the way of a circle lives: by its
// identity; one that cannot be judged counts as live (its lease is judged
// where it is waited for, by the watch of the run waiting there).
bool HopLives(const ClaimRecord& claim) { return JudgeRun(claim.owner, -1).state != RunState::Ended; }

// The order of runs in a circle: the latest started gives way.
auto Age(const RunIdentity& id) { return std::make_tuple(id.bootTime, id.owner.startTime, id.owner.pid, id.boot); }

// Whether this run gives way: the claim it waits for (`path`, naming the run
// `run`) leads, through the wait records of the live runs that hold each
// claim, back to this run, and this run is the latest started of that
// circle.
bool GivesWay(const std::string& path, const std::string& run)
{
    const RunIdentity me = ThisRunIdentity();
    bool bLatest = true;
    std::string at = path, atRun = run;
    for (int depth = 0; depth < 64; ++depth) {
        std::string dir, name, why;
        SplitName(at, dir, name);
        const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) return false;
        ClaimRecord claim;
        JournalRecord rec;
        const bool bClaim = ReadClaimAt(dirFd, name, claim, why) == ClaimSeen::Read && claim.run == atRun;
        const bool bMe = bClaim && SameRun(claim.owner, me);
        const bool bLives = bClaim && (bMe || HopLives(claim));
        const bool bJournal = bLives && !bMe && ReadJournalAt(dirFd, JournalNameOf(claim.run), rec);
        close(dirFd);
        if (!bClaim) return false;
        if (bMe) return bLatest;
        if (!bLives) return false;
        if (Age(claim.owner) > Age(me)) bLatest = false;
        if (!bJournal || rec.waitsFor.empty()) return false;
        at = rec.waitsFor;
        atRun = rec.waitsForRun;
    }
    return false;
}

// Records in every journal of the run the claim it waits for ("" for none).
void RecordWait(const JournalDirs& dirs, const std::string& path, const std::string& run)
{
    for (auto& d : dirs)
        if (d->journalFd >= 0)
            AppendLine(*d, path.empty() ? Line({jf::kWaits, jf::kNone}) : Line({jf::kWaits, Encode(path), run}), false);
}

// The pause between two looks at a claim, growing to a tenth of a second.
int PauseMs(int round) { return std::min(100, 5 + 5 * round); }

// The claim files in the directory that name the run `run`, with what each
// was seen to be at this look.
std::vector<std::pair<std::string, ClaimRecord>> ClaimsOfRunAt(int dirFd, const std::string& run)
{
    std::vector<std::pair<std::string, ClaimRecord>> found;
    ForEachEntry(dirFd, [&](const std::string& name) {
        if (name.size() < 2 || name[0] != '.' || name.find(jf::kClaimSuffix) == std::string::npos) return;
        ClaimRecord claim;
        std::string why;
        if (ReadClaimAt(dirFd, name, claim, why) == ClaimSeen::Read && claim.run == run)
            found.emplace_back(name, claim);
    });
    return found;
}

bool IsEarlierName(const std::string& name)
{
    const std::size_t n = std::strlen(jf::kClaimSuffix);
    return name.size() > n && name.compare(name.size() - n, std::string::npos, jf::kClaimSuffix) == 0;
}

// Whether a claim holds its name. A run taking over another claim
// exchanges names for a moment: looked at again a little later.
bool HoldsItsName(const NameClaim& claim)
{
    if (claim.StillHeld() && !claim.Lost()) return true;
    if (claim.Lost()) return false;
    poll(nullptr, 0, 10);
    return claim.StillHeld() && !claim.Lost();
}

}  // namespace

std::string ClaimName(const std::string& base)
{
    return "." + base.substr(0, kMaxBase) + jf::kClaimSuffix + "." + std::to_string(geteuid());
}

std::string EarlierClaimName(const std::string& base) { return "." + base.substr(0, kMaxBase) + jf::kClaimSuffix; }

void RunClaims::Start()
{
    refusal_.clear();
    refusalWhere_.clear();
    failure_ = Failed::None;
    SetClaimLostHandler(OnClaimLost);
}

NameClaim& RunClaims::ClaimIn(JournalDir& d, const std::string& name, int& err)
{
    err = 0;
    DirClaims& in = dirs_[&d];
    if (in.recorded.count(name) == 0) {
        if ((err = AppendLine(d, Line({jf::kClaim, Encode(name)}), false)) == 0) in.recorded.insert(name);
    }
    auto& slot = in.claims[name];
    if (!slot) slot = std::make_unique<NameClaim>(d.fd, name);
    return *slot;
}

int RunClaims::MakeClaim(JournalDir& d, const std::string& name)
{
    int err = 0;
    NameClaim& claim = ClaimIn(d, name, err);
    if (err != 0) return err;
    if ((err = claim.Take(ThisClaimText(d), TempRecorder(d))) != 0) return err;
    return Renew(d, claim);
}

int RunClaims::Renew(const JournalDir& d, NameClaim& claim)
{
    const int err = KeepRenewing(claim);
    if (err == 0) return 0;
    claim.Drop();
    // A claim nobody renews lapses under a live run: the run ends, saying
    // why (a limit of memory or of tasks), and writes nothing.
    return Fail(Failed::Refused, d.path,
                "cannot start the thread that renews the claim " + InDir(d.path, claim.Name()) + ": " +
                    std::strerror(err));
}

int RunClaims::TakeOver(JournalDir& d, const std::string& name, const ClaimFileId& judged)
{
    int err = 0;
    NameClaim& claim = ClaimIn(d, name, err);
    if (err != 0) return err;
    std::string why;
    err = claim.TakeOver(judged, ThisClaimText(d), TempRecorder(d), why);
    if (err == 0) return Renew(d, claim);
    if (err != EAGAIN && !why.empty())
        return SayWhy(err, "cannot take over the claim " + InDir(d.path, name) + ": " + why);
    return err;
}

LeaseWatch& RunClaims::WatchOf(const JournalDir& d, const std::string& name, const std::string& run)
{
    if (!run.empty() && watchedRuns_.insert({d.path, run}).second)
        for (const auto& [other, claim] : ClaimsOfRunAt(d.fd, run))
            if (other != name) watches_[{d.path, other}].Lapsed(claim);
    return watches_[{d.path, name}];
}

int RunClaims::ClaimName(const Run& run, JournalDir*& d, const std::string& base, const std::string& name,
                         bool bEarlier)
{
    ClaimWaitMemory memory;
    bool bWaiting = false;
    auto endWait = [&](int err) {
        if (bWaiting) RecordWait(run.dirs, "", "");
        bWaiting = false;
        return err;
    };
    for (int round = 0;; ++round) {
        const int made = MakeClaim(*d, name);
        if (made != EEXIST) return endWait(made);
        ClaimSight sight;
        sight.path = InDir(d->path, name);
        sight.what = InDir(d->path, base);
        sight.bEarlier = bEarlier;
        sight.seen = ReadClaimAt(d->fd, name, sight.claim, sight.why);
        sight.thisBoot = ThisRunIdentity().boot;
        sight.bound = BoundText(sight.claim.leaseNs);
        sight.round = round;
        sight.bAppearsWhole = dirs_[d].claims[name]->AppearsWhole();
        const bool bRead = sight.seen == ClaimSeen::Read;
        if (bRead) {
            sight.bOwnRun = SameRun(sight.claim.owner, ThisRunIdentity()) || StartedBy(sight.claim.owner.owner);
            if (!sight.bOwnRun) {
                const RunVerdict verdict = JudgeRun(sight.claim.owner, -1);
                sight.state = verdict.state;
                sight.verdictWhy = verdict.why;
            }
        }
        const std::string noteKey = sight.path + " " + std::to_string(sight.claim.id.ino);
        if (sight.seen != ClaimSeen::Gone && sight.state == RunState::Unknown) {
            sight.bLapsed = WatchOf(*d, name, bRead ? sight.claim.run : std::string()).Lapsed(sight.claim);
            sight.bTakeOverSaid = dirs_[d].noted.count(noteKey) > 0;
        }
        if (bRead && sight.state == RunState::Live) sight.run = SeeRun(sight.claim.owner);
        if (bRead && sight.state == RunState::Ended)
            if (const auto bad = UnreadableJournalOfRun(d->fd, sight.claim.run)) {
                sight.unreadableJournal = InDir(d->path, bad->name);
                sight.unreadableWhy = bad->why;
            }
        const ClaimDecision decision = DecideClaim(sight, memory);
        memory = decision.memory;
        std::cerr << NotesText(decision, sight);
        using Kind = ClaimDecision::Kind;
        switch (decision.kind) {
        case Kind::Held:
            return endWait(0);
        case Kind::Refuse:
            endWait(0);
            return Fail(Failed::Refused, d->path, RefusalText(decision.refusal, sight));
        case Kind::UndoEndedRun: {
            // Its run is undone with its journal, which drops the claim; one
            // that no journal names any more is taken over.
            run.undoEndedRuns(*d);
            ClaimRecord still;
            std::string why;
            if (ReadClaimAt(d->fd, name, still, why) == ClaimSeen::Read && still.id == sight.claim.id &&
                !JournalOfRunIsThere(d->fd, sight.claim.run)) {
                const int err = TakeOver(*d, name, sight.claim.id);
                if (err != EAGAIN) return endWait(err);
            }
            break;
        }
        case Kind::TakeOver: {
            if (!decision.notes.empty()) dirs_[d].noted.insert(noteKey);
            const int err = TakeOver(*d, name, sight.claim.id);
            if (err != EAGAIN) return endWait(err);
            continue;
        }
        case Kind::Wait:
            if (decision.bRecordWait) {
                if (!bWaiting) {
                    RecordWait(run.dirs, sight.path, sight.claim.run);
                    bWaiting = true;
                }
                if (GivesWay(sight.path, sight.claim.run)) {
                    endWait(0);
                    std::cerr << NoteText(ClaimNote::GivesWay, sight);
                    return EDEADLK;
                }
            }
            break;
        }
        if (!decision.bPause) continue;
        if (const int err = run.pause(PauseMs(round), d); err != 0) return err;
    }
}

int RunClaims::Claim(const Run& run, JournalDir*& d, const std::string& base)
{
    std::string where;
    if (const int err = Failure(run.dirs, where); err != 0) return err;
    // Claimed already (to undo an ended run there): held while it holds.
    if (dirs_[d].claimed.count(base) > 0) return ProveHeld(*d, base);
    if (const int err = ClaimName(run, d, base, runjournal::ClaimName(base), false); err != 0) return err;
    if (const int err = ClaimName(run, d, base, EarlierClaimName(base), true); err != 0) return err;
    dirs_[d].claimed.insert(base);
    return 0;
}

bool RunClaims::ClaimOfEndedRun(JournalDir& d, const std::string& base, const std::string& run)
{
    DirClaims& in = dirs_[&d];
    if (in.claimed.count(base) > 0) return Holds(d, base);
    for (const std::string& name : {runjournal::ClaimName(base), EarlierClaimName(base)}) {
        const bool bEarlier = name != runjournal::ClaimName(base);
        bool bHeld = false;
        for (int attempt = 0; attempt < 3 && !bHeld; ++attempt) {
            const int made = MakeClaim(d, name);
            if (made == 0) {
                bHeld = true;
                break;
            }
            if (made != EEXIST) return false;
            ClaimRecord claim;
            std::string why;
            const ClaimSeen seen = ReadClaimAt(d.fd, name, claim, why);
            if (seen == ClaimSeen::Gone) continue;
            // The earlier builds' name is anyone's to make (as in DecideClaim).
            if (seen == ClaimSeen::NotThisUsers && bEarlier) bHeld = true;
            // A claim of the run being undone, or of another run that has
            // ended (one killed while it undid that run): no one's now.
            else if (seen != ClaimSeen::Read ||
                     (claim.run != run && JudgeRun(claim.owner, -1).state != RunState::Ended))
                return false;
            else if (const int err = TakeOver(d, name, claim.id); err == 0) bHeld = true;
            else if (err != EAGAIN) return false;
        }
        if (!bHeld) return false;
    }
    in.claimed.insert(base);
    return true;
}

int RunClaims::ChangeName(const JournalDir& d, const std::string& base, const NameChange& change, bool* refused)
{
    using Step = NameChange::Step;
    using How = NameChange::How;
    if (refused != nullptr) *refused = false;
    if (change.step != Step::GiveBack) {
        const auto in = dirs_.find(&d);
        int err = 0;
        if (in == dirs_.end() || in->second.claimed.count(base) == 0)
            err = SayWhy(EPERM, "this run holds no claim of " + InDir(d.path, base));
        else if (change.step == Step::Forward)
            err = ProveHeld(d, base);
        else if (!Holds(d, base))
            err = EPERM;
        if (err != 0) {
            if (refused != nullptr) *refused = true;
            return err;
        }
    }
    const char* name = base.c_str();
    const char* other = change.other.c_str();
    int done = -1;
    switch (change.how) {
    case How::Rename:
        done = renameat(change.otherFd, other, d.fd, name);
        break;
    case How::Exchange:
        // ENOTSUP: names cannot be exchanged there (lifecycle/wholefile.h).
        return RenameWithFlag(change.otherFd, change.other, d.fd, base, RenameFlag::Exchange);
    case How::MoveAside:
        done = renameat(d.fd, name, d.fd, other);
        break;
    case How::Remove:
        // A file of this run that it had open is heard closed first on FUSE.
        return RemoveClosed(d.fd, base);
    }
    return done == 0 ? 0 : errno;
}

int RunClaims::LostAt(const JournalDir& d, const NameClaim& claim)
{
    ClaimRecord now;
    std::string why;
    // The run named is another run's whose claim is under the name; where
    // the name still holds this run's own claim, its renewals failed it.
    const bool bRead = ReadClaimAt(d.fd, claim.Name(), now, why) == ClaimSeen::Read;
    const bool bOwn = bRead && now.id == claim.Id();
    const bool bRun = bRead && !bOwn;
    const std::string trouble = claim.RenewalTrouble();
    return Fail(Failed::Lost, d.path,
                bOwn && !trouble.empty()
                    ? ClaimRenewalFailedText(InDir(d.path, claim.Name()), trouble)
                    : ClaimLostText(InDir(d.path, claim.Name()), bRun,
                                    bRun ? ClaimRunText(now, SeeRun(now.owner), ThisRunIdentity().boot) : std::string(),
                                    BoundText()));
}

int RunClaims::Fail(Failed failure, const std::string& where, std::string why)
{
    refusal_ = std::move(why);
    refusalWhere_ = where;
    failure_ = failure;
    return SayWhy(EPERM, refusal_);
}

bool RunClaims::Holds(const JournalDir& d, const std::string& base)
{
    const auto in = dirs_.find(&d);
    if (in == dirs_.end()) return true;
    for (const std::string& name : {runjournal::ClaimName(base), EarlierClaimName(base)}) {
        const auto it = in->second.claims.find(name);
        if (it != in->second.claims.end() && it->second->Made() && !HoldsItsName(*it->second)) {
            if (refusal_.empty()) LostAt(d, *it->second);
            return false;
        }
    }
    return true;
}

bool RunClaims::HeldAtOnce(const JournalDir& d, const std::string& base) const
{
    const auto in = dirs_.find(&d);
    if (in == dirs_.end()) return true;
    for (const std::string& name : {runjournal::ClaimName(base), EarlierClaimName(base)}) {
        const auto it = in->second.claims.find(name);
        if (it == in->second.claims.end() || !it->second->Made()) continue;
        ClaimRecord now;
        std::string why;
        if (it->second->Lost() || ReadClaimAt(d.fd, name, now, why) != ClaimSeen::Read || !(now.id == it->second->Id()))
            return false;
    }
    return true;
}

int RunClaims::ProveHeld(const JournalDir& d, const std::string& base)
{
    std::string where;
    if (const int err = Failure({}, where); err != 0) return err;
    return Holds(d, base) ? 0 : Failure({}, where);
}

int RunClaims::FindLost(const JournalDirs& dirs, std::string& where)
{
    // This user's claim names first: the one a message names.
    for (const bool bEarlier : {false, true})
        for (const auto& d : dirs) {
            const auto in = dirs_.find(d.get());
            if (in == dirs_.end()) continue;
            for (const auto& [name, claim] : in->second.claims) {
                if (IsEarlierName(name) != bEarlier || !claim->Made() ||
                    (HoldsItsName(*claim) && claim->RenewalTrouble().empty()))
                    continue;
                where = d->path;
                return LostAt(*d, *claim);
            }
        }
    return 0;
}

int RunClaims::Failure(const JournalDirs& dirs, std::string& where)
{
    if (refusal_.empty() && RenewalFoundALostClaim() && !dirs.empty()) FindLost(dirs, where);
    if (refusal_.empty()) return 0;
    where = refusalWhere_;
    return SayWhy(EPERM, refusal_);
}

int RunClaims::CheckAllHeld(const JournalDirs& dirs, std::string& where)
{
    // Every claim looked at once, whether or not the renewal found one lost.
    if (refusal_.empty()) FindLost(dirs, where);
    return Failure({}, where);
}

bool RunClaims::LostAny() const
{
    if (failure_ == Failed::Lost) return true;
    // Found by the renewal (or a proof) and not named yet: one of this run's.
    if (!RenewalFoundALostClaim()) return false;
    for (const auto& [dir, in] : dirs_)
        for (const auto& [name, claim] : in.claims)
            if (claim->Made() && (claim->Lost() || !claim->RenewalTrouble().empty())) return true;
    return false;
}

void RunClaims::DropIn(const JournalDir& d)
{
    const auto in = dirs_.find(&d);
    if (in == dirs_.end()) return;
    // The earlier builds' name first: an earlier build's run over it finds
    // this run's own claim gone only after it.
    for (auto& [name, claim] : in->second.claims) claim->Drop();
    dirs_.erase(in);
}

}  // namespace runjournal
