// The run journal's live state, behind its public header alone
// (lifecycle/runjournal.h): the state of this process's run, the journal file
// of each directory it writes into, its temporary files, the publications
// and removals of names, and the end of the run (its commit and rollback,
// carried out by lifecycle/runjournal_commit on the directories given).
#include "lifecycle/runjournal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "lifecycle/fskind.h"
#include "lifecycle/interrupt.h"
#include "lifecycle/runjournal_claimplan.h"
#include "lifecycle/runjournal_commit.h"
#include "lifecycle/runjournal_internal.h"
#include "lifecycle/testcontrol.h"
#include "lifecycle/wholefile.h"

namespace runjournal {

Journal& TheJournal()
{
    static Journal journal;
    return journal;
}

namespace {

// Whether `name` is one of the journal files of this process's run (or one
// it is ending now). Called with the journal's mutex held.
bool IsOwnJournal(const std::string& name)
{
    for (const auto& d : TheJournal().dirs)
        if (d->journalName == name) return true;
    return false;
}

// What recovery is given by this run. Called with the journal's mutex held.
RecoveryContext ThisRunsRecovery()
{
    RecoveryContext ctx;
    ctx.isOwnJournal = IsOwnJournal;
    ctx.bSyncs = TheJournal().syncs.bOn;
    ctx.leftNoted = &TheJournal().leftNoted;
    // The claims' part drops an ended run's claims (a seam: recovery calls
    // nothing of the claims' part itself).
    ctx.dropClaimsOf = DropClaimsOfRun;
    return ctx;
}

}  // namespace

int UndoEndedRunsAt(int dirFd, const std::string& dirPath, const std::string& holderRun)
{
    return UndoEndedRunsAt(dirFd, dirPath, holderRun, ThisRunsRecovery());
}

namespace {

// The lookups of a directory of this run, for KeptCopyMayGo.
JournalDirLookups LookupsIn(int dirFd) { return JournalDirLookups(dirFd, IsOwnJournal); }

// Whether the journal syncs at all: the test control TARVELIX_TEST_FSYNC=0
// turns every sync off, in this build's own tests only.
bool SyncsWanted()
{
    const char* v = TestControl("TARVELIX_TEST_FSYNC");
    return v == nullptr || std::strcmp(v, "0") != 0;
}

// Removes the live temporary files of the process. Called with the
// journal's mutex held.
void RemoveTemps()
{
    for (const auto& path : TheJournal().temps) unlink(path.c_str());
    TheJournal().temps.clear();
}

// Closes every directory of the run and removes its claims, then its
// journal files: the run is over. The commit point's journal, in the first
// directory, goes last. Called with the journal's mutex held.
void CloseDirs()
{
    Journal& j = TheJournal();
    for (auto& d : j.dirs) j.claims.DropIn(*d);
    for (auto it = j.dirs.rbegin(); it != j.dirs.rend(); ++it) {
        JournalDir& d = **it;
        if (d.journalFd >= 0) unlinkat(d.fd, d.journalName.c_str(), 0);
        d.journalOwner.reset();
        d.journalFd = -1;
        d.dirOwner.reset();
        d.fd = -1;
    }
    j.dirs.clear();
}

// The journal's lock for a step that changes the directory: when the process
// is being stopped by a signal the step never happens (the thread waits for
// the end of the process).
std::unique_lock<std::mutex> LockForChange()
{
    std::unique_lock<std::mutex> lock(TheJournal().mutex);
    if (TheJournal().bStopping) {
        lock.unlock();
        WaitForInterruptExit();
    }
    return lock;
}

// Creates the journal file of this run in the directory, whole, before any
// change is made there; it reaches the disk when a change first needs it to
// (MakeJournalDurable). It holds the file's flock for as long as it runs, as
// earlier builds judge a run by it. Another journal of the run names the
// commit point's journal, which names it first. Returns 0 or errno.
int OpenJournalFile(JournalDir& d)
{
    const RunIdentity me = ThisRunIdentity();
    JournalDir* main = d.durable ? CommitDir(TheJournal().dirs) : nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tag = RandomSuffix();
        const std::string name = JournalNameOf(std::to_string(me.owner.pid) + "." + tag);
        std::string header = Line({jf::kHeader}) + Line({jf::kOwner, RunIdentityText(me)}) + Line({jf::kTag, tag});
        if (main != nullptr) {
            if (const int err = AppendLine(*main, Line({jf::kOther, Encode(InDir(d.path, name))}), false); err != 0)
                return err;
            header += Line({jf::kMain, std::to_string(main->journalId.dev), std::to_string(main->journalId.ino),
                            Encode(InDir(main->path, main->journalName))});
        }
        // Without a temporary name: a journal cut short is no journal.
        WholeFile made;
        const int err = MakeWholeFileAt(d.fd, name, header, nullptr, made);
        if (err == EEXIST) continue;
        if (err != 0) return err;
        UniqueFd fd = std::move(made.fd);
        flock(fd.get(), LOCK_EX | LOCK_NB);
        lseek(fd.get(), 0, SEEK_END);
        d.journalId = IdOf(made.st);
        d.journalFd = fd.get();
        d.journalOwner = std::move(fd);
        d.journalName = name;
        d.tag = tag;
        return 0;
    }
    return EEXIST;
}

// The journal's record of the real directory of `path`, with the base name
// in it; opened (its journal made, the ended runs there undone) on the
// first write of the run into it. Null with err set when the directory
// cannot be opened or journaled. Called with the journal's mutex held.
JournalDir* DirFor(const std::string& path, std::string& base, int& err)
{
    std::string dirName;
    SplitName(path, dirName, base);
    UniqueFd fd(open(dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st{};
    if (!fd || fstat(fd.get(), &st) != 0) {
        err = errno;
        return nullptr;
    }
    for (auto& d : TheJournal().dirs)
        if (d->id.dev == st.st_dev && d->id.ino == st.st_ino) return d.get();
    auto d = std::make_unique<JournalDir>();
    d->id = IdOf(st);
    d->fd = fd.get();
    d->dirOwner = std::move(fd);
    char real[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(d->fd)).c_str(), real, sizeof real - 1);
    d->path = n > 0 ? std::string(real, static_cast<std::size_t>(n)) : dirName;
    d->durable = TheJournal().isLiveScratch == nullptr || !TheJournal().isLiveScratch(d->path);
    d->bInodesProve = fskind::InodesProveIdentity(d->fd);
    d->syncs = &TheJournal().syncs;
    if ((err = OpenJournalFile(*d)) != 0) return nullptr;
    TheJournal().dirs.push_back(std::move(d));
    JournalDir* made = TheJournal().dirs.back().get();
    UndoEndedRunsAt(made->fd, made->path, RunPartOf(*made));
    return made;
}

// Keeps the entry `base` of the directory (not a directory itself) under a
// hidden name before it is replaced or removed: the name is recorded first
// (`record` gives the line for a kept name), then the file is linked to it,
// or moved there without hard links. A name that carries the run's tag is
// found by the next run however much of the journal reached the disk; any
// other is synced first. Returns 0 or errno; backup holds the kept name.
int KeepEntry(JournalDir& d, const std::string& base, const std::function<std::string(const std::string&)>& record,
              std::string& backup)
{
    if (const int err = MakeJournalDurable(d); err != 0) return err;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const bool bTagged = attempt == 0;
        const std::string candidate = KeptName(base, bTagged ? d.tag : RandomSuffix());
        if (Exists(d.fd, candidate)) continue;
        if (const int err = AppendLine(d, record(candidate), !bTagged); err != 0) return err;
        // A second name keeps the file under its own until it is replaced;
        // without hard links it moves to the kept name.
        if (linkat(d.fd, base.c_str(), d.fd, candidate.c_str(), 0) == 0 ||
            (errno != EEXIST && renameat(d.fd, base.c_str(), d.fd, candidate.c_str()) == 0)) {
            backup = candidate;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// What the claims are given of the run while they claim a name: its
// directories, the undoing of ended runs, and a pause without the lock.
RunClaims::Run ClaimsRun(std::unique_lock<std::mutex>& lock)
{
    return RunClaims::Run{
        TheJournal().dirs,
        [](JournalDir& d) { UndoEndedRunsAt(d.fd, d.path, RunPartOf(d)); },
        [&lock](int ms, JournalDir*& d) {
            const FileId dirId = d->id;
            lock.unlock();
            poll(nullptr, 0, ms);
            lock.lock();
            if (TheJournal().bStopping || TheJournal().bInterrupted) {
                lock.unlock();
                WaitForInterruptExit();
            }
            if (TheJournal().state == JournalState::RolledBack) return ECANCELED;
            d = nullptr;
            for (auto& known : TheJournal().dirs)
                if (known->id == dirId) d = known.get();
            return d == nullptr ? ECANCELED : 0;
        }};
}

// Whether a step may change a name at all: not after a rollback (ECANCELED),
// nor once a claim of the run was refused or found lost (EPERM, said).
int StepRefused()
{
    Journal& j = TheJournal();
    if (j.state == JournalState::RolledBack) return ECANCELED;
    std::string where;
    return j.claims.Failure(j.dirs, where);
}

bool ExchangeRefused(int err) { return err == EINVAL || err == ENOSYS || err == EPERM || err == ENOTSUP; }

// Where inode numbers prove nothing, the journal knows the file published
// under a name by the modification time its P line records, read from the
// file before its rename (src). A file system that gives a renamed file a
// time of its own (fusefat: the time of the rename, in FAT's two-second
// steps) has the recorded time set back on the file right after its rename,
// through a descriptor of the file itself (never through the name, which may
// hold another run's file by then). A time that cannot be set leaves the
// record unmatched, and a later undo then keeps the earlier file aside
// rather than take this file for the run's own.
//
// The temporary file `from` opened before its rename, where inode numbers
// prove nothing (none elsewhere, nor when `from` no longer holds the file
// recorded).
UniqueFd OpenToKeepTime(const JournalDir& d, const std::string& from, const struct stat& src)
{
    if (d.bInodesProve) return UniqueFd();
    UniqueFd fd(open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st{};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != src.st_dev ||
        st.st_ino != src.st_ino || IdOf(st).mtime != IdOf(src).mtime)
        return UniqueFd();
    return fd;
}

// Sets the recorded time back on the file open as fd (OpenToKeepTime) once
// it has its name, where its rename changed it.
void KeepRecordedTime(const UniqueFd& fd, const struct stat& src)
{
    struct stat now{};
    if (!fd || fstat(fd.get(), &now) != 0 || IdOf(now).mtime == IdOf(src).mtime) return;
    // Both times given: fusefat leaves the modification time as it was when
    // the access time is UTIME_OMIT. A refusal leaves the record unmatched,
    // the safe side (above).
    const timespec times[2] = {now.st_atim, src.st_mtim};
    (void)futimens(fd.get(), times);
}

// Renames the run's file `from` over `base` in d while this run holds the
// name's claims: proven right before the rename (nothing else comes between
// the two), and again right after it. A name that holds a file is exchanged
// with it (`from` then holds what the name held, recorded first, so that a
// run killed meanwhile leaves no hidden file); a name not found held at the
// first look after the exchange is given back its file at once, before the
// proof looks again a moment later, so that the other run's file is off its
// name no longer than one look. A claim that held its name after all (a
// take-over elsewhere exchanges names for a moment) is proven and exchanged
// again. Where names cannot be exchanged the rename replaces, and a file of
// this run under a name found lost after it is removed again. Returns 0 or
// errno (EPERM: the claim was lost, said).
int RenameWhileHeld(JournalDir& d, const std::string& from, const std::string& base, const struct stat& src)
{
    const FileId ours = IdOf(src);
    RunClaims& claims = TheJournal().claims;
    UniqueFd ourFile = OpenToKeepTime(d, from, src);
    static std::atomic<bool> s_noExchange{false};
    struct stat there{};
    if (!s_noExchange && !S_ISDIR(src.st_mode) && fstatat(d.fd, base.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(there.st_mode)) {
        std::string fromDir, fromName;
        SplitName(from, fromDir, fromName);
        if (const int err = AppendLine(d, Line({jf::kTemp, IdText({there.st_dev, there.st_ino, 0}), Encode(fromName)}),
                                       false);
            err != 0)
            return err;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (const int err = claims.ProveHeld(d, base); err != 0) return err;
            if (renameat2(AT_FDCWD, from.c_str(), d.fd, base.c_str(), RENAME_EXCHANGE) != 0) {
                if (ExchangeRefused(errno)) s_noExchange = true;
                else if (errno != ENOENT) return errno;
                break;
            }
            if (claims.HeldAtOnce(d, base)) {
                unlink(from.c_str());
                KeepRecordedTime(ourFile, src);
                return 0;
            }
            if (renameat2(AT_FDCWD, from.c_str(), d.fd, base.c_str(), RENAME_EXCHANGE) != 0) {
                // Not given back, `from` holds the other run's file: it is
                // no temporary file of this run any more, and never removed
                // as one.
                const int err = errno;
                TheJournal().temps.erase(from);
                return err;
            }
            if (!claims.Holds(d, base)) return claims.ProveHeld(d, base);
            if (attempt == 2) return EBUSY;
        }
    }
    if (const int err = claims.ProveHeld(d, base); err != 0) return err;
    if (renameat(AT_FDCWD, from.c_str(), d.fd, base.c_str()) != 0) return errno;
    if (!claims.Holds(d, base)) {
        FileId now;
        // Closed first: FUSE keeps a file removed while open under a hidden name.
        ourFile.reset();
        if (LookUp(d.fd, base, now) && now.SameFile(ours)) unlinkat(d.fd, base.c_str(), 0);
        return claims.ProveHeld(d, base);
    }
    KeepRecordedTime(ourFile, src);
    return 0;
}

}  // namespace

// The reason of the last failure said in this thread, for its errno.
struct Said {
    int err = 0;
    std::string why;
};
thread_local Said t_said;

int SayWhy(int err, const std::string& why)
{
    t_said = {err, why};
    return err;
}

}  // namespace runjournal

using namespace runjournal;

std::string RunJournalErrorText(int err)
{
    auto& said = runjournal::t_said;
    std::string why = err != 0 && said.err == err && !said.why.empty() ? said.why : std::strerror(err);
    said = {};
    return why;
}

void StartRunJournal()
{
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    TheJournal().state = JournalState::On;
    TheJournal().syncs.bOn = SyncsWanted();
    TheJournal().bCommitted = false;
    TheJournal().bInterrupted = false;
    TheJournal().leftNoted.clear();
    TheJournal().claims.Start();
}

void SetScratchDirTest(bool (*isLiveScratch)(const std::string& dirPath))
{
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    TheJournal().isLiveScratch = isLiveScratch;
}

bool RunJournalOn()
{
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    return TheJournal().state == JournalState::On;
}

int CreateRunTempFile(const std::string& fileName, std::string& tmpPath, bool* syncedAtCommit)
{
    if (syncedAtCommit != nullptr) *syncedAtCommit = false;
    Journal& j = TheJournal();
    std::unique_lock<std::mutex> lock = LockForChange();
    if (const int err = StepRefused(); err != 0) {
        errno = err;
        return -1;
    }
    std::string dirName, base;
    SplitName(fileName, dirName, base);
    JournalDir* d = nullptr;
    if (j.state == JournalState::On) {
        int err = 0;
        if ((d = DirFor(fileName, base, err)) == nullptr) {
            errno = err;
            return -1;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + base.substr(0, kMaxBase) + ".tmp" + RandomSuffix();
        const std::string path = InDir(dirName, name);
        if (d != nullptr) {
            if (const int err = AppendLine(*d, Line({jf::kTemp, IdText({}), Encode(name)}), false); err != 0) {
                errno = err;
                return -1;
            }
        }
        const int fd = d != nullptr ? openat(d->fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                                    : open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        struct stat st{};
        if (d != nullptr && fstat(fd, &st) == 0)
            AppendLine(*d, Line({jf::kTemp, IdText({st.st_dev, st.st_ino, 0}), Encode(name)}), false);
        j.temps.insert(path);
        tmpPath = path;
        if (syncedAtCommit != nullptr) *syncedAtCommit = d != nullptr && Syncs(*d);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

void DropRunTempFile(std::string& tmpPath)
{
    if (tmpPath.empty()) return;
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    if (TheJournal().temps.erase(tmpPath) > 0) RemoveClosed(AT_FDCWD, tmpPath);
    tmpPath.clear();
}

void RemoveLiveTempFiles()
{
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    TheJournal().bStopping = true;
    RemoveTemps();
}

void ResumeWrites()
{
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    TheJournal().bStopping = false;
}

int PublishFile(const std::string& from, const std::string& to)
{
    Journal& j = TheJournal();
    std::unique_lock<std::mutex> lock = LockForChange();
    int err = StepRefused();
    if (err != 0) return err;
    if (j.state == JournalState::Off) {
        if (std::rename(from.c_str(), to.c_str()) != 0) return errno;
        j.temps.erase(from);
        return 0;
    }
    std::string base;
    JournalDir* d = DirFor(to, base, err);
    if (d == nullptr) return err;
    struct stat src{};
    if (lstat(from.c_str(), &src) != 0) return errno;
    const std::string idText = IdText(IdOf(src)) + " " + Encode(base);
    const auto known = d->index.find(base);
    if (known != d->index.end()) {
        if ((err = AppendLine(*d, Line({jf::kPublished, idText, jf::kAgain}), false)) != 0) return err;
        if ((err = RenameWhileHeld(*d, from, base, src)) != 0) return err;
        d->published[known->second].ids.push_back(IdOf(src));
        j.temps.erase(from);
        return 0;
    }
    if ((err = j.claims.Claim(ClaimsRun(lock), d, base)) != 0) return err;
    struct stat st{};
    std::string backup;
    FileId keptId;
    if (fstatat(d->fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
        err = KeepEntry(*d, base,
                        [&](const std::string& kept) {
                            return Line({jf::kPublished, idText, Encode(kept), KeptIdText(st)});
                        },
                        backup);
        if (err != 0) return err;
        keptId = {st.st_dev, st.st_ino, 0};
    } else if ((err = AppendLine(*d, Line({jf::kPublished, idText, jf::kNone}), false)) != 0) {
        return err;
    }
    if ((err = RenameWhileHeld(*d, from, base, src)) != 0) {
        if (!backup.empty()) {
            if (Exists(d->fd, base)) {
                if (KeptCopyMayGo(LookupsIn(d->fd), base, backup, keptId)) unlinkat(d->fd, backup.c_str(), 0);
            } else if (j.claims.Holds(*d, base)) {
                renameat(d->fd, backup.c_str(), d->fd, base.c_str());
            }
        }
        return err;
    }
    d->index.emplace(base, d->published.size());
    d->published.push_back({base, backup, {IdOf(src)}, keptId});
    j.temps.erase(from);
    return 0;
}

std::string ClaimNameRefusal(int dirFd, const std::string& base)
{
    if (dirFd < 0 || base.empty() || !RunJournalOn()) return std::string();
    const std::string name = ClaimName(base);
    ClaimRecord claim;
    std::string why;
    if (ReadClaimAt(dirFd, name, claim, why) != ClaimSeen::NotThisUsers) return std::string();
    char real[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(dirFd)).c_str(), real, sizeof real - 1);
    const std::string dir = n > 0 ? std::string(real, static_cast<std::size_t>(n)) : std::string(".");
    return ClaimNameRefusalText(InDir(dir, name), InDir(dir, base), why);
}

int RemoveFileInRun(const std::string& path, bool& bRemoved)
{
    Journal& j = TheJournal();
    bRemoved = false;
    std::unique_lock<std::mutex> lock = LockForChange();
    if (const int err = StepRefused(); err != 0) return err;
    if (j.state == JournalState::Off) {
        if (unlink(path.c_str()) == 0) {
            bRemoved = true;
            return 0;
        }
        return errno == ENOENT ? 0 : errno;
    }
    std::string base;
    int err = 0;
    JournalDir* d = DirFor(path, base, err);
    if (d == nullptr) return err;
    struct stat st{};
    const auto known = d->index.find(base);
    if (known != d->index.end()) {
        if (fstatat(d->fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
        if (S_ISDIR(st.st_mode)) return EISDIR;
        // Published in this run: its first kept copy stays the one to put back.
        if ((err = AppendLine(*d, Line({jf::kRemoved, Encode(base), jf::kAgain}), false)) != 0) return err;
        if ((err = j.claims.ProveHeld(*d, base)) != 0) return err;
        if (unlinkat(d->fd, base.c_str(), 0) != 0) return errno;
        bRemoved = true;
        return 0;
    }
    // The name is claimed before anything is decided of it: a name another
    // live run has emptied for the while (its file kept aside, put back
    // should that run fail) is waited for, never found free.
    if ((err = j.claims.Claim(ClaimsRun(lock), d, base)) != 0) return err;
    if (fstatat(d->fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    std::string backup;
    err = KeepEntry(*d, base,
                    [&](const std::string& kept) {
                        return Line({jf::kRemoved, Encode(base), Encode(kept), KeptIdText(st)});
                    },
                    backup);
    if (err != 0) return err;
    err = j.claims.ProveHeld(*d, base);
    if (err == 0 && unlinkat(d->fd, base.c_str(), 0) != 0 && errno != ENOENT) err = errno;
    const bool bMovedAside = !Exists(d->fd, base);
    if (err != 0 && !bMovedAside) {
        // The name still holds it: its second name goes.
        unlinkat(d->fd, backup.c_str(), 0);
        return err;
    }
    // Gone from its name (or moved aside without hard links, left to the
    // rollback to put back where the run may).
    d->index.emplace(base, d->published.size());
    d->published.push_back({base, backup, {}, {st.st_dev, st.st_ino, 0}});
    bRemoved = err == 0;
    return err;
}


int UndoEndedRuns(const std::string& dirPath)
{
    const UniqueFd fd(open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return 0;
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    return UndoEndedRunsAt(fd.get(), dirPath, "");
}

int KeepRunOutputs()
{
    std::string where;
    int err = 0;
    {
        Journal& j = TheJournal();
        std::lock_guard<std::mutex> lock(j.mutex);
        RemoveTemps();
        err = CommitDirs(
            j.dirs, j.bInterrupted, j.bCommitted, [&j](std::string& at) { return j.claims.CheckAllHeld(j.dirs, at); },
            where);
        if (err == 0) CloseDirs();
    }
    if (err != 0 && err != ECANCELED)
        std::cerr << ("error: cannot commit the outputs in " + where + ": " + RunJournalErrorText(err) + "\n");
    return err;
}

std::string RunJournalClaimLoss()
{
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    std::string where;
    const int err = j.state == JournalState::On ? j.claims.Failure(j.dirs, where) : 0;
    return err == 0 ? std::string() : "cannot commit the outputs in " + where + ": " + RunJournalErrorText(err);
}

bool RunJournalLostAClaim()
{
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    return TheJournal().claims.LostAny();
}

bool RunJournalCommitted() { return TheJournal().bCommitted; }

void NoteRunInterrupted() { TheJournal().bInterrupted = true; }

void RollBackRunOutputs()
{
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    RemoveTemps();
    if (j.state == JournalState::On) j.state = JournalState::RolledBack;
    // A name whose claim this run has lost is another run's: left as it is.
    RollBackDirs(j.dirs, IsOwnJournal,
                 [&j](const JournalDir& d, const std::string& name) { return j.claims.Holds(d, name); });
    CloseDirs();
}

int EndRunJournal(int status)
{
    if (status == 0) {
        const int err = KeepRunOutputs();
        if (err == ECANCELED && TheJournal().bInterrupted) WaitForInterruptExit();
        if (err != 0) {
            RollBackRunOutputs();
            return 1;
        }
        std::lock_guard<std::mutex> lock(TheJournal().mutex);
        TheJournal().state = JournalState::Off;
    } else {
        RollBackRunOutputs();
    }
    return status;
}

std::uint64_t RunJournalSyncs()
{
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    return TheJournal().syncs.count;
}
