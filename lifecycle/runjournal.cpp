// The run journal's live writes: the state of this process's run, the
// journal file of each directory it writes into, its temporary files, and
// the publications and removals of names (lifecycle/runjournal.h).
#include "lifecycle/runjournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "lifecycle/interrupt.h"
#include "lifecycle/runjournal_internal.h"

namespace runjournal {

Journal& TheJournal()
{
    static Journal journal;
    return journal;
}

std::string RunPartOf(const JournalDir& d) { return d.journalName.substr(std::strlen(jf::kPrefix)); }

bool IsOwnJournal(const std::string& name)
{
    for (const auto& d : TheJournal().dirs)
        if (d->journalName == name) return true;
    return false;
}

int SyncIn(const JournalDir& d, int fd, SyncKind kind)
{
    Journal& j = TheJournal();
    if (!d.durable || !j.bSyncs) return 0;
    ++j.syncs;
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

int MakeWholeFile(JournalDir* d, int dirFd, const std::string& name, const std::string& text, bool bKeep)
{
    auto done = [&](int fd, int err) {
        if (err == 0 && bKeep) return fd;
        close(fd);
        errno = err;
        return err == 0 ? 0 : -1;
    };
    int fd = openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (!WriteAllTo(fd, text)) return done(fd, errno != 0 ? errno : EIO);
        if (linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) ==
            0)
            return done(fd, 0);
        if (errno == EEXIST) return done(fd, EEXIST);
        close(fd);  // no /proc: made under a temporary name instead
    }
    if (d == nullptr) {
        // Only this run's journals go without a temporary name: one cut
        // short is no journal, and is left.
        fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        if (WriteAllTo(fd, text)) return done(fd, 0);
        const int err = errno != 0 ? errno : EIO;
        unlinkat(dirFd, name.c_str(), 0);
        return done(fd, err);
    }
    const std::string tmp = name.substr(0, kMaxBase + 20) + ".tmp" + RandomSuffix();
    if (const int err = AppendLine(*d, Line({jf::kTemp, IdText({}), Encode(tmp)}), false); err != 0) {
        errno = err;
        return -1;
    }
    fd = openat(dirFd, tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    int err = WriteAllTo(fd, text) ? 0 : (errno != 0 ? errno : EIO);
    if (err == 0 && linkat(dirFd, tmp.c_str(), dirFd, name.c_str(), 0) != 0) {
        err = errno;
        // A link over NFS may be made though its answer was lost: the file
        // then has both names.
        struct stat st{};
        if (err != EEXIST && fstat(fd, &st) == 0 && st.st_nlink == 2) err = 0;
    }
    unlinkat(dirFd, tmp.c_str(), 0);
    if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK) {
        // A file system without hard links: made under its name at once (a
        // reader may find it before it is whole, and looks again).
        close(fd);
        fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        err = WriteAllTo(fd, text) ? 0 : (errno != 0 ? errno : EIO);
        if (err != 0) unlinkat(dirFd, name.c_str(), 0);
    }
    return done(fd, err);
}

// The directory holding the run's commit point: the first one it writes
// into outside its scratch directories (null before there is one). Called
// with the journal's mutex held.
JournalDir* CommitDir()
{
    for (auto& d : TheJournal().dirs)
        if (d->durable) return d.get();
    return nullptr;
}

namespace {

// Whether the journal syncs at all: TARVELIX_TEST_FSYNC=0 turns every sync
// off, for test suites only.
bool SyncsWanted()
{
    const char* v = std::getenv("TARVELIX_TEST_FSYNC");
    return v == nullptr || std::strcmp(v, "0") != 0;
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

// A publication, creation or removal is refused after a rollback.
bool Refused() { return TheJournal().state == JournalState::RolledBack; }

// Creates the journal file of this run in the directory, whole, before any
// change is made there; it reaches the disk when a change first needs it to
// (MakeJournalDurable). It holds the file's flock for as long as it runs, as
// earlier builds judge a run by it. Another journal of the run names the
// commit point's journal, which names it first. Returns 0 or errno.
int OpenJournalFile(JournalDir& d)
{
    const RunIdentity me = ThisRunIdentity();
    JournalDir* main = d.durable ? CommitDir() : nullptr;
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
        const int fd = MakeWholeFile(nullptr, d.fd, name, header, true);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return errno;
        flock(fd, LOCK_EX | LOCK_NB);
        lseek(fd, 0, SEEK_END);
        struct stat st{};
        if (fstat(fd, &st) == 0) d.journalId = IdOf(st);
        d.journalFd = fd;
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
    const int fd = open(dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0) {
        err = errno;
        if (fd >= 0) close(fd);
        return nullptr;
    }
    for (auto& d : TheJournal().dirs) {
        if (d->id.dev == st.st_dev && d->id.ino == st.st_ino) {
            close(fd);
            return d.get();
        }
    }
    auto d = std::make_unique<JournalDir>();
    d->id = IdOf(st);
    d->fd = fd;
    char real[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), real, sizeof real - 1);
    d->path = n > 0 ? std::string(real, static_cast<std::size_t>(n)) : dirName;
    d->durable = TheJournal().isLiveScratch == nullptr || !TheJournal().isLiveScratch(d->path);
    if ((err = OpenJournalFile(*d)) != 0) {
        close(fd);
        return nullptr;
    }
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

}  // namespace

}  // namespace runjournal

using namespace runjournal;

void StartRunJournal()
{
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    TheJournal().state = JournalState::On;
    TheJournal().bSyncs = SyncsWanted();
    TheJournal().bCommitted = false;
    TheJournal().bInterrupted = false;
    TheJournal().leftNoted.clear();
    TheJournal().refusal.clear();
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

int CreateRunTempFile(const std::string& fileName, std::string& tmpPath)
{
    Journal& j = TheJournal();
    std::unique_lock<std::mutex> lock = LockForChange();
    if (Refused()) {
        errno = ECANCELED;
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
        return fd;
    }
    errno = EEXIST;
    return -1;
}

void DropRunTempFile(std::string& tmpPath)
{
    if (tmpPath.empty()) return;
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    if (TheJournal().temps.erase(tmpPath) > 0) unlink(tmpPath.c_str());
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
    if (Refused()) return ECANCELED;
    int err = 0;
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
        if (renameat(AT_FDCWD, from.c_str(), d->fd, base.c_str()) != 0) return errno;
        d->published[known->second].ids.push_back(IdOf(src));
        j.temps.erase(from);
        return 0;
    }
    if ((err = ClaimForRun(lock, d, base)) != 0) return err;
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
    if (renameat(AT_FDCWD, from.c_str(), d->fd, base.c_str()) != 0) {
        err = errno;
        if (!backup.empty()) {
            if (Exists(d->fd, base)) {
                if (KeptCopyMayGo(d->fd, base, backup, keptId)) unlinkat(d->fd, backup.c_str(), 0);
            } else {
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

int RemoveFileInRun(const std::string& path, bool& bRemoved)
{
    Journal& j = TheJournal();
    bRemoved = false;
    std::unique_lock<std::mutex> lock = LockForChange();
    if (Refused()) return ECANCELED;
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
    if (fstatat(d->fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    const auto known = d->index.find(base);
    if (known != d->index.end()) {
        // Published in this run: its first kept copy stays the one to put back.
        if ((err = AppendLine(*d, Line({jf::kRemoved, Encode(base), jf::kAgain}), false)) != 0) return err;
        if (unlinkat(d->fd, base.c_str(), 0) != 0) return errno;
        bRemoved = true;
        return 0;
    }
    if ((err = ClaimForRun(lock, d, base)) != 0) return err;
    if (fstatat(d->fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    std::string backup;
    err = KeepEntry(*d, base,
                    [&](const std::string& kept) {
                        return Line({jf::kRemoved, Encode(base), Encode(kept), KeptIdText(st)});
                    },
                    backup);
    if (err != 0) return err;
    if (unlinkat(d->fd, base.c_str(), 0) != 0 && errno != ENOENT) {
        err = errno;
        unlinkat(d->fd, backup.c_str(), 0);
        return err;
    }
    d->index.emplace(base, d->published.size());
    d->published.push_back({base, backup, {}, {st.st_dev, st.st_ino, 0}});
    bRemoved = true;
    return 0;
}

