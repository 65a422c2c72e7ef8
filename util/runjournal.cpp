#include "util/runjournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

#include "util/scratch.h"

namespace {

constexpr char kJournalPrefix[] = ".tarvelix-run.";
constexpr char kJournalHeader[] = "tarvelix-run 1";
// A journal file larger than this is not one of ours.
constexpr off_t kMaxJournalSize = off_t{64} << 20;

// A file as the journal knows it: device and inode, and the modification
// time it was published with, since a file system gives the inode of a file
// removed to the next one it makes. A temporary file, still being written,
// is known by device and inode alone (mtime 0).
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    long long mtime = 0;  // ns
    bool operator==(const FileId&) const = default;
};

FileId IdOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

std::string IdText(const FileId& id)
{
    return std::to_string(id.dev) + " " + std::to_string(id.ino) + " " + std::to_string(id.mtime);
}

// One name the run has published in a directory: every file it put there
// under that name, and the kept copy of the file it replaced ("" when there
// was none).
struct Published {
    std::string name;
    std::string backup;
    std::vector<FileId> ids;
};

// A directory the run writes into: its descriptor (the real directory,
// whatever the name it was reached by), the path it was first named by (for
// messages), its journal file, and what the run published there, oldest
// first.
struct JournalDir {
    FileId id;
    int fd = -1;
    std::string path;
    int journalFd = -1;
    std::string journalName;
    // False for a live scratch directory: its owner removes it when its run
    // ends and sweeps it when the run was killed, so nothing published there
    // has to reach the disk.
    bool durable = true;
    std::vector<Published> published;
    std::map<std::string, std::size_t> index;  // name -> position in published
};

struct Journal {
    std::mutex mutex;
    bool bOn = false;
    std::vector<std::unique_ptr<JournalDir>> dirs;
    std::uint64_t syncs = 0;
};

Journal& TheJournal()
{
    static Journal journal;
    return journal;
}

const std::string& BootId()
{
    static const std::string id = [] {
        std::ifstream in("/proc/sys/kernel/random/boot_id");
        std::string s;
        std::getline(in, s);
        return s.empty() ? std::string("-") : s;
    }();
    return id;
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

// fsync (or fdatasync) of a file of the directory, or of the directory
// itself, where the directory is durable; counted. Returns 0 or -1 (errno).
int SyncIn(const JournalDir& d, int fd, bool bDataOnly = false)
{
    if (!d.durable) return 0;
    ++TheJournal().syncs;
    return bDataOnly ? fdatasync(fd) : fsync(fd);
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
// copy, or removed when there was none; a name that holds another file now
// is left as it is and its kept copy dropped. Every failure is said on
// standard error with the file and its kept copy.
void UndoPublished(int dirFd, const std::string& dirPath, const std::vector<Published>& published, UndoCounts& counts)
{
    for (auto it = published.rbegin(); it != published.rend(); ++it) {
        const Published& p = *it;
        FileId now;
        const bool bThere = LookUp(dirFd, p.name, now);
        const bool bOurs = bThere && std::find(p.ids.begin(), p.ids.end(), now) != p.ids.end();
        const bool bKept = !p.backup.empty() && Exists(dirFd, p.backup);
        if (bOurs || (!bThere && bKept)) {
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
            unlinkat(dirFd, p.backup.c_str(), 0);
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
    RunOwner owner;
    uid_t uid = 0;
    std::string boot;
    std::vector<Published> published;
    std::vector<std::pair<std::string, FileId>> temps;
};

bool ParseJournal(const std::string& text, JournalRecord& rec)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kJournalHeader) return false;
    if (!std::getline(in, line)) return false;
    {
        std::istringstream owner(line);
        std::string word;
        long long pid = 0;
        if (!(owner >> word >> pid >> rec.owner.startTime >> rec.uid >> rec.boot) || word != "owner") return false;
        rec.owner.pid = static_cast<pid_t>(pid);
    }
    std::map<std::string, std::size_t> index;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string kind, name, backup;
        unsigned long long dev = 0, ino = 0;
        long long mtime = 0;
        if (!(row >> kind >> dev >> ino >> mtime >> name)) continue;  // a line cut by the end of the run
        const FileId id{static_cast<dev_t>(dev), static_cast<ino_t>(ino), mtime};
        name = Decode(name);
        if (!IsEntryName(name)) continue;
        if (kind == "T") {
            rec.temps.emplace_back(name, id);
        } else if (kind == "P" && (row >> backup)) {
            backup = backup == "-" || backup == "+" ? std::string() : Decode(backup);
            if (!backup.empty() && !IsEntryName(backup)) continue;
            auto [it, bNew] = index.emplace(name, rec.published.size());
            if (bNew) rec.published.push_back({name, backup, {}});
            rec.published[it->second].ids.push_back(id);
        }
    }
    return true;
}

// True when the journal file names a run of this user that has ended.
bool OwnerHasEnded(const JournalRecord& rec)
{
    if (rec.uid != geteuid()) return false;
    if (rec.owner.pid == getpid() && rec.boot == BootId()) return false;
    return rec.boot != BootId() || RunHasEnded(rec.owner);
}

// Undoes the run of one journal file in the directory; returns true when it
// was the file of an ended run (and so is gone now).
bool UndoJournalFile(int dirFd, const std::string& dirPath, const std::string& journalName)
{
    const int fd = openat(dirFd, journalName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    // A live run holds the lock of its journal file all along (where the
    // file system has locks; the owner's pid and start time decide too).
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_size > kMaxJournalSize ||
        (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)) {
        close(fd);
        return false;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t n = pread(fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    JournalRecord rec;
    if (!ParseJournal(text, rec) || !OwnerHasEnded(rec)) {
        close(fd);
        return false;
    }
    UndoCounts counts;
    UndoPublished(dirFd, dirPath, rec.published, counts);
    for (const auto& [name, id] : rec.temps) {
        FileId now;
        if (LookUp(dirFd, name, now) && now.dev == id.dev && now.ino == id.ino && unlinkat(dirFd, name.c_str(), 0) == 0)
            ++counts.removed;
    }
    unlinkat(dirFd, journalName.c_str(), 0);
    fsync(dirFd);
    close(fd);
    std::cerr << ("note: undid an unfinished run (pid " + std::to_string(rec.owner.pid) + ") in " + dirPath + ": " +
                  std::to_string(counts.putBack) + " file(s) put back, " + std::to_string(counts.removed) +
                  " removed\n");
    return true;
}

int UndoEndedRunsAt(int dirFd, const std::string& dirPath)
{
    const int listFd = dup(dirFd);
    if (listFd < 0) return 0;
    DIR* d = fdopendir(listFd);
    if (d == nullptr) {
        close(listFd);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        if (std::strncmp(e->d_name, kJournalPrefix, sizeof kJournalPrefix - 1) == 0) names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    int undone = 0;
    for (const std::string& name : names)
        if (UndoJournalFile(dirFd, dirPath, name)) ++undone;
    return undone;
}

// Creates the journal file of this run in the directory, locked and synced
// with its directory before any change is made there. Returns 0 or errno.
int OpenJournalFile(JournalDir& d)
{
    const RunOwner me = ThisRunOwner();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = kJournalPrefix + std::to_string(me.pid) + "." + RandomSuffix();
        const int fd = openat(d.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return errno;
        const std::string header = std::string(kJournalHeader) + "\nowner " + std::to_string(me.pid) + " " +
                                   std::to_string(me.startTime) + " " + std::to_string(geteuid()) + " " + BootId() +
                                   "\n";
        flock(fd, LOCK_EX);
        if (!WriteAllTo(fd, header) || SyncIn(d, fd) != 0 || SyncIn(d, d.fd) != 0) {
            const int err = errno != 0 ? errno : EIO;
            close(fd);
            unlinkat(d.fd, name.c_str(), 0);
            return err;
        }
        d.journalFd = fd;
        d.journalName = name;
        return 0;
    }
    return EEXIST;
}

int AppendLine(JournalDir& d, const std::string& line, bool bSync)
{
    if (!WriteAllTo(d.journalFd, line)) return errno != 0 ? errno : EIO;
    if (bSync && SyncIn(d, d.journalFd, true) != 0) return errno;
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

}  // namespace

std::uint64_t ProcessStartTime(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return 0;
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Field 3 (the state) comes first after the name; the start time is 22.
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    std::uint64_t start = 0;
    return fields >> start ? start : 0;
}

RunOwner ThisRunOwner()
{
    static const RunOwner me{getpid(), ProcessStartTime(getpid())};
    if (me.pid != getpid()) return {getpid(), ProcessStartTime(getpid())};  // a forked child
    return me;
}

bool RunHasEnded(const RunOwner& owner)
{
    if (owner.pid <= 0) return true;
    const std::uint64_t start = ProcessStartTime(owner.pid);
    return start == 0 || start != owner.startTime;
}

void StartRunJournal()
{
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    TheJournal().bOn = true;
}

bool RunJournalOn()
{
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    return TheJournal().bOn;
}

void NoteTempFile(const std::string& tmpPath, int fd)
{
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    if (!TheJournal().bOn) return;
    std::string base;
    int err = 0;
    JournalDir* d = DirFor(tmpPath, base, err);
    struct stat st{};
    if (d == nullptr || fstat(fd, &st) != 0) return;
    AppendLine(*d, "T " + IdText({st.st_dev, st.st_ino, 0}) + " " + Encode(base) + "\n", false);
}

int PublishFile(const std::string& from, const std::string& to)
{
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    if (!j.bOn) return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    std::string base;
    int err = 0;
    JournalDir* d = DirFor(to, base, err);
    if (d == nullptr) return err;
    struct stat src{};
    if (lstat(from.c_str(), &src) != 0) return errno;
    const std::string idText = IdText(IdOf(src)) + " " + Encode(base);
    const auto known = d->index.find(base);
    if (known != d->index.end()) {
        if ((err = AppendLine(*d, "P " + idText + " +\n", true)) != 0) return err;
        if (renameat(AT_FDCWD, from.c_str(), d->fd, base.c_str()) != 0) return errno;
        d->published[known->second].ids.push_back(IdOf(src));
        return 0;
    }
    struct stat st{};
    std::string backup;
    if (fstatat(d->fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
        const std::string head = "." + base.substr(0, 200) + ".old";
        for (int attempt = 0; attempt < 100 && backup.empty(); ++attempt) {
            const std::string candidate = head + RandomSuffix();
            if (Exists(d->fd, candidate)) continue;
            if ((err = AppendLine(*d, "P " + idText + " " + Encode(candidate) + "\n", true)) != 0) return err;
            // A second name keeps the file under its own until it is
            // replaced; without hard links it moves to the kept name.
            if (linkat(d->fd, base.c_str(), d->fd, candidate.c_str(), 0) == 0 ||
                (errno != EEXIST && renameat(d->fd, base.c_str(), d->fd, candidate.c_str()) == 0)) {
                backup = candidate;
            } else if (errno != EEXIST) {
                return errno;
            }
        }
        if (backup.empty()) return EEXIST;
    } else if ((err = AppendLine(*d, "P " + idText + " -\n", true)) != 0) {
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
    return 0;
}

void KeepRunOutputs()
{
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    // The outputs and their directories reach the disk before the journal
    // file goes; only then are the kept copies dropped.
    for (auto& d : j.dirs) {
        for (const Published& p : d->published) {
            const int fd = openat(d->fd, p.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) continue;
            struct stat st{};
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                std::find(p.ids.begin(), p.ids.end(), IdOf(st)) != p.ids.end())
                SyncIn(*d, fd);
            close(fd);
        }
        SyncIn(*d, d->fd);
    }
    for (auto& d : j.dirs) {
        if (d->journalFd < 0) continue;
        unlinkat(d->fd, d->journalName.c_str(), 0);
        SyncIn(*d, d->fd);
        close(d->journalFd);
        d->journalFd = -1;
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
    UndoCounts counts;
    // Directories in the reverse order of their first write, like the files.
    for (auto it = j.dirs.rbegin(); it != j.dirs.rend(); ++it) UndoPublished((*it)->fd, (*it)->path, (*it)->published, counts);
    CloseDirs();
}

int EndRunJournal(int status)
{
    if (status == 0)
        KeepRunOutputs();
    else
        RollBackRunOutputs();
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    TheJournal().bOn = false;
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
