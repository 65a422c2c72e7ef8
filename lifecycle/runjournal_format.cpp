// The journal's file format (lifecycle/runjournal.h): writing its words and
// reading a journal file back.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "lifecycle/filewords.h"
#include "lifecycle/runjournal_format.h"
#include "lifecycle/unique_fd.h"

namespace runjournal {

// Nanoseconds since the epoch in one number: 5 s and 7 ns give 5000000007. The widening comes
// before the multiplication, so the product is made in 64 bits even where time_t is narrower.
FileId IdOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// The coarsest modification time a file system keeps (FAT's two seconds).
constexpr long long kCoarsestTimeNs = 2000000000LL;

Recognised Recognise(const FileId& recorded, const FileId& found, bool bInodesProve)
{
    if (!bInodesProve) {
        // An mtime of 0 stands for none recorded; compared as a time, it would make every such
        // record Other.
        if (recorded.mtime == 0) return Recognised::Unknown;
        // Such a file system may keep a time coarser than the one its
        // client showed when the file was new (FAT keeps two seconds).
        const long long apart = recorded.mtime > found.mtime ? recorded.mtime - found.mtime : found.mtime - recorded.mtime;
        // The bound is exclusive: times 1999999999 ns apart are still Same, exactly two seconds
        // apart are Other.
        return apart < kCoarsestTimeNs ? Recognised::Same : Recognised::Other;
    }
    // A file recorded before it was made has no identity yet, so it is Unknown rather than a
    // mismatch.
    if (recorded.dev == 0 && recorded.ino == 0) return Recognised::Unknown;
    const bool bSame = recorded.SameFile(found) && (recorded.mtime == 0 || recorded.mtime == found.mtime);
    return bSame ? Recognised::Same : Recognised::Other;
}

// The three words in the order ParseJournal reads them back from T and P lines.
std::string IdText(const FileId& id)
{
    return std::to_string(id.dev) + " " + std::to_string(id.ino) + " " + std::to_string(id.mtime);
}




// "/a" gives "/" and "a", "a" gives "." and "a", and "x/y/" gives "x/y" with an empty base. dir is
// written before path is read for base, so dir must not be the same string as path.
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

// Base "a.txt" with tag "Ab12Cd" gives ".a.txt.oldAb12Cd". The recovery plan finds copies by this
// same shape and takes a base of kMaxBase characters as possibly cut, so both sides must change
// together.
std::string KeptName(const std::string& base, const std::string& tag)
{
    return "." + base.substr(0, kMaxBase) + ".old" + tag;
}


// A symbolic link is looked up as itself, not as its target. Any failure, not only a missing
// entry, returns false and leaves id as it was.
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

// Asked of names after decoding, since they are used relative to a directory's descriptor and a
// slash or ".." would lead out of it.
bool IsEntryName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Words are joined as given, so a name must already be encoded or its blanks would split it. The
// final newline is what marks the line as complete to ParseJournal.
std::string Line(std::initializer_list<std::string> words)
{
    std::string line;
    for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
    return line + "\n";
}

std::string KeptIdText(const struct stat& st)
{
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + " " +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

namespace {

// The kept file's identity at the end of a P or R line, where the line
// gives one: for the entry's first kept copy only.
void KeptIdFrom(std::istringstream& row, Published& p)
{
    unsigned long long dev = 0, ino = 0;
    // The row must stand just after the backup word. Where the two numbers are missing, the read
    // fails and kept stays all 0.
    if (!p.backup.empty() && p.kept == FileId{} && row >> dev >> ino)
        p.kept = {static_cast<dev_t>(dev), static_cast<ino_t>(ino), 0};
}

// The version of a journal's first line: "tarvelix-run <version>", 0 when
// it is no journal's.
int VersionOf(const std::string& line)
{
    const std::string word = std::string(jf::kHeaderWord) + " ";
    if (line.rfind(word, 0) != 0) return 0;
    const std::string number = line.substr(word.size());
    // At most three digits, so atoi cannot overflow; "tarvelix-run 2" gives 2, "tarvelix-run 2x"
    // gives 0.
    if (number.empty() || number.size() > 3 || !std::all_of(number.begin(), number.end(), ::isdigit)) return 0;
    return std::atoi(number.c_str());
}

}  // namespace

// Only the first two lines can make this fail; later lines that do not parse are skipped. Lists in
// rec are added to, not cleared, so it must come in fresh, and after a failure it may be partly
// filled.
bool ParseJournal(const std::string& text, JournalRecord& rec)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) return false;
    rec.version = VersionOf(line);
    if (rec.version < 1 || rec.version > jf::kVersion) return false;
    const std::string owner = std::string(jf::kOwner) + " ";
    if (!std::getline(in, line) || line.rfind(owner, 0) != 0 || !ParseRunIdentity(line.substr(owner.size()), rec.owner))
        return false;
    // Positions rather than pointers, since push_back may move the entries; a reference from
    // entry() holds only until the next call.
    std::map<std::string, std::size_t> index;
    // The first line for a name fixes its place and its backup. "P 8 42 5 a .a.oldAb12Cd" followed
    // by "P 8 43 6 a +" gives one entry with two ids and the first backup.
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
    // getline sets eof only when it meets the end before a newline, so a complete last line is
    // still read.
    while (std::getline(in, line)) {
        // A line cut by the end of the run (no newline after it) is ignored.
        if (in.eof()) break;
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
            // A tag of another length is ignored; with no tag, the plan looks for no kept copies
            // beyond those the lines name.
            if (row >> tag && tag.size() == 6) rec.tag = tag;
            continue;
        }
        if (kind == jf::kClaim) {
            std::string name;
            if (row >> name && IsEntryName(Decode(name))) rec.claims.push_back(Decode(name));
            continue;
        }
        if (kind == jf::kWaits) {
            std::string path, run;
            // Cleared before reading, so a later W line replaces the earlier wait even when it
            // names none.
            rec.waitsFor.clear();
            rec.waitsForRun.clear();
            if (row >> path && path != jf::kNone && row >> run) {
                rec.waitsFor = Decode(path);
                rec.waitsForRun = run;
            }
            continue;
        }
        std::string name, backup;
        bool bOk = true;
        if (kind == jf::kRemoved) {
            // A name removed in the run: "R <name> <backup>" (complete lines only).
            if (!(row >> name >> backup)) continue;
            name = Decode(name);
            const std::string kept = backupOf(backup, bOk);
            // The checks come before entry(), which would otherwise add the bad name. No id is
            // added: a removal alone never makes a file now under the name the run's own.
            if (IsEntryName(name) && bOk) KeptIdFrom(row, entry(name, kept));
            continue;
        }
        unsigned long long dev = 0, ino = 0;
        long long mtime = 0;
        if (!(row >> dev >> ino >> mtime >> name)) continue;
        const FileId id{static_cast<dev_t>(dev), static_cast<ino_t>(ino), mtime};
        name = Decode(name);
        if (!IsEntryName(name)) continue;
        if (kind == jf::kTemp) {
            // The name is kept even with no id: "T 0 0 0 x" leaves an empty list, for which
            // PlanEnding goes by the file's owner, and a later "T 8 42 0 x" adds the identity.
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

bool ReadJournal(int fd, JournalRecord& rec, std::string* unreadable)
{
    if (unreadable != nullptr) unreadable->clear();
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
    // An oversized file is read only up to the limit, enough for its first line to tell the
    // version below.
    std::string text(static_cast<std::size_t>(std::min<off_t>(st.st_size, kMaxJournalSize)), '\0');
    const ssize_t n = pread(fd, text.data(), text.size(), 0);
    if (n < 0) return false;
    text.resize(static_cast<std::size_t>(n));
    if (st.st_size <= kMaxJournalSize && ParseJournal(text, rec)) return true;
    if (unreadable != nullptr) {
        // Version 3 is reported as a newer build's; 0, or a known version whose content failed, as
        // damaged.
        const int version = VersionOf(text.substr(0, text.find('\n')));
        *unreadable = version > jf::kVersion ? "a newer build's: " + std::string(jf::kHeaderWord) + " " +
                                                   std::to_string(version)
                                             : std::string("damaged");
    }
    return false;
}

bool ReadJournalAt(int dirFd, const std::string& name, JournalRecord& rec)
{
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on a FIFO,
    // which ReadJournal then turns away as not regular.
    const UniqueFd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    return fd && ReadJournal(fd.get(), rec);
}

std::vector<std::string> JournalNamesIn(int dirFd)
{
    std::vector<std::string> names;
    ForEachEntry(dirFd, [&](const std::string& name) {
        if (name.rfind(jf::kPrefix, 0) == 0) names.push_back(name);
    });
    // Directory order is unspecified; sorting gives callers a stable one. Names are matched by
    // prefix alone, so SplitJournalName may still refuse some.
    std::sort(names.begin(), names.end());
    return names;
}

// ".tarvelix-run.12.Ab12Cd.by.34.Ef34Gh" gives run "12.Ab12Cd" and holder "34.Ef34Gh"; without the
// ".by." part the holder is empty. A name ending in ".by." is refused, though run and holder are
// already written by then.
bool SplitJournalName(const std::string& name, std::string& run, std::string& holder)
{
    const std::size_t prefix = std::strlen(jf::kPrefix);
    if (name.rfind(jf::kPrefix, 0) != 0) return false;
    const std::string rest = name.substr(prefix);
    const std::string by = std::string(".") + jf::kBy + ".";
    const auto at = rest.find(by);
    run = rest.substr(0, at);
    holder = at == std::string::npos ? std::string() : rest.substr(at + by.size());
    return !run.empty() && (at == std::string::npos || !holder.empty());
}

std::string JournalNameOf(const std::string& run) { return jf::kPrefix + run; }

}  // namespace runjournal
