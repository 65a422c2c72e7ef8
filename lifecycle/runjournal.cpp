// The run journal (lifecycle/runjournal.h): the state of this process's run,
// the journal file of each directory it writes into, its temporary files,
// the publications and removals of names, and the end of the run (its commit
// and rollback). The claims of the run (runjournal_claims.h) and recovery
// (runjournal_recovery.h) are parts of it that know nothing of the rest: the
// journal gives them what they need when it asks them.
#include "lifecycle/runjournal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "lifecycle/fskind.h"
#include "lifecycle/interrupt.h"
#include "lifecycle/runjournal_claimplan.h"
#include "lifecycle/runjournal_claims.h"
#include "lifecycle/runjournal_recovery.h"
#include "lifecycle/testcontrol.h"
#include "lifecycle/wholefile.h"

namespace runjournal {

std::string RunPartOf(const JournalDir& d) { return d.journalName.substr(std::strlen(jf::kPrefix)); }

bool Syncs(const JournalDir& d) { return d.durable && d.syncs != nullptr && d.syncs->bOn; }

int SyncIn(const JournalDir& d, int fd, SyncKind kind)
{
    if (!Syncs(d)) return 0;
    ++d.syncs->count;
    switch (kind) {
    case SyncKind::Data:
        return fdatasync(fd);
    case SyncKind::FileSystem:
        return syncfs(fd);
    case SyncKind::File:
        break;
    }
    return fsync(fd);
}

int AppendLine(JournalDir& d, const std::string& line, bool bSync)
{
    if (!WriteAllTo(d.journalFd, line)) return errno != 0 ? errno : EIO;
    if (bSync && SyncIn(d, d.journalFd, SyncKind::Data) != 0) return errno;
    return 0;
}

int MakeJournalDurable(JournalDir& d)
{
    if (d.bJournalDurable) return 0;
    if (SyncIn(d, d.journalFd, SyncKind::File) != 0 || SyncIn(d, d.fd, SyncKind::File) != 0) return errno;
    d.bJournalDurable = true;
    return 0;
}

JournalDir* CommitDir(const JournalDirs& dirs)
{
    for (const auto& d : dirs)
        if (d->durable) return d.get();
    return nullptr;
}


namespace {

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
    // The line that ends a run its claims failed has been taken (once a run).
    bool bClaimLineTaken = false;
};

Journal& TheJournal()
{
    static Journal journal;
    return journal;
}

// Whether `name` is one of the journal files of this process's run (or one
// it is ending now). Called with the journal's mutex held.
bool IsOwnJournal(const std::string& name)
{
    for (const auto& d : TheJournal().dirs)
        if (d->journalName == name) return true;
    return false;
}

// A change over a file, as an exchange of `change.other` with the name
// `name` of d through the gate: proven right before it, and looked at right
// after it; a name not found held at that first look is given its file back
// at once, before the proof looks again a moment later, so that another
// run's file is off its name no longer than one look (a claim that held its
// name after all, as a take-over elsewhere exchanges names for a moment, is
// exchanged again). Returns 0 (the name holds the file, and the one it
// replaced, which `other` held then, is removed), ENOTSUP (names cannot be exchanged here: nothing changed),
// -1 (the name is not this run's now: nothing changed, or changed back), or
// errno, with `bStuck` when the give-back failed and `other` holds the file
// of the run that holds the name.
int ExchangeProven(const JournalDir& d, const std::string& name, const NameChange& change, bool& bStuck)
{
    RunClaims& claims = TheJournal().claims;
    NameChange back = change;
    back.step = NameChange::Step::GiveBack;
    bStuck = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool bRefused = false;
        if (const int err = claims.ChangeName(d, name, change, &bRefused); bRefused || err != 0) return bRefused ? -1 : err;
        if (claims.HeldAtOnce(d, name)) {
            unlinkat(change.otherFd, change.other.c_str(), 0);
            return 0;
        }
        if (const int err = claims.ChangeName(d, name, back); err != 0) {
            bStuck = true;
            return err;
        }
        if (!claims.Holds(d, name)) return -1;
    }
    return EBUSY;
}

// The run's gate for a change of a user's name in d as a step back (a
// put-back or removal of an undo), as recovery asks it: `from` (an entry of
// d) renamed over `name`, or `name` removed when `from` is empty; a put-back
// over a file is an exchange (ExchangeProven), as a publication is. Returns
// 0, the errno of the change, or -1 when the name's claims are not this
// run's. Called with the journal's mutex held.
int UndoChange(const JournalDir& d, const std::string& name, const std::string& from)
{
    using How = NameChange::How;
    struct stat there{};
    if (!from.empty() && fstatat(d.fd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(there.st_mode)) {
        bool bStuck = false;
        // What the name held, the file of the run undone, goes.
        const int err = ExchangeProven(d, name, {NameChange::Step::Back, How::Exchange, from, d.fd}, bStuck);
        if (err != ENOTSUP) return err;
    }
    bool bRefused = false;
    const int err = TheJournal().claims.ChangeName(
        d, name, {NameChange::Step::Back, from.empty() ? How::Remove : How::Rename, from, d.fd}, &bRefused);
    return bRefused ? -1 : err;
}

// What recovery in d is given by this run. Called with the journal's mutex
// held.
RecoveryContext ThisRunsRecovery(JournalDir& d)
{
    RecoveryContext ctx;
    ctx.isOwnJournal = IsOwnJournal;
    ctx.bSyncs = TheJournal().syncs.bOn;
    ctx.leftNoted = &TheJournal().leftNoted;
    // The claims' part drops an ended run's claims (a seam: recovery calls
    // nothing of the claims' part itself).
    ctx.dropClaimsOf = DropClaimsOfRun;
    ctx.changeName = [&d](const std::string& name, const std::string& from) { return UndoChange(d, name, from); };
    ctx.claimName = [&d](const std::string& name, const std::string& run) {
        return TheJournal().claims.ClaimOfEndedRun(d, name, run);
    };
    return ctx;
}

// Recovery in a directory of this run, with what this run gives it. Called
// with the journal's mutex held.
int UndoEndedRunsAt(JournalDir& d) { return UndoEndedRunsAt(d.fd, d.path, RunPartOf(d), ThisRunsRecovery(d)); }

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
        // Closed first where FUSE would keep the journal hidden while open
        // (elsewhere its lock is held until it has gone, as earlier builds
        // judge a run by it).
        if (fskind::KeepsRemovedOpenFiles(d.fd)) {
            d.journalOwner.reset();
            if (d.journalFd >= 0) RemoveClosed(d.fd, d.journalName);
            // What FUSE kept hidden of the run's claims and journal there,
            // removed while another run had them open.
            RemoveHiddenFilesOfRun(d.fd, ThisRunIdentity());
        } else if (d.journalFd >= 0) {
            unlinkat(d.fd, d.journalName.c_str(), 0);
        }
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
    UndoEndedRunsAt(*made);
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
        if (linkat(d.fd, base.c_str(), d.fd, candidate.c_str(), 0) == 0) {
            backup = candidate;
            return 0;
        }
        if (errno == EEXIST) continue;
        const int err = TheJournal().claims.ChangeName(
            d, base, {NameChange::Step::Forward, NameChange::How::MoveAside, candidate});
        if (err == 0) backup = candidate;
        if (err != EEXIST) return err;
    }
    return EEXIST;
}

// What the claims are given of the run while they claim a name: its
// directories, the undoing of ended runs, and a pause without the lock.
RunClaims::Run ClaimsRun(std::unique_lock<std::mutex>& lock)
{
    return RunClaims::Run{
        TheJournal().dirs,
        [](JournalDir& d) { UndoEndedRunsAt(d); },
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
// name's claims, through the gate. A name that holds a file is exchanged
// with it (ExchangeProven; `from` then holds what the name held, recorded
// first, so that a run killed meanwhile leaves no hidden file). Where names
// cannot be exchanged the rename replaces, and a file of this run under a
// name found lost after it is removed again. Returns 0 or errno (EPERM: the
// claim was lost, said).
int RenameWhileHeld(JournalDir& d, const std::string& from, const std::string& base, const struct stat& src)
{
    const FileId ours = IdOf(src);
    RunClaims& claims = TheJournal().claims;
    UniqueFd ourFile = OpenToKeepTime(d, from, src);
    struct stat there{};
    if (!S_ISDIR(src.st_mode) && fstatat(d.fd, base.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(there.st_mode)) {
        std::string fromDir, fromName;
        SplitName(from, fromDir, fromName);
        if (const int err = AppendLine(d, Line({jf::kTemp, IdText({there.st_dev, there.st_ino, 0}), Encode(fromName)}),
                                       false);
            err != 0)
            return err;
        bool bStuck = false;
        const int err =
            ExchangeProven(d, base, {NameChange::Step::Forward, NameChange::How::Exchange, from}, bStuck);
        if (err == 0) {
            KeepRecordedTime(ourFile, src);
            return 0;
        }
        // Not given back, `from` holds the other run's file: it is no
        // temporary file of this run any more, and never removed as one.
        if (bStuck) {
            TheJournal().temps.erase(from);
            return err;
        }
        if (err < 0) return claims.ProveHeld(d, base);
        if (err != ENOTSUP && err != ENOENT) return err;
    }
    if (const int err = claims.ChangeName(d, base, {NameChange::Step::Forward, NameChange::How::Rename, from}); err != 0)
        return err;
    if (!claims.Holds(d, base)) {
        FileId now;
        // Closed first: FUSE keeps a file removed while open under a hidden name.
        ourFile.reset();
        if (LookUp(d.fd, base, now) && now.SameFile(ours))
            claims.ChangeName(d, base, {NameChange::Step::GiveBack, NameChange::How::Remove, ""});
        return claims.ProveHeld(d, base);
    }
    KeepRecordedTime(ourFile, src);
    return 0;
}

// The sync section of the commit: every output of the run on the disk, one
// pass a file system (syncfs of a directory on it). A failure is a result:
// returns 0, or the errno of the first sync that failed, with `where` its
// directory.
int SyncOutputs(const JournalDirs& dirs, std::string& where)
{
    std::set<dev_t> synced;
    for (const auto& d : dirs) {
        if (d->published.empty() || !d->durable || synced.count(d->id.dev) > 0) continue;
        if (SyncIn(*d, d->fd, SyncKind::FileSystem) != 0) {
            where = d->path;
            return errno;
        }
        synced.insert(d->id.dev);
    }
    return 0;
}

// The commit of the run: the outputs durable, then the committed record in
// the commit point's journal (synced where the run kept copies), `bCommitted`
// set, and only then are the kept copies dropped; the caller then closes
// the directories (their journals go, the commit point's last). Returns 0 or
// errno with `where` the directory; before the committed record nothing has
// changed (a record that cannot be synced is taken back). ECANCELED: a
// signal came first; the errno of `checkClaims` when a claim of the run is
// no longer its own.
int CommitDirs(JournalDirs& dirs, const std::atomic<bool>& bInterrupted, std::atomic<bool>& bCommitted,
               const std::function<int(std::string&)>& checkClaims, std::string& where)
{
    if (const int err = SyncOutputs(dirs, where); err != 0) return err;
    if (bInterrupted) return ECANCELED;
    if (const int err = checkClaims(where); err != 0) return err;
    const bool bKept = std::any_of(dirs.begin(), dirs.end(), [](const auto& d) {
        return std::any_of(d->published.begin(), d->published.end(), [](const Published& p) { return !p.backup.empty(); });
    });
    if (JournalDir* main = CommitDir(dirs); main != nullptr && main->journalFd >= 0) {
        const off_t size = lseek(main->journalFd, 0, SEEK_END);
        if (const int err = AppendLine(*main, Line({jf::kCommitted}), bKept); err != 0) {
            if (size >= 0 && ftruncate(main->journalFd, size) == 0) lseek(main->journalFd, size, SEEK_SET);
            where = main->path;
            return err;
        }
    }
    bCommitted = true;
    // A scratch directory's journal is its own commit point.
    for (auto& d : dirs)
        if (!d->durable && d->journalFd >= 0) AppendLine(*d, Line({jf::kCommitted}), false);
    for (auto& d : dirs)
        for (const Published& p : d->published)
            if (!p.backup.empty()) unlinkat(d->fd, p.backup.c_str(), 0);
    return 0;
}

// The run's own rollback where inode numbers prove nothing: a name whose
// claim the run still holds holds what it last published there (no other
// run may write it meanwhile), whatever time the file system shows for it
// now (FAT keeps a time of its own once the file is written out).
class HeldNamesHoldOurs final : public ForwardingLookups {
public:
    HeldNamesHoldOurs(const DirLookups& dir, const std::vector<Published>& published,
                      std::function<bool(const std::string&)> held)
        : ForwardingLookups(dir), published_(published), held_(std::move(held))
    {
    }
    std::optional<FileId> Entry(const std::string& name) const override
    {
        std::optional<FileId> now = dir_.Entry(name);
        if (!now || dir_.InodesProveIdentity()) return now;
        for (const Published& p : published_)
            if (p.name == name && !p.ids.empty() && held_(name)) return p.ids.back();
        return now;
    }

private:
    const std::vector<Published>& published_;
    std::function<bool(const std::string&)> held_;
};

// Puts back every file the run replaced or removed and removes every file
// it published, in the reverse order of its first write into each
// directory, newest first, each through the gate; says what it cannot, and
// every file it removed that is back. A name whose claims the run does not
// hold is another run's (or lost) and is left, its kept copy with a note.
void RollBackDirs(const JournalDirs& dirs)
{
    RunClaims& claims = TheJournal().claims;
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
        const JournalDir& d = **it;
        const JournalDirLookups seen(d.fd, IsOwnJournal);
        const HeldNamesHoldOurs lookups(seen, d.published, [&](const std::string& name) { return claims.Holds(d, name); });
        PerformUndo(d.fd, d.path, PlanUndo(d.published, "its name holds another file since this run wrote it", lookups),
                    [&d](const std::string& name, const std::string& from) { return UndoChange(d, name, from); });
        // A file the run removed (and said so) is back: said too.
        for (const Published& p : d.published) {
            FileId now;
            if (p.ids.empty() && !p.backup.empty() && LookUp(d.fd, p.name, now) &&
                Recognise(p.kept, now, lookups.InodesProveIdentity()) != Recognised::Other)
                std::cerr << ("note: the earlier " + InDir(d.path, p.name) +
                              " that this run removed is put back, as the run did not complete\n");
        }
    }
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
    TheJournal().bClaimLineTaken = false;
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
            } else {
                j.claims.ChangeName(*d, base, {NameChange::Step::Back, NameChange::How::Rename, backup, d->fd});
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
        if ((err = j.claims.ChangeName(*d, base, {NameChange::Step::Forward, NameChange::How::Remove, ""})) != 0)
            return err;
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
    err = j.claims.ChangeName(*d, base, {NameChange::Step::Forward, NameChange::How::Remove, ""});
    if (err == ENOENT) err = 0;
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
    // A claim that failed the run is said by EndRunJournal, once.
    if (err != 0 && err != ECANCELED && !(err == EPERM && TheJournal().claims.LostAny()))
        std::cerr << ("error: cannot commit the outputs in " + where + ": " + RunJournalErrorText(err) + "\n");
    return err;
}

std::string TakeClaimFailureLine(bool& bTakenBefore)
{
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    bTakenBefore = j.bClaimLineTaken;
    std::string where;
    if (j.bClaimLineTaken || j.claims.Failure(j.dirs, where) == 0) return std::string();
    j.bClaimLineTaken = true;
    const std::string text = RunJournalErrorText(EPERM);
    return "error: " + (j.claims.LostAny() ? "cannot commit the outputs in " + where + ": " + text : text) + "\n";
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
    // A claim the renewal found lost is named while the run's directories
    // are still known: the line that ends the run names it.
    std::string where;
    j.claims.Failure(j.dirs, where);
    RemoveTemps();
    if (j.state == JournalState::On) j.state = JournalState::RolledBack;
    RollBackDirs(j.dirs);
    CloseDirs();
}

int EndRunJournal(int status)
{
    if (status == 0) {
        const int err = KeepRunOutputs();
        if (err == ECANCELED && TheJournal().bInterrupted) WaitForInterruptExit();
        if (err != 0) {
            bool bTakenBefore = false;
            const std::string line = err == EPERM ? TakeClaimFailureLine(bTakenBefore) : std::string();
            RollBackRunOutputs();
            std::cerr << line;
            // Said by the signal path, which ends the process.
            if (bTakenBefore) WaitForInterruptExit();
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
