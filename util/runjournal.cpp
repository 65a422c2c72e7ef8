#include "util/runjournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "util/interrupt.h"
#include "util/runidentity.h"
#include "util/scratch.h"

namespace {

constexpr char kJournalPrefix[] = ".tarvelix-run.";
constexpr char kJournalHeader[] = "tarvelix-run 1";
// A journal file larger than this is not one of ours.
constexpr off_t kMaxJournalSize = off_t{64} << 20;
// Hidden names keep at most this much of the base name.
constexpr std::size_t kMaxBase = 200;

// A file as the journal knows it: device and inode, and the modification
// time it was published with, since a file system gives the inode of a file
// removed to the next one it makes. A temporary file, still being written,
// is known by device and inode alone (mtime 0); one recorded before it was
// made by its name alone (all 0).
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    long long mtime = 0;  // ns
    bool operator==(const FileId&) const = default;
    bool SameFile(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

FileId IdOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

std::string IdText(const FileId& id)
{
    return std::to_string(id.dev) + " " + std::to_string(id.ino) + " " + std::to_string(id.mtime);
}

// One name the run has published (or removed) in a directory: every file it
// put there under that name, and the kept copy of the file it replaced (""
// when there was none).
struct Published {
    std::string name;
    std::string backup;
    std::vector<FileId> ids;
};

// A directory the run writes into: its descriptor (the real directory,
// whatever the name it was reached by), the path it was first named by (for
// messages), its journal file with the tag of its kept copies, and what the
// run published there, oldest first.
struct JournalDir {
    FileId id;
    int fd = -1;
    std::string path;
    int journalFd = -1;
    std::string journalName;
    std::string tag;
    // The journal file and its entry have reached the disk.
    bool bJournalDurable = false;
    // False for a live scratch directory: its owner removes it when its run
    // ends and sweeps it when the run was killed, so nothing published there
    // has to reach the disk.
    bool durable = true;
    std::vector<Published> published;
    std::map<std::string, std::size_t> index;  // name -> position in published
};

enum class JournalState { Off, On, RolledBack };

struct Journal {
    std::mutex mutex;
    JournalState state = JournalState::Off;
    bool bSyncs = true;
    // The process is being stopped by a signal: nothing completes any more.
    bool bStopping = false;
    std::vector<std::unique_ptr<JournalDir>> dirs;
    // The live temporary files, by path.
    std::set<std::string> temps;
    std::uint64_t syncs = 0;
};

Journal& TheJournal()
{
    static Journal journal;
    return journal;
}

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

std::string RandomSuffix()
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
    std::string s;
    for (int i = 0; i < 6; ++i) s += kChars[pick(random)];
    return s;
}

// Names are written with every blank, control byte and '%' as %XX, so that
// a line splits at blanks.
std::string Encode(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) {
        if (c <= 0x20 || c == 0x7f || c == '%') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Decode(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void SplitName(const std::string& path, std::string& dir, std::string& base)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        base = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        base = path.substr(slash + 1);
    }
}

std::string InDir(const std::string& dir, const std::string& name)
{
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// The hidden name of the kept copy of `base` that carries a tag.
std::string KeptName(const std::string& base, const std::string& tag)
{
    return "." + base.substr(0, kMaxBase) + ".old" + tag;
}

bool WriteAllTo(int fd, const std::string& text)
{
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

enum class SyncKind { File, Data, FileSystem };

// A sync of a file of the directory, of the directory itself, or of its
// file system, where the directory is durable and syncs are on; counted.
// Returns 0 or -1 (errno).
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

bool LookUp(int dirFd, const std::string& name, FileId& id)
{
    struct stat st{};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    id = IdOf(st);
    return true;
}

bool Exists(int dirFd, const std::string& name)
{
    FileId id;
    return LookUp(dirFd, name, id);
}

// What undoing a run did, for its note.
struct UndoCounts {
    int putBack = 0;
    int removed = 0;
};

// Undoes the publications of one run in a directory, newest first. A name
// that holds one of the files the run published is put back from its kept
// copy, or removed when there was none; so is a name the run removed that
// is still free. A name that holds another file now is left as it is; its
// kept copy goes only when that file is the kept one itself (a second name
// of it) or one in `later` (published by another run), and otherwise stays
// under the name a note gives, with `why`. Every failure is said on
// standard error with the file and its kept copy.
void UndoPublished(int dirFd, const std::string& dirPath, const std::vector<Published>& published,
                   const std::vector<FileId>& later, const std::string& why, UndoCounts& counts)
{
    for (auto it = published.rbegin(); it != published.rend(); ++it) {
        const Published& p = *it;
        FileId now, kept;
        const bool bThere = !p.name.empty() && LookUp(dirFd, p.name, now);
        const bool bOurs = bThere && std::find(p.ids.begin(), p.ids.end(), now) != p.ids.end();
        const bool bKept = !p.backup.empty() && LookUp(dirFd, p.backup, kept);
        if (!p.name.empty() && (bOurs || (!bThere && bKept))) {
            if (bKept) {
                if (renameat(dirFd, p.backup.c_str(), dirFd, p.name.c_str()) == 0) {
                    ++counts.putBack;
                } else {
                    std::cerr << ("error: cannot put back " + InDir(dirPath, p.name) + ": " + std::strerror(errno) +
                                  "; the earlier file is kept as " + InDir(dirPath, p.backup) + "\n");
                }
            } else if (unlinkat(dirFd, p.name.c_str(), 0) == 0) {
                ++counts.removed;
            } else {
                std::cerr << ("error: cannot remove " + InDir(dirPath, p.name) + ": " + std::strerror(errno) + "\n");
            }
        } else if (bKept) {
            const bool bProven = bThere && (now.SameFile(kept) || std::find(later.begin(), later.end(), now) != later.end());
            if (bProven) {
                unlinkat(dirFd, p.backup.c_str(), 0);
            } else {
                std::cerr << ("note: the earlier " + (p.name.empty() ? std::string("file") : InDir(dirPath, p.name)) +
                              " is kept as " + InDir(dirPath, p.backup) + ": " + why + "\n");
            }
        }
    }
}

// A name of an entry of the directory itself: the journal names nothing
// elsewhere.
bool IsEntryName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The journal file of a run, as read back.
struct JournalRecord {
    RunIdentity owner;
    std::string tag;  // empty in an earlier build's journal
    bool bCommitted = false;
    std::vector<Published> published;
    // Temporary files by name, with the identities recorded for them (none
    // known when it was recorded only before it was made).
    std::map<std::string, std::vector<FileId>> temps;
};

bool ParseJournal(const std::string& text, JournalRecord& rec)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kJournalHeader) return false;
    if (!std::getline(in, line) || line.rfind("owner ", 0) != 0 || !ParseRunIdentity(line.substr(6), rec.owner))
        return false;
    std::map<std::string, std::size_t> index;
    auto entry = [&](const std::string& name, const std::string& backup) -> Published& {
        auto [it, bNew] = index.emplace(name, rec.published.size());
        if (bNew) rec.published.push_back({name, backup, {}});
        return rec.published[it->second];
    };
    auto backupOf = [](std::string word, bool& bOk) {
        bOk = true;
        if (word == "-" || word == "+") return std::string();
        word = Decode(word);
        bOk = IsEntryName(word);
        return word;
    };
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string kind;
        if (!(row >> kind)) continue;
        if (kind == "C") {
            rec.bCommitted = true;
            continue;
        }
        if (kind == "tag") {
            std::string tag;
            if (row >> tag && tag.size() == 6) rec.tag = tag;
            continue;
        }
        std::string name, backup;
        bool bOk = true;
        if (kind == "R") {
            // A name removed in the run: "R <name> <backup>" (complete lines only).
            if (!(row >> name >> backup)) continue;
            name = Decode(name);
            const std::string kept = backupOf(backup, bOk);
            if (IsEntryName(name) && bOk) entry(name, kept);
            continue;
        }
        unsigned long long dev = 0, ino = 0;
        long long mtime = 0;
        if (!(row >> dev >> ino >> mtime >> name)) continue;  // a line cut by the end of the run
        const FileId id{static_cast<dev_t>(dev), static_cast<ino_t>(ino), mtime};
        name = Decode(name);
        if (!IsEntryName(name)) continue;
        if (kind == "T") {
            auto& ids = rec.temps[name];
            if (id.dev != 0 || id.ino != 0) ids.push_back(id);
        } else if (kind == "P" && (row >> backup)) {
            const std::string kept = backupOf(backup, bOk);
            if (!bOk) continue;
            entry(name, kept).ids.push_back(id);
        }
    }
    return true;
}

// Reads a journal file open as fd (checked as one of this user's); false
// when it is not one.
bool ReadJournal(int fd, JournalRecord& rec)
{
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_size > kMaxJournalSize)
        return false;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t n = pread(fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return ParseJournal(text, rec);
}

// Calls `visit` with the name of every entry of the directory open as
// dirFd, in the order the directory lists them; nothing when it cannot be
// read.
void ForEachEntry(int dirFd, const std::function<void(const std::string&)>& visit)
{
    const int listFd = dup(dirFd);
    if (listFd < 0) return;
    DIR* d = fdopendir(listFd);
    if (d == nullptr) {
        close(listFd);
        return;
    }
    // The copy shares its position with the directory's descriptor.
    rewinddir(d);
    while (const dirent* e = readdir(d)) visit(e->d_name);
    closedir(d);
}

std::vector<std::string> JournalNamesIn(int dirFd)
{
    std::vector<std::string> names;
    ForEachEntry(dirFd, [&](const std::string& name) {
        if (name.rfind(kJournalPrefix, 0) == 0) names.push_back(name);
    });
    std::sort(names.begin(), names.end());
    return names;
}

// Every file the other journals of this user in the directory have
// published: a name that holds one of these holds a later run's file.
std::vector<FileId> PublishedByOthers(int dirFd, const std::string& exceptName)
{
    std::vector<FileId> ids;
    for (const std::string& name : JournalNamesIn(dirFd)) {
        if (name == exceptName) continue;
        const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        JournalRecord rec;
        if (ReadJournal(fd, rec))
            for (const Published& p : rec.published) ids.insert(ids.end(), p.ids.begin(), p.ids.end());
        close(fd);
    }
    return ids;
}

// The kept copies that carry the run's tag but that no line of its journal
// names (a power loss took the lines): as entries whose published files are
// unknown.
void AddTaggedCopies(int dirFd, JournalRecord& rec)
{
    if (rec.tag.empty()) return;
    std::set<std::string> named;
    for (const Published& p : rec.published) named.insert(p.backup);
    const std::string tail = ".old" + rec.tag;
    ForEachEntry(dirFd, [&](const std::string& entry) {
        if (entry.size() <= tail.size() + 1 || entry[0] != '.' || named.count(entry) > 0 ||
            entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
            return;
        std::string base = entry.substr(1, entry.size() - tail.size() - 1);
        // A name cut to its first characters cannot be told any more.
        if (base.size() >= kMaxBase) base.clear();
        rec.published.insert(rec.published.begin(), Published{base, entry, {}});
    });
}

// Undoes the run of one journal file in the directory when its run has
// ended; returns true when it did (and so the file is gone now).
bool UndoJournalFile(int dirFd, const std::string& dirPath, const std::string& journalName)
{
    const int fd = openat(dirFd, journalName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    JournalRecord rec;
    if (!ReadJournal(fd, rec)) {
        close(fd);
        return false;
    }
    // Ended: verdict.lock holds the run's lock until this function returns.
    const RunVerdict verdict = JudgeRun(rec.owner, fd);
    if (verdict.state != RunState::Ended) {
        if (verdict.state == RunState::Unknown)
            std::cerr << ("note: left the journal " + InDir(dirPath, journalName) + " of run " +
                          std::to_string(rec.owner.owner.pid) + " as it is: " + verdict.why + "\n");
        close(fd);
        return false;
    }
    // Read again under its lock: a run that ended a moment ago may have
    // finished its journal after the first reading (and removed it).
    struct stat st{};
    rec = JournalRecord();
    if (fstat(fd, &st) != 0 || st.st_nlink == 0 || !ReadJournal(fd, rec)) {
        close(fd);
        return false;
    }
    AddTaggedCopies(dirFd, rec);
    UndoCounts counts;
    int dropped = 0;
    if (rec.bCommitted) {
        // The run had made its outputs durable: only its kept copies go.
        for (const Published& p : rec.published)
            if (!p.backup.empty() && unlinkat(dirFd, p.backup.c_str(), 0) == 0) ++dropped;
    } else {
        UndoPublished(dirFd, dirPath, rec.published, PublishedByOthers(dirFd, journalName),
                      "its name holds another file since the run (pid " + std::to_string(rec.owner.owner.pid) +
                          ") ended",
                      counts);
    }
    for (const auto& [name, ids] : rec.temps) {
        struct stat st{};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        const FileId now = IdOf(st);
        // Named before it was made: a temporary name of the run's own.
        const bool bOurs = ids.empty() || std::any_of(ids.begin(), ids.end(), [&](const FileId& id) {
                               return id.SameFile(now);
                           });
        if (bOurs && unlinkat(dirFd, name.c_str(), 0) == 0) ++counts.removed;
    }
    unlinkat(dirFd, journalName.c_str(), 0);
    if (TheJournal().bSyncs) fsync(dirFd);
    close(fd);
    if (rec.bCommitted) {
        std::cerr << ("note: completed an ended run (pid " + std::to_string(rec.owner.owner.pid) + ") in " + dirPath +
                      ": its outputs stay, " + std::to_string(dropped) + " earlier file(s) dropped" +
                      (counts.removed > 0 ? ", " + std::to_string(counts.removed) + " removed" : std::string()) +
                      "\n");
    } else {
        std::cerr << ("note: undid an unfinished run (pid " + std::to_string(rec.owner.owner.pid) + ") in " +
                      dirPath + ": " + std::to_string(counts.putBack) + " file(s) put back, " +
                      std::to_string(counts.removed) + " removed\n");
    }
    return true;
}

int UndoEndedRunsAt(int dirFd, const std::string& dirPath)
{
    int undone = 0;
    for (const std::string& name : JournalNamesIn(dirFd))
        if (UndoJournalFile(dirFd, dirPath, name)) ++undone;
    return undone;
}

// Makes the journal file `name` in the directory, locked and holding its
// header: written unnamed first and then linked under its name where the
// file system allows (a run killed meanwhile leaves nothing), else created
// under its name. Returns the descriptor, or -1 with errno set (EEXIST: the
// name is taken).
int MakeJournalFile(const JournalDir& d, const std::string& name, const std::string& header)
{
    int fd = openat(d.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool bUnnamed = fd >= 0;
    if (!bUnnamed) fd = openat(d.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    flock(fd, LOCK_EX);
    int err = 0;
    if (!WriteAllTo(fd, header)) {
        err = errno != 0 ? errno : EIO;
    } else if (bUnnamed && linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), d.fd, name.c_str(),
                                  AT_SYMLINK_FOLLOW) != 0) {
        err = errno;
    }
    if (err == 0) return fd;
    close(fd);
    if (!bUnnamed) unlinkat(d.fd, name.c_str(), 0);
    errno = err;
    return -1;
}

// Creates the journal file of this run in the directory, locked, before any
// change is made there; it reaches the disk when a change first needs it to
// (MakeJournalDurable). Returns 0 or errno.
int OpenJournalFile(JournalDir& d)
{
    const RunIdentity me = ThisRunIdentity();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tag = RandomSuffix();
        const std::string name = kJournalPrefix + std::to_string(me.owner.pid) + "." + tag;
        const std::string header =
            std::string(kJournalHeader) + "\nowner " + RunIdentityText(me) + "\ntag " + tag + "\n";
        const int fd = MakeJournalFile(d, name, header);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return errno;
        d.journalFd = fd;
        d.journalName = name;
        d.tag = tag;
        return 0;
    }
    return EEXIST;
}

// The journal file and its directory entry on the disk: what a power loss
// needs to find the kept copies of the run. Returns 0 or errno.
int MakeJournalDurable(JournalDir& d)
{
    if (d.bJournalDurable) return 0;
    if (SyncIn(d, d.journalFd, SyncKind::File) != 0 || SyncIn(d, d.fd, SyncKind::File) != 0) return errno;
    d.bJournalDurable = true;
    return 0;
}

int AppendLine(JournalDir& d, const std::string& line, bool bSync)
{
    if (!WriteAllTo(d.journalFd, line)) return errno != 0 ? errno : EIO;
    if (bSync && SyncIn(d, d.journalFd, SyncKind::Data) != 0) return errno;
    return 0;
}

// The journal's record of the real directory of `path`, with the base name
// in it; opened (and rid of ended runs) on the first write of the run into
// it. Null with err set when the directory cannot be opened or journaled.
// Called with the journal's mutex held.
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
    d->durable = !IsLiveScratchDir(d->path);
    UndoEndedRunsAt(d->fd, d->path);
    if ((err = OpenJournalFile(*d)) != 0) {
        close(fd);
        return nullptr;
    }
    TheJournal().dirs.push_back(std::move(d));
    return TheJournal().dirs.back().get();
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

// Removes the live temporary files of the process. Called with the
// journal's mutex held.
void RemoveTemps()
{
    for (const auto& path : TheJournal().temps) unlink(path.c_str());
    TheJournal().temps.clear();
}

// Closes every directory of the run and removes its journal file: the run
// is over. Called with the journal's mutex held.
void CloseDirs()
{
    Journal& j = TheJournal();
    for (auto& d : j.dirs) {
        if (d->journalFd >= 0) {
            unlinkat(d->fd, d->journalName.c_str(), 0);
            close(d->journalFd);
        }
        close(d->fd);
    }
    j.dirs.clear();
}

// A publication, creation or removal is refused after a rollback.
bool Refused() { return TheJournal().state == JournalState::RolledBack; }

}  // namespace

void StartRunJournal()
{
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    TheJournal().state = JournalState::On;
    TheJournal().bSyncs = SyncsWanted();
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
            if (const int err = AppendLine(*d, "T " + IdText({}) + " " + Encode(name) + "\n", false); err != 0) {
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
            AppendLine(*d, "T " + IdText({st.st_dev, st.st_ino, 0}) + " " + Encode(name) + "\n", false);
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
        if ((err = AppendLine(*d, "P " + idText + " +\n", false)) != 0) return err;
        if (renameat(AT_FDCWD, from.c_str(), d->fd, base.c_str()) != 0) return errno;
        d->published[known->second].ids.push_back(IdOf(src));
        j.temps.erase(from);
        return 0;
    }
    struct stat st{};
    std::string backup;
    if (fstatat(d->fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
        err = KeepEntry(*d, base, [&](const std::string& kept) { return "P " + idText + " " + Encode(kept) + "\n"; },
                        backup);
        if (err != 0) return err;
    } else if ((err = AppendLine(*d, "P " + idText + " -\n", false)) != 0) {
        return err;
    }
    if (renameat(AT_FDCWD, from.c_str(), d->fd, base.c_str()) != 0) {
        err = errno;
        if (!backup.empty()) {
            if (Exists(d->fd, base))
                unlinkat(d->fd, backup.c_str(), 0);
            else
                renameat(d->fd, backup.c_str(), d->fd, base.c_str());
        }
        return err;
    }
    d->index.emplace(base, d->published.size());
    d->published.push_back({base, backup, {IdOf(src)}});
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
        if ((err = AppendLine(*d, "R " + Encode(base) + " +\n", false)) != 0) return err;
        if (unlinkat(d->fd, base.c_str(), 0) != 0) return errno;
        bRemoved = true;
        return 0;
    }
    std::string backup;
    err = KeepEntry(*d, base, [&](const std::string& kept) { return "R " + Encode(base) + " " + Encode(kept) + "\n"; },
                    backup);
    if (err != 0) return err;
    if (unlinkat(d->fd, base.c_str(), 0) != 0 && errno != ENOENT) {
        err = errno;
        unlinkat(d->fd, backup.c_str(), 0);
        return err;
    }
    d->index.emplace(base, d->published.size());
    d->published.push_back({base, backup, {}});
    bRemoved = true;
    return 0;
}

void KeepRunOutputs()
{
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    RemoveTemps();
    // The outputs reach the disk, one pass a file system, before the run
    // is recorded as committed where it kept copies; only then do the
    // copies go, and the journal files last: a run killed at any point is
    // either undone or completed by the next one.
    std::set<dev_t> synced;
    for (auto& d : j.dirs) {
        if (d->published.empty() || !d->durable || !synced.insert(d->id.dev).second) continue;
        if (SyncIn(*d, d->fd, SyncKind::FileSystem) != 0) synced.erase(d->id.dev);
    }
    for (auto& d : j.dirs) {
        if (d->journalFd < 0) continue;
        const bool bKept = std::any_of(d->published.begin(), d->published.end(),
                                       [](const Published& p) { return !p.backup.empty(); });
        AppendLine(*d, "C\n", bKept);
    }
    for (auto& d : j.dirs)
        for (const Published& p : d->published)
            if (!p.backup.empty()) unlinkat(d->fd, p.backup.c_str(), 0);
    CloseDirs();
}

void RollBackRunOutputs()
{
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    RemoveTemps();
    if (j.state == JournalState::On) j.state = JournalState::RolledBack;
    UndoCounts counts;
    // Directories in the reverse order of their first write, like the files.
    for (auto it = j.dirs.rbegin(); it != j.dirs.rend(); ++it) {
        JournalDir& d = **it;
        UndoPublished(d.fd, d.path, d.published, PublishedByOthers(d.fd, d.journalName),
                      "its name holds another file since this run wrote it", counts);
    }
    CloseDirs();
}

int EndRunJournal(int status)
{
    if (status == 0) {
        KeepRunOutputs();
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
    return TheJournal().syncs;
}

int UndoEndedRuns(const std::string& dirPath)
{
    const int fd = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int undone = UndoEndedRunsAt(fd, dirPath);
    close(fd);
    return undone;
}
