#include "util/runjournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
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

namespace {

namespace jf = journalformat;
constexpr const char* kJournalPrefix = jf::kPrefix;
constexpr const char* kJournalHeader = jf::kHeader;
// A journal file larger than this is not one of ours.
constexpr off_t kMaxJournalSize = off_t{64} << 20;
// Hidden names keep at most this much of the base name.
constexpr std::size_t kMaxBase = 200;

using FileId = JournalFileId;
using Published = JournalEntry;

FileId IdOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

std::string IdText(const FileId& id)
{
    return std::to_string(id.dev) + " " + std::to_string(id.ino) + " " + std::to_string(id.mtime);
}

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
    // The journal file's device and inode, as another journal names it.
    FileId journalId;
    // The journal file and its entry have reached the disk.
    bool bJournalDurable = false;
    // False for a live scratch directory: its owner removes it when its run
    // ends and sweeps it when the run was killed, so nothing published there
    // has to reach the disk.
    bool durable = true;
    std::vector<Published> published;
    std::map<std::string, std::size_t> index;  // name -> position in published
    // The journal files of other runs seen in the directory, kept up to
    // date from its change notices (notifyFd, inotify; -1 without them).
    std::set<std::string> journals;
    bool bListed = false;
    int notifyFd = -1;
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
    // The run's committed record is written (read by the signal path).
    std::atomic<bool> bCommitted{false};
    // A watched signal is ending the process.
    std::atomic<bool> bInterrupted{false};
    // Whether a directory is a live scratch directory (SetScratchDirTest).
    bool (*isLiveScratch)(const std::string&) = nullptr;
    // The journals this run has said it leaves (once each).
    std::set<std::string> leftNoted;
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

// A publication, creation or removal is refused after a rollback.
bool Refused() { return TheJournal().state == JournalState::RolledBack; }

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
    // The journal holding the run's commit point, where this is another one
    // (empty path: this is the run's only or first journal).
    FileId mainId;
    std::string mainPath;
    // The other journals of the run, where this one holds its commit point.
    std::vector<std::string> others;
};

// The kept file's identity at the end of a P or R line, where the line
// gives one: for the entry's first kept copy only.
void KeptIdFrom(std::istringstream& row, Published& p)
{
    unsigned long long dev = 0, ino = 0;
    if (!p.backup.empty() && p.kept == FileId{} && row >> dev >> ino)
        p.kept = {static_cast<dev_t>(dev), static_cast<ino_t>(ino), 0};
}

// The words of a P or R line that name the kept file.
std::string KeptIdText(const struct stat& st)
{
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + " " +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

bool ParseJournal(const std::string& text, JournalRecord& rec)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kJournalHeader) return false;
    const std::string owner = std::string(jf::kOwner) + " ";
    if (!std::getline(in, line) || line.rfind(owner, 0) != 0 || !ParseRunIdentity(line.substr(owner.size()), rec.owner))
        return false;
    std::map<std::string, std::size_t> index;
    auto entry = [&](const std::string& name, const std::string& backup) -> Published& {
        auto [it, bNew] = index.emplace(name, rec.published.size());
        if (bNew) rec.published.push_back({name, backup, {}, {}});
        return rec.published[it->second];
    };
    auto backupOf = [](std::string word, bool& bOk) {
        bOk = true;
        if (word == jf::kNone || word == jf::kAgain) return std::string();
        word = Decode(word);
        bOk = IsEntryName(word);
        return word;
    };
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string kind;
        if (!(row >> kind)) continue;
        if (kind == jf::kCommitted) {
            rec.bCommitted = true;
            continue;
        }
        if (kind == jf::kOther) {
            std::string path;
            if (row >> path) rec.others.push_back(Decode(path));
            continue;
        }
        if (kind == jf::kMain) {
            unsigned long long dev = 0, ino = 0;
            std::string path;
            if (row >> dev >> ino >> path) {
                rec.mainId = {static_cast<dev_t>(dev), static_cast<ino_t>(ino), 0};
                rec.mainPath = Decode(path);
            }
            continue;
        }
        if (kind == jf::kTag) {
            std::string tag;
            if (row >> tag && tag.size() == 6) rec.tag = tag;
            continue;
        }
        std::string name, backup;
        bool bOk = true;
        if (kind == jf::kRemoved) {
            // A name removed in the run: "R <name> <backup>" (complete lines only).
            if (!(row >> name >> backup)) continue;
            name = Decode(name);
            const std::string kept = backupOf(backup, bOk);
            if (IsEntryName(name) && bOk) KeptIdFrom(row, entry(name, kept));
            continue;
        }
        unsigned long long dev = 0, ino = 0;
        long long mtime = 0;
        if (!(row >> dev >> ino >> mtime >> name)) continue;  // a line cut by the end of the run
        const FileId id{static_cast<dev_t>(dev), static_cast<ino_t>(ino), mtime};
        name = Decode(name);
        if (!IsEntryName(name)) continue;
        if (kind == jf::kTemp) {
            auto& ids = rec.temps[name];
            if (id.dev != 0 || id.ino != 0) ids.push_back(id);
        } else if (kind == jf::kPublished && (row >> backup)) {
            const std::string kept = backupOf(backup, bOk);
            if (!bOk) continue;
            Published& p = entry(name, kept);
            p.ids.push_back(id);
            KeptIdFrom(row, p);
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

// A line of the journal file: its words, blank-separated.
std::string Line(std::initializer_list<std::string> words)
{
    std::string line;
    for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
    return line + "\n";
}

// Whether `name` is one of the journal files of this process's run: the
// journal never reads its own (closing a descriptor of it would drop the
// record lock the run holds on it). Called with the journal's mutex held.
bool IsOwnJournal(const std::string& name)
{
    for (const auto& d : TheJournal().dirs)
        if (d->journalName == name) return true;
    return false;
}

bool ReadJournalAt(int dirFd, const std::string& name, JournalRecord& rec)
{
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool bOk = ReadJournal(fd, rec);
    close(fd);
    return bOk;
}

// Whether the run of a journal has written its committed record: its own
// `C`, or that of the journal holding its commit point, which a later run
// asks (gone, that journal was undone: a committed one goes only after
// every other journal of its run).
bool RunCommitted(const JournalRecord& rec)
{
    if (rec.bCommitted || rec.mainPath.empty()) return rec.bCommitted;
    const int fd = open(rec.mainPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st{};
    JournalRecord main;
    const bool bOk = fstat(fd, &st) == 0 && st.st_dev == rec.mainId.dev && st.st_ino == rec.mainId.ino &&
                     ReadJournal(fd, main) && main.bCommitted;
    close(fd);
    return bOk;
}

// A kept copy as the run that made it may use it: an entry that is not a
// directory, judged on a descriptor of the entry itself, and either the
// very file the run kept (`keptId`, where it is known: a user's file that
// root replaced stays that user's) or an entry of this user. Any other
// file under a kept name is no copy of ours.
bool KeptCopyOf(int dirFd, const std::string& backup, const FileId& keptId, FileId& kept)
{
    if (backup.empty()) return false;
    const int fd = openat(dirFd, backup.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    const bool bKnown = keptId.dev != 0 || keptId.ino != 0;
    const bool bOurs = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) &&
                       (bKnown ? IdOf(st).SameFile(keptId) : st.st_uid == geteuid());
    close(fd);
    if (bOurs) kept = IdOf(st);
    return bOurs;
}

// The one proof, besides its own run's commit, that a kept copy may go: the
// name holds the kept file itself (a second name of it), or a file that a
// committed run of this user has published there. An ended run that did not
// commit proves nothing: its file goes back to what it replaced.
bool KeptCopyMayGo(int dirFd, const std::string& name, const std::string& backup, const FileId& keptId)
{
    FileId now, kept;
    if (name.empty() || !LookUp(dirFd, name, now) || !KeptCopyOf(dirFd, backup, keptId, kept)) return false;
    if (now.SameFile(kept)) return true;
    for (const std::string& journal : JournalNamesIn(dirFd)) {
        JournalRecord rec;
        if (IsOwnJournal(journal) || !ReadJournalAt(dirFd, journal, rec)) continue;
        const bool bHolds = std::any_of(rec.published.begin(), rec.published.end(), [&](const Published& p) {
            return p.name == name && std::find(p.ids.begin(), p.ids.end(), now) != p.ids.end();
        });
        if (bHolds && RunCommitted(rec)) return true;
    }
    return false;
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
// kept copy goes only by the proof of KeptCopyMayGo, and otherwise stays
// under the name a note gives, with `why`. Every failure is said on
// standard error with the file and its kept copy.
void UndoPublished(int dirFd, const std::string& dirPath, const std::vector<Published>& published,
                   const std::string& why, UndoCounts& counts)
{
    for (auto it = published.rbegin(); it != published.rend(); ++it) {
        const Published& p = *it;
        FileId now, kept;
        const bool bThere = !p.name.empty() && LookUp(dirFd, p.name, now);
        const bool bOurs = bThere && std::find(p.ids.begin(), p.ids.end(), now) != p.ids.end();
        const bool bKept = KeptCopyOf(dirFd, p.backup, p.kept, kept);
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
            if (KeptCopyMayGo(dirFd, p.name, p.backup, p.kept)) {
                unlinkat(dirFd, p.backup.c_str(), 0);
            } else {
                std::cerr << ("note: the earlier " + (p.name.empty() ? std::string("file") : InDir(dirPath, p.name)) +
                              " is kept as " + InDir(dirPath, p.backup) + ": " + why + "\n");
            }
        }
    }
}

// The kept copies that carry the run's tag but that no line of its journal
// names (a power loss took the lines): as entries whose published files are
// unknown. Only this user's entries count (KeptCopyOf).
void AddTaggedCopies(int dirFd, JournalRecord& rec)
{
    if (rec.tag.empty()) return;
    std::set<std::string> named;
    for (const Published& p : rec.published) named.insert(p.backup);
    const std::string tail = ".old" + rec.tag;
    ForEachEntry(dirFd, [&](const std::string& entry) {
        FileId kept;
        if (entry.size() <= tail.size() + 1 || entry[0] != '.' || named.count(entry) > 0 ||
            entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0 || !KeptCopyOf(dirFd, entry, FileId{}, kept))
            return;
        std::string base = entry.substr(1, entry.size() - tail.size() - 1);
        // A name cut to its first characters cannot be told any more.
        if (base.size() >= kMaxBase) base.clear();
        rec.published.insert(rec.published.begin(), Published{base, entry, {}, {}});
    });
}

// Ends, in the directory, the journal file `journalName` (open and locked as
// fd, read as rec) of a run that has ended: a committed run only drops its
// kept copies, any other is undone; its temporary files go, then the file.
// Says what it did in one note.
void FinishJournal(int dirFd, const std::string& dirPath, const std::string& journalName, JournalRecord& rec,
                   bool bCommitted)
{
    AddTaggedCopies(dirFd, rec);
    UndoCounts counts;
    int dropped = 0;
    if (bCommitted) {
        for (const Published& p : rec.published) {
            FileId kept;
            if (KeptCopyOf(dirFd, p.backup, p.kept, kept) && unlinkat(dirFd, p.backup.c_str(), 0) == 0) ++dropped;
        }
    } else {
        UndoPublished(dirFd, dirPath, rec.published,
                      "its name holds another file since the run (pid " + std::to_string(rec.owner.owner.pid) +
                          ") ended",
                      counts);
    }
    for (const auto& [name, ids] : rec.temps) {
        struct stat st{};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const FileId now = IdOf(st);
        // The very file the run made (whoever owns it now: a temporary file
        // gets the owner of the file it is to replace), or, named before it
        // was made, a temporary name of the run's own holding this user's file.
        const bool bOurs = ids.empty() ? st.st_uid == geteuid()
                                       : std::any_of(ids.begin(), ids.end(), [&](const FileId& id) {
                                             return id.SameFile(now);
                                         });
        if (bOurs && unlinkat(dirFd, name.c_str(), 0) == 0) ++counts.removed;
    }
    unlinkat(dirFd, journalName.c_str(), 0);
    if (TheJournal().bSyncs) fsync(dirFd);
    if (bCommitted) {
        std::cerr << ("note: completed an ended run (pid " + std::to_string(rec.owner.owner.pid) + ") in " + dirPath +
                      ": its outputs stay, " + std::to_string(dropped) + " earlier file(s) dropped" +
                      (counts.removed > 0 ? ", " + std::to_string(counts.removed) + " removed" : std::string()) +
                      "\n");
    } else {
        std::cerr << ("note: undid an unfinished run (pid " + std::to_string(rec.owner.owner.pid) + ") in " +
                      dirPath + ": " + std::to_string(counts.putBack) + " file(s) put back, " +
                      std::to_string(counts.removed) + " removed\n");
    }
}

// Completes the other journal `path` of a committed run whose commit point
// is the journal `mainId`. True when it is gone (or is no journal of that
// run); false when it cannot be ended now (another run is ending it).
bool CompleteOtherJournal(const std::string& path, const FileId& mainId)
{
    std::string dirPath, name;
    SplitName(path, dirPath, name);
    const int dirFd = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return errno == ENOENT;
    bool bDone = true;
    const int fd = openat(dirFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    JournalRecord rec;
    struct stat st{};
    if (fd < 0) {
        bDone = errno == ENOENT;
    } else if (ReadJournal(fd, rec) && rec.mainId.SameFile(mainId)) {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            bDone = false;
        } else if (rec = JournalRecord(); fstat(fd, &st) == 0 && st.st_nlink > 0 && ReadJournal(fd, rec)) {
            FinishJournal(dirFd, dirPath, name, rec, true);
        }
    }
    if (fd >= 0) close(fd);
    close(dirFd);
    return bDone;
}

// What a journal of another run was found to be.
enum class RunFound { Undone, Live, Left };

// Undoes the run of one journal file in the directory when its run has
// ended (Undone: the file is gone now). A live run's journal is read into
// `live` where it is given.
RunFound UndoJournalFile(int dirFd, const std::string& dirPath, const std::string& journalName,
                         JournalRecord* live = nullptr)
{
    const int fd = openat(dirFd, journalName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return RunFound::Left;
    JournalRecord rec;
    if (!ReadJournal(fd, rec)) {
        close(fd);
        return RunFound::Left;
    }
    // Ended: verdict.lock holds the run's lock until this function returns.
    const RunVerdict verdict = JudgeRun(rec.owner, fd);
    if (verdict.state != RunState::Ended) {
        if (verdict.state == RunState::Unknown && TheJournal().leftNoted.insert(InDir(dirPath, journalName)).second)
            std::cerr << ("note: left the journal " + InDir(dirPath, journalName) + " of run " +
                          std::to_string(rec.owner.owner.pid) + " as it is: " + verdict.why + "\n");
        close(fd);
        if (verdict.state == RunState::Live && live != nullptr) *live = std::move(rec);
        return verdict.state == RunState::Live ? RunFound::Live : RunFound::Left;
    }
    // Read again under its lock: a run that ended a moment ago may have
    // finished its journal after the first reading (and removed it).
    struct stat st{};
    rec = JournalRecord();
    if (fstat(fd, &st) != 0 || st.st_nlink == 0 || !ReadJournal(fd, rec)) {
        close(fd);
        return RunFound::Left;
    }
    const bool bCommitted = RunCommitted(rec);
    // A committed run's commit point goes last, once every other journal
    // of the run has been completed.
    bool bOthersDone = true;
    if (bCommitted)
        for (const std::string& other : rec.others) bOthersDone = CompleteOtherJournal(other, IdOf(st)) && bOthersDone;
    if (bOthersDone) {
        FinishJournal(dirFd, dirPath, journalName, rec, bCommitted);
    } else {
        std::cerr << ("note: left the journal " + InDir(dirPath, journalName) + " of run " +
                      std::to_string(rec.owner.owner.pid) + ": another run is completing it\n");
    }
    close(fd);
    return bOthersDone ? RunFound::Undone : RunFound::Left;
}

// A live run of this user that has written `name` and not committed: its
// journal, its pid.
struct NameOwner {
    std::string journal;
    pid_t pid = 0;
};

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

// The journal files of other runs in the directory of d: listed once, then
// followed through the directory's change notices (a journal is made under
// the directory's lock, so its notice is queued before this run holds the
// lock); listed again when notices were lost or cannot be had. A large
// directory is not read again for each name. Called under the directory's
// lock, with the journal's mutex held.
std::vector<std::string> OtherJournals(JournalDir& d)
{
    bool bList = d.notifyFd < 0 || !d.bListed;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n = 0; !bList;) {
        if ((n = read(d.notifyFd, buf, sizeof buf)) < 0 && errno == EINTR) continue;
        if (n <= 0) {
            bList = n < 0 && errno != EAGAIN;
            break;
        }
        for (const char* p = buf; p < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            if ((e->mask & IN_Q_OVERFLOW) != 0) bList = true;
            if (e->len > 0 && std::strncmp(e->name, kJournalPrefix, std::strlen(kJournalPrefix)) == 0)
                d.journals.insert(e->name);
            p += sizeof(inotify_event) + e->len;
        }
    }
    if (bList) {
        const std::vector<std::string> all = JournalNamesIn(d.fd);
        d.journals = std::set<std::string>(all.begin(), all.end());
        d.bListed = true;
    }
    std::vector<std::string> others;
    for (const std::string& name : d.journals)
        if (!IsOwnJournal(name)) others.push_back(name);
    return others;
}

// Undoes, in the directory, every ended run of this user but this one among
// `journals`; with `name`, finds a live one that owns it (owner set, true).
bool UndoEndedRunsFinding(int dirFd, const std::string& dirPath, const std::vector<std::string>& journals,
                          const std::string* name, NameOwner* owner)
{
    for (const std::string& journal : journals) {
        if (IsOwnJournal(journal)) continue;
        JournalRecord rec;
        if (UndoJournalFile(dirFd, dirPath, journal, name != nullptr ? &rec : nullptr) != RunFound::Live ||
            name == nullptr)
            continue;
        const bool bWritten = std::any_of(rec.published.begin(), rec.published.end(),
                                          [&](const Published& p) { return p.name == *name; });
        if (bWritten && !RunCommitted(rec) && !StartedBy(rec.owner.owner)) {
            *owner = {journal, rec.owner.owner.pid};
            return true;
        }
    }
    return false;
}

// The journals of d known to be gone drop out of its list.
void ForgetGoneJournals(JournalDir& d)
{
    for (auto it = d.journals.begin(); it != d.journals.end();)
        it = Exists(d.fd, *it) ? std::next(it) : d.journals.erase(it);
}

int UndoEndedRunsAt(int dirFd, const std::string& dirPath)
{
    int undone = 0;
    for (const std::string& name : JournalNamesIn(dirFd))
        if (!IsOwnJournal(name) && UndoJournalFile(dirFd, dirPath, name) == RunFound::Undone) ++undone;
    return undone;
}

// The short lock of a directory under which a run judges a name and records
// its claim to it (flock on the directory's descriptor). A file system
// without locks goes without. Called with the journal's mutex held.
class DirLock {
public:
    DirLock() = default;
    ~DirLock() { Release(); }
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;
    // Waits for the lock, saying so after a while (its holder may be a
    // stopped run); a watched signal meanwhile lets the mutex go and waits
    // for the end of the process.
    void Take(int dirFd, const std::string& dirPath)
    {
        Release();
        for (int tries = 0;; ++tries) {
            if (flock(dirFd, LOCK_EX | LOCK_NB) == 0) {
                fd_ = dirFd;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            if (TheJournal().bInterrupted) {
                TheJournal().mutex.unlock();
                WaitForInterruptExit();
            }
            if (tries == kPatience)
                std::cerr << ("note: waiting for another run to let go of the lock of " + dirPath + "\n");
            usleep(2000);
        }
    }
    void Release()
    {
        if (fd_ >= 0) flock(fd_, LOCK_UN);
        fd_ = -1;
    }

private:
    static constexpr int kPatience = 1000;  // tries of 2 ms before the note
    int fd_ = -1;
};

// Waits for the end of the run whose journal is open as fd: for the record
// lock it holds on it. Returns 0, or EDEADLK when the kernel finds that run
// waiting (through any chain of waits) for this one.
int WaitForRunEnd(int fd)
{
    struct flock wait{};
    wait.l_type = F_RDLCK;
    wait.l_whence = SEEK_SET;
    int rc = 0;
    while ((rc = fcntl(fd, F_SETLKW, &wait)) != 0 && errno == EINTR) {
    }
    if (rc != 0) return errno == EDEADLK ? EDEADLK : 0;
    wait.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &wait);
    return 0;
}

// Makes the journal file `name` in the directory, locked and holding its
// header: written unnamed first and then linked under its name where the
// file system allows (a run killed meanwhile leaves nothing), else created
// under its name. The run holds its flock (JudgeRun) and a record lock,
// which a run waiting for its end waits for. Returns the descriptor, or -1
// with errno set (EEXIST: the name is taken).
int MakeJournalFile(const JournalDir& d, const std::string& name, const std::string& header)
{
    int fd = openat(d.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool bUnnamed = fd >= 0;
    if (!bUnnamed) fd = openat(d.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    flock(fd, LOCK_EX);
    struct flock owned{};
    owned.l_type = F_WRLCK;
    owned.l_whence = SEEK_SET;
    fcntl(fd, F_SETLK, &owned);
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

int AppendLine(JournalDir& d, const std::string& line, bool bSync)
{
    if (!WriteAllTo(d.journalFd, line)) return errno != 0 ? errno : EIO;
    if (bSync && SyncIn(d, d.journalFd, SyncKind::Data) != 0) return errno;
    return 0;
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

// Creates the journal file of this run in the directory, locked, before any
// change is made there; it reaches the disk when a change first needs it to
// (MakeJournalDurable). Another journal of the run names the commit point's
// journal, which names it first. Returns 0 or errno.
int OpenJournalFile(JournalDir& d)
{
    const RunIdentity me = ThisRunIdentity();
    JournalDir* main = d.durable ? CommitDir() : nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tag = RandomSuffix();
        const std::string name = kJournalPrefix + std::to_string(me.owner.pid) + "." + tag;
        std::string header = Line({jf::kHeader}) + Line({jf::kOwner, RunIdentityText(me)}) + Line({jf::kTag, tag});
        if (main != nullptr) {
            if (const int err = AppendLine(*main, Line({jf::kOther, Encode(InDir(d.path, name))}), false); err != 0)
                return err;
            header += Line({jf::kMain, std::to_string(main->journalId.dev), std::to_string(main->journalId.ino),
                            Encode(InDir(main->path, main->journalName))});
        }
        const int fd = MakeJournalFile(d, name, header);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return errno;
        struct stat st{};
        if (fstat(fd, &st) == 0) d.journalId = IdOf(st);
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

// The journal's record of the real directory of `path`, with the base name
// in it; opened (and rid of ended runs, under the directory's lock) on the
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
    DirLock dirLock;
    dirLock.Take(d->fd, d->path);
    // Notices first, then the listing: no journal made later is missed.
    d->notifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (d->notifyFd >= 0 && inotify_add_watch(d->notifyFd, ("/proc/self/fd/" + std::to_string(fd)).c_str(),
                                              IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        close(d->notifyFd);
        d->notifyFd = -1;
    }
    UndoEndedRunsFinding(d->fd, d->path, OtherJournals(*d), nullptr, nullptr);
    ForgetGoneJournals(*d);
    if ((err = OpenJournalFile(*d)) != 0) {
        if (d->notifyFd >= 0) close(d->notifyFd);
        close(fd);
        return nullptr;
    }
    TheJournal().dirs.push_back(std::move(d));
    return TheJournal().dirs.back().get();
}

// Before the run first replaces or removes `base` in the directory of d:
// takes the directory's lock, undoes the ended runs there, and waits while
// a live run of this user owns the name (has written it and not
// committed), the journal's mutex released meanwhile; says so in one line.
// Returns 0 with dirLock held, or errno: EDEADLK when that run waits for
// this one (said in one line), ECANCELED when this run was rolled back
// meanwhile. d is looked up again after a wait.
int ClaimName(std::unique_lock<std::mutex>& lock, JournalDir*& d, const std::string& base, DirLock& dirLock)
{
    std::set<std::string> noted;
    for (bool bGranted = false;; ) {
        dirLock.Take(d->fd, d->path);
        NameOwner owner;
        const bool bOwned = UndoEndedRunsFinding(d->fd, d->path, OtherJournals(*d), &base, &owner);
        ForgetGoneJournals(*d);
        if (!bOwned) return 0;
        const std::string what = "the run (pid " + std::to_string(owner.pid) + ") writing " + InDir(d->path, base);
        const int fd = openat(d->fd, owner.journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        dirLock.Release();
        if (noted.insert(owner.journal).second) std::cerr << ("note: waiting for " + what + " to end\n");
        // A run of a build that held no record lock: looked at again shortly.
        if (bGranted) usleep(100000);
        const FileId dirId = d->id;
        lock.unlock();
        const int rc = fd >= 0 ? WaitForRunEnd(fd) : 0;
        if (fd >= 0) close(fd);
        lock.lock();
        if (TheJournal().bStopping) {
            lock.unlock();
            WaitForInterruptExit();
        }
        if (Refused()) return ECANCELED;
        d = nullptr;
        for (auto& known : TheJournal().dirs)
            if (known->id == dirId) d = known.get();
        if (d == nullptr) return ECANCELED;
        if (rc == EDEADLK) {
            std::cerr << ("note: " + what + " waits for this run: this run gives way\n");
            return EDEADLK;
        }
        bGranted = true;
    }
}

// Keeps the entry `base` of the directory (not a directory itself) under a
// hidden name before it is replaced or removed: the name is recorded first
// (`record` gives the line for a kept name), then the file is linked to it,
// or moved there without hard links. A name that carries the run's tag is
// found by the next run however much of the journal reached the disk; any
// other is synced first. The directory's lock goes once the line is
// recorded: the name is the run's from then on. Returns 0 or errno; backup
// holds the kept name.
int KeepEntry(JournalDir& d, const std::string& base, const std::function<std::string(const std::string&)>& record,
              std::string& backup, DirLock& dirLock)
{
    if (const int err = MakeJournalDurable(d); err != 0) return err;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const bool bTagged = attempt == 0;
        const std::string candidate = KeptName(base, bTagged ? d.tag : RandomSuffix());
        if (Exists(d.fd, candidate)) continue;
        if (const int err = AppendLine(d, record(candidate), !bTagged); err != 0) return err;
        dirLock.Release();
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
// is over. The commit point's journal, in the first directory, goes last.
// Called with the journal's mutex held.
void CloseDirs()
{
    Journal& j = TheJournal();
    for (auto it = j.dirs.rbegin(); it != j.dirs.rend(); ++it) {
        JournalDir& d = **it;
        if (d.journalFd >= 0) {
            unlinkat(d.fd, d.journalName.c_str(), 0);
            close(d.journalFd);
        }
        if (d.notifyFd >= 0) close(d.notifyFd);
        close(d.fd);
    }
    j.dirs.clear();
}

// The sync section of the commit: every output of the run on the disk, one
// pass a file system (syncfs of a directory on it). A failure is a result:
// returns 0, or the errno of the first sync that failed, with `where` its
// directory. Called with the journal's mutex held.
int SyncOutputs(std::string& where)
{
    std::set<dev_t> synced;
    for (auto& d : TheJournal().dirs) {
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
// the commit point's journal (synced where the run kept copies), and only
// then are the kept copies dropped and the journals removed, the commit
// point's last. A run killed at any point is either undone or completed by
// the next one. Returns 0 or errno with `where` the directory; before the
// committed record nothing has changed (a record that cannot be synced is
// taken back). ECANCELED: a signal came first. Called with the journal's
// mutex held.
int CommitRun(std::string& where)
{
    Journal& j = TheJournal();
    RemoveTemps();
    if (const int err = SyncOutputs(where); err != 0) return err;
    if (j.bInterrupted) return ECANCELED;
    const bool bKept = std::any_of(j.dirs.begin(), j.dirs.end(), [](const auto& d) {
        return std::any_of(d->published.begin(), d->published.end(), [](const Published& p) { return !p.backup.empty(); });
    });
    if (JournalDir* main = CommitDir(); main != nullptr && main->journalFd >= 0) {
        const off_t size = lseek(main->journalFd, 0, SEEK_END);
        if (const int err = AppendLine(*main, Line({jf::kCommitted}), bKept); err != 0) {
            if (size >= 0 && ftruncate(main->journalFd, size) == 0) lseek(main->journalFd, size, SEEK_SET);
            where = main->path;
            return err;
        }
    }
    j.bCommitted = true;
    // A scratch directory's journal is its own commit point.
    for (auto& d : j.dirs)
        if (!d->durable && d->journalFd >= 0) AppendLine(*d, Line({jf::kCommitted}), false);
    for (auto& d : j.dirs)
        for (const Published& p : d->published)
            if (!p.backup.empty()) unlinkat(d->fd, p.backup.c_str(), 0);
    CloseDirs();
    return 0;
}

}  // namespace

void StartRunJournal()
{
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    TheJournal().state = JournalState::On;
    TheJournal().bSyncs = SyncsWanted();
    TheJournal().bCommitted = false;
    TheJournal().bInterrupted = false;
    TheJournal().leftNoted.clear();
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
    DirLock dirLock;
    if ((err = ClaimName(lock, d, base, dirLock)) != 0) return err;
    struct stat st{};
    std::string backup;
    FileId keptId;
    if (fstatat(d->fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
        err = KeepEntry(*d, base,
                        [&](const std::string& kept) {
                            return Line({jf::kPublished, idText, Encode(kept), KeptIdText(st)});
                        },
                        backup, dirLock);
        if (err != 0) return err;
        keptId = {st.st_dev, st.st_ino, 0};
    } else if ((err = AppendLine(*d, Line({jf::kPublished, idText, jf::kNone}), false)) != 0) {
        return err;
    }
    dirLock.Release();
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
    DirLock dirLock;
    if ((err = ClaimName(lock, d, base, dirLock)) != 0) return err;
    if (fstatat(d->fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    std::string backup;
    err = KeepEntry(*d, base,
                    [&](const std::string& kept) {
                        return Line({jf::kRemoved, Encode(base), Encode(kept), KeptIdText(st)});
                    },
                    backup, dirLock);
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

int KeepRunOutputs()
{
    std::string where;
    int err = 0;
    {
        std::lock_guard<std::mutex> lock(TheJournal().mutex);
        err = CommitRun(where);
    }
    if (err != 0 && err != ECANCELED)
        std::cerr << ("error: cannot commit the outputs in " + where + ": " + std::strerror(err) + "\n");
    return err;
}

bool RunJournalCommitted() { return TheJournal().bCommitted; }

void NoteRunInterrupted() { TheJournal().bInterrupted = true; }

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
        UndoPublished(d.fd, d.path, d.published, "its name holds another file since this run wrote it", counts);
    }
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
    return TheJournal().syncs;
}

int UndoEndedRuns(const std::string& dirPath)
{
    const int fd = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    DirLock dirLock;
    dirLock.Take(fd, dirPath);
    const int undone = UndoEndedRunsAt(fd, dirPath);
    dirLock.Release();
    close(fd);
    return undone;
}
