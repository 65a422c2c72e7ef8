// Claims: at most one unfinished run of a user owns a name, wherever the
// directory is shared (containers side by side, hosts over one file system).
// Before its first change of a name a run claims it (lifecycle/claim.h): a
// whole claim file naming the run is given the name's claim in one step
// that fails when another run holds it. The run renews its claims while it
// lives, checks right before its commit that each is still its own, and
// drops them at its end.
//
// Why it holds without a lock:
// - The check and the claim are one call (a link or a rename that does not
//   replace), on any file system that makes names atomically (NFS too); the
//   owner is read from the one file a name has, never found by listing the
//   directory. A claim file is whole from the moment it has its name; a
//   temporary name it had first is in the journal before it is made, so it
//   goes with the run's undo.
// - A claim's name is its user's (`.<base>.tarvelix-claim.<uid>`): what
//   stands under another user's claim name is nothing to this run. Anything
//   but this user's regular file under this user's claim name (a file of
//   another user in a shared directory, a link, a FIFO) is never followed
//   nor waited for, and ends the run at once with one line naming it:
//   nothing is written, and no name is ever written unclaimed.
// - Whether the owner lives is its identity's (JudgeRun) where that can be
//   told: a run of this boot in this pid namespace or one in sight. A live
//   one is waited for however long it is stopped; an ended one's claim goes
//   with the undoing of its run, which takes the run's journal by a rename
//   that succeeds once; a claim no journal names any more is taken over.
// - A claim whose run cannot be judged (another host or boot, a pid
//   namespace out of sight, a file not yet a whole claim) is a lease: it is
//   waited for while it is renewed, and taken over once it has lapsed
//   (lifecycle/claim.h: no two hosts' clocks are compared). The run that
//   lost it finds so right before its commit and fails, rolled back.
// - Taking over never deletes or displaces a live claim: the names are
//   exchanged in one step and exchanged back when the name held another
//   file, or, without an exchange, the name is moved aside and put back
//   without replacing; a put-back that cannot be made fails this run.
// - A run waits only for names; it holds no lock, so a stopped or waiting run
//   makes wait only the runs over its own names.
// - Circles: a waiting run records, in its journals, the claim it waits for.
//   Each waiting run follows those records from the claim it waits for,
//   through runs that live only (a run killed while it waited keeps its
//   last record); when they lead back to it, the run of that circle with the
//   latest start (then the highest pid) gives way. Every run of a circle has
//   recorded its wait before it looks, and looks again each time it wakes, so
//   the one that gives way finds the circle, and only it gives way, whatever
//   order they look in.
// - Earlier builds claim `.<base>.tarvelix-claim` alone. This build holds
//   that name too, after its own, where it is this user's to hold, so that
//   an earlier build's run over the name waits for it; an earlier build's
//   claim there is judged and waited for as any other.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <tuple>

#include "lifecycle/interrupt.h"
#include "lifecycle/procstat.h"
#include "lifecycle/runjournal_internal.h"

namespace runjournal {

namespace {

// The reason of the last failure said in this thread, for its errno.
struct Said {
    int err = 0;
    std::string why;
};
thread_local Said t_said;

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

// The bound of a lease as a user reads it.
std::string BoundText()
{
    const std::int64_t ms = ClaimLeaseBoundNs() / 1000000;
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// A temporary name of the claim code, recorded before it is made.
NameClaim::BeforeTemp TempRecorder(JournalDir& d)
{
    return [&d](const std::string& tmp) { return AppendLine(d, Line({jf::kTemp, IdText({}), Encode(tmp)}), false); };
}

// The claim `name` of this run in d, recorded in its journal first.
NameClaim& ClaimIn(JournalDir& d, const std::string& name, int& err)
{
    err = 0;
    if (d.claimsRecorded.count(name) == 0) {
        if ((err = AppendLine(d, Line({jf::kClaim, Encode(name)}), false)) == 0) d.claimsRecorded.insert(name);
    }
    auto& slot = d.claims[name];
    if (!slot) slot = std::make_unique<NameClaim>(d.fd, name);
    return *slot;
}

std::string ThisClaimText(const JournalDir& d)
{
    return ClaimFileText(ThisRunIdentity(), RunPartOf(d), CommandLine());
}

// Makes the claim `name` of this run in d. Returns 0, EEXIST when another
// file holds the name, or another errno.
int MakeClaim(JournalDir& d, const std::string& name)
{
    int err = 0;
    NameClaim& claim = ClaimIn(d, name, err);
    if (err != 0) return err;
    if ((err = claim.Take(ThisClaimText(d), TempRecorder(d))) != 0) return err;
    if ((err = KeepRenewing(claim)) != 0) claim.Drop();
    return err;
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
// identity; one that cannot be judged counts as live.
bool HopLives(int /*dirFd*/, const ClaimRecord& claim)
{
    const RunVerdict verdict = JudgeRun(claim.owner, -1);
    return verdict.state != RunState::Ended;
}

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
        const bool bLives = bClaim && (bMe || HopLives(dirFd, claim));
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

// Records in every journal of this run the claim it waits for ("" for none).
void RecordWait(const std::string& path, const std::string& run)
{
    for (auto& d : TheJournal().dirs)
        if (d->journalFd >= 0)
            AppendLine(*d, path.empty() ? Line({jf::kWaits, jf::kNone}) : Line({jf::kWaits, Encode(path), run}), false);
}

// Takes over the claim `name` in d that `judged` is (a lapsed lease, a
// claim no journal names any more). Returns 0 (this run holds it), EAGAIN
// (look again), or an errno said by SayWhy.
int TakeOver(JournalDir& d, const std::string& name, const ClaimFileId& judged)
{
    int err = 0;
    NameClaim& claim = ClaimIn(d, name, err);
    if (err != 0) return err;
    std::string why;
    err = claim.TakeOver(judged, ThisClaimText(d), TempRecorder(d), why);
    if (err == 0 && (err = KeepRenewing(claim)) != 0) claim.Drop();
    if (err != 0 && err != EAGAIN && !why.empty())
        return SayWhy(err, "cannot take over the claim " + InDir(d.path, name) + ": " + why);
    return err;
}

// The pause between two looks at a claim, growing to a tenth of a second.
int PauseMs(int round) { return std::min(100, 5 + 5 * round); }

// What the user can act on about the run that holds a claim: its pid here,
// whether it is stopped, its command.
std::string RunText(const ClaimRecord& claim, const RunSeen& seen)
{
    if (claim.owner.boot != ThisRunIdentity().boot)
        return "pid " + std::to_string(claim.owner.owner.pid) + " of host " +
               (claim.owner.host.empty() ? std::string("-") : claim.owner.host);
    std::string text = "pid " + std::to_string(seen.pid > 0 ? seen.pid : claim.owner.owner.pid);
    if (seen.pid > 0 && seen.pid != claim.owner.owner.pid)
        text += ", pid " + std::to_string(claim.owner.owner.pid) + " in its own pid namespace";
    else if (seen.pid == 0)
        text += " in another pid namespace";
    return text;
}

// A verdict's reason without the words on clearing the file by hand, which
// the note on a lease says its own way.
std::string ReasonOf(const std::string& why)
{
    const auto cut = why.find("; once that run has ended");
    return why.substr(0, cut);
}

// Claims `name` (`bEarlier`: the earlier builds' name of base) in d.
int ClaimNameFor(std::unique_lock<std::mutex>& lock, JournalDir*& d, const std::string& base,
                 const std::string& name, bool bEarlier)
{
    std::string notedRun;
    bool bStopNoted = false, bWaiting = false;
    LeaseWatch watch;
    auto endWait = [&] {
        if (bWaiting) RecordWait("", "");
        bWaiting = false;
    };
    for (int round = 0;; ++round) {
        const int made = MakeClaim(*d, name);
        if (made != EEXIST) {
            endWait();
            return made;
        }
        ClaimRecord claim;
        std::string why;
        const ClaimSeen seen = ReadClaimAt(d->fd, name, claim, why);
        if (seen == ClaimSeen::Gone) continue;
        const std::string path = InDir(d->path, name);
        const std::string what = InDir(d->path, base);
        if (seen == ClaimSeen::NotThisUsers) {
            endWait();
            // The earlier builds' name is anyone's to make: this run's own
            // claim holds the name.
            if (bEarlier) return 0;
            TheJournal().refusal = path + " stands where this user's claim of " + what + " goes: " + why;
            return SayWhy(EPERM, TheJournal().refusal);
        }
        if (seen == ClaimSeen::Read && (SameRun(claim.owner, ThisRunIdentity()) || StartedBy(claim.owner.owner))) {
            endWait();
            return 0;
        }
        const RunVerdict verdict =
            seen == ClaimSeen::Read ? JudgeRun(claim.owner, -1) : RunVerdict(RunState::Unknown, "");
        if (verdict.state == RunState::Ended) {
            // Its run is undone with its journal, which drops the claim; one
            // that no journal names any more is taken over.
            UndoEndedRunsAt(d->fd, d->path, RunPartOf(*d));
            ClaimRecord still;
            if (ReadClaimAt(d->fd, name, still, why) == ClaimSeen::Read && still.id == claim.id &&
                !JournalOfRunIsThere(d->fd, claim.run)) {
                const int err = TakeOver(*d, name, claim.id);
                if (err == 0 || err != EAGAIN) {
                    endWait();
                    return err;
                }
            }
            if (round < 2) continue;
        } else {
            const bool bLease = verdict.state == RunState::Unknown;
            if (bLease && watch.Lapsed(claim.id, claim.mtimeNs)) {
                // The earlier builds' name follows this user's: said with it.
                if (!bEarlier && d->claimsNoted.insert(path + " " + std::to_string(claim.id.ino)).second)
                    std::cerr << ("note: took over the claim " + path +
                                  (seen == ClaimSeen::Read ? " of the run (" + RunText(claim, RunSeen()) + ")"
                                                           : std::string()) +
                                  ": it was not renewed for " + BoundText() + "\n");
                const int err = TakeOver(*d, name, claim.id);
                if (err != EAGAIN) {
                    endWait();
                    return err;
                }
                continue;
            }
            const RunSeen run = bLease ? RunSeen() : SeeRun(claim.owner);
            const std::string runKey = seen == ClaimSeen::Read ? claim.run : "?";
            if (notedRun != runKey) {
                notedRun = runKey;
                bStopNoted = false;
                if (seen != ClaimSeen::Read)
                    std::cerr << ("note: waiting for " + path + " (" + why + ", made by a run not named) before " +
                                  what + " is written: it goes once it has not changed for " + BoundText() +
                                  ", or remove it by hand\n");
                else if (bLease)
                    std::cerr << ("note: waiting for the run (" + RunText(claim, run) + ") writing " + what +
                                  " to end: " + ReasonOf(verdict.why) + "; it holds its claim " + path +
                                  " while it renews it, and loses it once it has not for " + BoundText() +
                                  "; once that run has ended, remove that file to clear it by hand; its command: " +
                                  claim.command + "\n");
                else
                    std::cerr << ("note: waiting for the run (" + RunText(claim, run) + ") writing " + what +
                                  " to end" +
                                  (run.pid > 0 && run.pid == claim.owner.owner.pid ? std::string()
                                                                                   : ": " + claim.command) +
                                  "\n");
            }
            if (run.bStopped && !bStopNoted) {
                bStopNoted = true;
                std::cerr << ("note: the run (" + RunText(claim, run) + ") writing " + what +
                              " is stopped: this run waits until it is resumed (kill -CONT " + std::to_string(run.pid) +
                              ") or ends; its command: " + claim.command + "\n");
            }
            if (seen == ClaimSeen::Read) {
                if (!bWaiting) {
                    RecordWait(path, claim.run);
                    bWaiting = true;
                }
                if (GivesWay(path, claim.run)) {
                    endWait();
                    std::cerr << ("note: the run (" + RunText(claim, run) + ") writing " + what +
                                  " waits for this run: this run gives way\n");
                    return EDEADLK;
                }
            }
        }
        const FileId dirId = d->id;
        lock.unlock();
        poll(nullptr, 0, PauseMs(round));
        lock.lock();
        if (TheJournal().bStopping || TheJournal().bInterrupted) {
            lock.unlock();
            WaitForInterruptExit();
        }
        if (TheJournal().state == JournalState::RolledBack) return ECANCELED;
        d = nullptr;
        for (auto& known : TheJournal().dirs)
            if (known->id == dirId) d = known.get();
        if (d == nullptr) return ECANCELED;
    }
}

}  // namespace

int SayWhy(int err, const std::string& why)
{
    t_said = {err, why};
    return err;
}

std::string ClaimName(const std::string& base)
{
    return "." + base.substr(0, kMaxBase) + jf::kClaimSuffix + "." + std::to_string(geteuid());
}

std::string EarlierClaimName(const std::string& base) { return "." + base.substr(0, kMaxBase) + jf::kClaimSuffix; }

int ClaimForRun(std::unique_lock<std::mutex>& lock, JournalDir*& d, const std::string& base)
{
    if (!TheJournal().refusal.empty()) return SayWhy(EPERM, TheJournal().refusal);
    if (const int err = ClaimNameFor(lock, d, base, ClaimName(base), false); err != 0) return err;
    return ClaimNameFor(lock, d, base, EarlierClaimName(base), true);
}

void DropClaims(JournalDir& d)
{
    // The earlier builds' name first: an earlier build's run over it finds
    // this run's own claim gone only after it.
    for (auto& [name, claim] : d.claims) claim->Drop();
    d.claims.clear();
}

int CheckClaimsHeld(std::string& where)
{
    Journal& j = TheJournal();
    if (!j.refusal.empty()) {
        where = j.dirs.empty() ? std::string(".") : j.dirs.front()->path;
        return SayWhy(EPERM, j.refusal);
    }
    // This user's claim names first: the one a message names.
    for (const bool bEarlier : {false, true})
    for (auto& d : j.dirs) {
        for (auto& [name, claim] : d->claims) {
            const bool bOld = name.size() > std::strlen(jf::kClaimSuffix) &&
                              name.compare(name.size() - std::strlen(jf::kClaimSuffix), std::string::npos,
                                           jf::kClaimSuffix) == 0;
            if (bOld != bEarlier || !claim->Made() || claim->StillHeld()) continue;
            // A run taking over another claim exchanges names for a moment.
            poll(nullptr, 0, 10);
            if (claim->StillHeld()) continue;
            ClaimRecord now;
            std::string why;
            const bool bRun = ReadClaimAt(d->fd, name, now, why) == ClaimSeen::Read;
            where = d->path;
            return SayWhy(EPERM, "the claim " + InDir(d->path, name) + " of this run was taken by " +
                                     (bRun ? "the run (" + RunText(now, SeeRun(now.owner)) + ")"
                                           : std::string("another run")) +
                                     " once this run had not renewed it for " + BoundText() +
                                     "; this run is rolled back, leaving that run's files");
        }
    }
    return 0;
}

}  // namespace runjournal

std::string RunJournalErrorText(int err)
{
    auto& said = runjournal::t_said;
    std::string why = err != 0 && said.err == err && !said.why.empty() ? said.why : std::strerror(err);
    said = {};
    return why;
}
