// Claims: at most one unfinished run of a user owns a name. A run claims a
// name in one atomic step, by linking a whole claim file that names it under
// the name's claim (which fails when another run holds it), before its first
// change of that name, and drops its claims at its end.
//
// Why it holds without a lock:
// - The check and the claim are one call (the link), on any file system that
//   makes names atomically (NFS too); the owner is read from the one file a
//   name has, never found by listing the directory.
// - Whether the owner lives is its identity's alone (JudgeRun), as for
//   journals. A live owner is waited for, looking again every little while;
//   an ended one's claim goes only with the undoing of its run, which takes
//   the run's journal by a rename that succeeds once. A claim that no journal
//   names any more (its journal was lost) is taken by renaming it to a name
//   of this run's and reading back that it is the one judged.
// - A run waits only for names; it holds no lock, so a stopped or waiting run
//   makes wait only the runs over its own names.
// - Circles: a waiting run records, in its journals, the claim it waits for.
//   Each waiting run follows those records from the claim it waits for;
//   when they lead back to it, the run of that circle with the latest start
//   (then the highest pid) gives way. Every run of a circle has recorded its
//   wait before it looks, and looks again each time it wakes, so the one
//   that gives way finds the circle, and only it gives way, whatever order
//   they look in.
// - Another user's file under a claim's name (or a link, a FIFO, a file that
//   is no claim) is judged on a descriptor opened without following or
//   waiting, and counts as no claim: the run writes the name unclaimed and
//   says so once, as runs of different users never wait for each other.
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
#include "lifecycle/runjournal_internal.h"

namespace runjournal {

namespace {

constexpr char kNotAClaim[] = "not a claim file";

// A claim file as read back.
struct Claim {
    RunIdentity owner;
    std::string run;
    std::string command;
    FileId id;
};

enum class ClaimSeen { Gone, Ours, NotAClaim };

// Reads the claim file `name` of the directory: opened only as a regular
// file of this user (never a link, never a FIFO or device: no open that
// could wait), checked to be the entry judged.
ClaimSeen ReadClaim(int dirFd, const std::string& name, Claim& claim, std::string& why)
{
    struct stat st{};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return ClaimSeen::Gone;
    if (S_ISLNK(st.st_mode)) {
        why = "a symbolic link";
        return ClaimSeen::NotAClaim;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return ClaimSeen::NotAClaim;
    }
    if (st.st_uid != geteuid()) {
        why = "a file of another user (uid " + std::to_string(st.st_uid) + ")";
        return ClaimSeen::NotAClaim;
    }
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ClaimSeen::Gone : (why = std::strerror(errno), ClaimSeen::NotAClaim);
    struct stat now{};
    std::string text;
    if (fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_uid == geteuid() && now.st_size < 65536) {
        text.resize(static_cast<std::size_t>(now.st_size));
        const ssize_t n = pread(fd, text.data(), text.size(), 0);
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    close(fd);
    if (!S_ISREG(now.st_mode) || now.st_uid != geteuid()) {
        why = "not a regular file of this user";
        return ClaimSeen::NotAClaim;
    }
    std::istringstream in(text);
    std::string line;
    bool bOwner = false;
    if (!std::getline(in, line) || line != jf::kClaimHeader) {
        why = kNotAClaim;
        return ClaimSeen::NotAClaim;
    }
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string kind, rest;
        row >> kind;
        std::getline(row >> std::ws, rest);
        if (kind == jf::kOwner) bOwner = ParseRunIdentity(rest, claim.owner);
        else if (kind == jf::kRun) claim.run = rest;
        else if (kind == jf::kCommand) claim.command = Decode(rest);
    }
    if (!bOwner || claim.run.empty()) {
        why = kNotAClaim;
        return ClaimSeen::NotAClaim;
    }
    claim.id = IdOf(now);
    return ClaimSeen::Ours;
}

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

// Makes the claim `name` of this run in d (recorded in its journal first).
// Returns 0, EEXIST when another file holds the name, or another errno.
int MakeClaim(JournalDir& d, const std::string& name)
{
    if (d.claimsRecorded.count(name) == 0) {
        if (const int err = AppendLine(d, Line({jf::kClaim, Encode(name)}), false); err != 0) return err;
        d.claimsRecorded.insert(name);
    }
    const std::string text = Line({jf::kClaimHeader}) + Line({jf::kOwner, RunIdentityText(ThisRunIdentity())}) +
                             Line({jf::kRun, RunPartOf(d)}) + Line({jf::kCommand, Encode(CommandLine())});
    const int fd = MakeWholeFile(&d, d.fd, name, text, true);
    if (fd < 0) return errno;
    struct stat st{};
    fstat(fd, &st);
    close(fd);
    d.claims[name] = IdOf(st);
    return 0;
}

// Whether the process is started (through any chain of parents) by the
// process named: such a run is waited for by it and never waits for it.
bool StartedBy(const RunOwner& owner)
{
    pid_t pid = getppid();
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        if (pid == owner.pid) return ProcessStartTime(pid) == owner.startTime;
        std::string stat;
        {
            std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
            std::getline(in, stat);
        }
        // "pid (comm) state ppid ...": the command may hold blanks and ')'.
        const auto close = stat.rfind(')');
        long long parent = 0;
        char state = 0;
        if (close == std::string::npos || !(std::istringstream(stat.substr(close + 1)) >> state >> parent)) break;
        pid = static_cast<pid_t>(parent);
    }
    return false;
}

// The order of runs in a circle: the latest started gives way.
auto Age(const RunIdentity& id) { return std::make_tuple(id.bootTime, id.owner.startTime, id.owner.pid, id.boot); }

// Whether this run gives way: the claim it waits for (`path`, naming the run
// `run`) leads, through the wait records of the runs that hold each claim,
// back to this run, and this run is the latest started of that circle.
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
        Claim claim;
        JournalRecord rec;
        const bool bClaim = ReadClaim(dirFd, name, claim, why) == ClaimSeen::Ours && claim.run == atRun;
        const bool bJournal = bClaim && ReadJournalAt(dirFd, JournalNameOf(claim.run), rec);
        close(dirFd);
        if (!bClaim) return false;
        if (SameRun(claim.owner, me)) return bLatest;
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

// Takes a claim that no journal names any more (its run has ended, its
// journal is gone): moved to a name of this run's and removed when it is
// the one judged, else put back.
void TakeLostClaim(JournalDir& d, const std::string& name, const Claim& judged)
{
    const std::string aside = name + "." + RunPartOf(d);
    // Named in the journal first, as a temporary file of the run: a kill
    // meanwhile leaves nothing the next run does not remove.
    if (AppendLine(d, Line({jf::kTemp, IdText({}), Encode(aside)}), false) != 0 ||
        renameat(d.fd, name.c_str(), d.fd, aside.c_str()) != 0)
        return;
    Claim moved;
    std::string why;
    if (ReadClaim(d.fd, aside, moved, why) == ClaimSeen::Ours && moved.id.SameFile(judged.id) && moved.run == judged.run) {
        unlinkat(d.fd, aside.c_str(), 0);
    } else {
        linkat(d.fd, aside.c_str(), d.fd, name.c_str(), 0);
        unlinkat(d.fd, aside.c_str(), 0);
    }
}

// The pause between two looks at a claim, growing to a tenth of a second.
int PauseMs(int round) { return std::min(100, 5 + 5 * round); }

// What the user can act on about the run that holds a claim: its pid here,
// whether it is stopped, its command.
std::string RunText(const Claim& claim, const RunSeen& seen)
{
    std::string text = "pid " + std::to_string(seen.pid > 0 ? seen.pid : claim.owner.owner.pid);
    if (seen.pid > 0 && seen.pid != claim.owner.owner.pid)
        text += ", pid " + std::to_string(claim.owner.owner.pid) + " in its own pid namespace";
    else if (seen.pid == 0)
        text += " in another pid namespace";
    return text;
}

}  // namespace

std::string ClaimName(const std::string& base) { return "." + base.substr(0, kMaxBase) + jf::kClaimSuffix; }

int ClaimForRun(std::unique_lock<std::mutex>& lock, JournalDir*& d, const std::string& base)
{
    const std::string name = ClaimName(base);
    std::string notedRun;
    bool bStopNoted = false, bWaiting = false;
    auto endWait = [&] {
        if (bWaiting) RecordWait("", "");
        bWaiting = false;
    };
    for (int round = 0;; ++round) {
        const int made = MakeClaim(*d, name);
        if (made == 0) {
            endWait();
            return 0;
        }
        if (made != EEXIST) {
            endWait();
            return made;
        }
        Claim claim;
        std::string why;
        const ClaimSeen seen = ReadClaim(d->fd, name, claim, why);
        if (seen == ClaimSeen::Gone) continue;
        const std::string path = InDir(d->path, name);
        const std::string what = InDir(d->path, base);
        RunVerdict verdict;
        if (seen == ClaimSeen::Ours) {
            if (SameRun(claim.owner, ThisRunIdentity()) || StartedBy(claim.owner.owner)) {
                endWait();
                return 0;
            }
            verdict = JudgeRun(claim.owner, -1);
        }
        // One being made on a file system without hard links is looked at
        // again for a while.
        const bool bBeingMade = seen == ClaimSeen::NotAClaim && why == kNotAClaim && round < 20;
        if (!bBeingMade && (seen == ClaimSeen::NotAClaim || verdict.state == RunState::Unknown)) {
            if (d->claimsNoted.insert(name).second) {
                std::cerr << (seen == ClaimSeen::NotAClaim
                                  ? "note: " + path + " is no claim of this user's runs (" + why + "): " + what +
                                        " is written without waiting for another run\n"
                                  : "note: left the claim " + path + " of run " +
                                        std::to_string(claim.owner.owner.pid) + " as it is: " + verdict.why + "; " +
                                        what + " is written without waiting for it\n");
            }
            endWait();
            return 0;
        }
        if (bBeingMade) {
        } else if (verdict.state == RunState::Ended) {
            // Its run is undone with its journal, which drops the claim.
            UndoEndedRunsAt(d->fd, d->path, RunPartOf(*d));
            Claim still;
            if (ReadClaim(d->fd, name, still, why) == ClaimSeen::Ours && still.id.SameFile(claim.id) &&
                !JournalOfRunIsThere(d->fd, claim.run))
                TakeLostClaim(*d, name, claim);
            if (round < 2) continue;
        } else {
            const RunSeen run = SeeRun(claim.owner);
            if (notedRun != claim.run) {
                notedRun = claim.run;
                bStopNoted = false;
                std::cerr << ("note: waiting for the run (" + RunText(claim, run) + ") writing " + what + " to end" +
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

void DropClaims(JournalDir& d)
{
    for (const auto& [name, id] : d.claims) {
        FileId now;
        if (LookUp(d.fd, name, now) && now.SameFile(id)) unlinkat(d.fd, name.c_str(), 0);
    }
    d.claims.clear();
}

void DropClaimsOf(int dirFd, const std::string& run, const std::vector<std::string>& claims)
{
    for (const std::string& name : claims) {
        Claim claim;
        std::string why;
        if (ReadClaim(dirFd, name, claim, why) == ClaimSeen::Ours && claim.run == run) unlinkat(dirFd, name.c_str(), 0);
    }
}

}  // namespace runjournal
