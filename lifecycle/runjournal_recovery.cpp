// Recovery: what the journal of an ended run records is undone (or, for a
// run that committed, completed) by a later run, which first takes the
// journal by renaming it, so that no two runs end one journal together.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "lifecycle/runjournal_internal.h"

namespace runjournal {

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

namespace {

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

// Ends, in the directory, the journal file `journalName` (taken by this
// run, read as rec) of the ended run `run`: a committed run only drops its
// kept copies, any other is undone; its temporary files and claims go, then
// the file. Says what it did in one note (none for a journal that records
// nothing: one a run held only while it ended others).
void FinishJournal(int dirFd, const std::string& dirPath, const std::string& journalName, const std::string& run,
                   JournalRecord& rec, bool bCommitted)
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
    DropClaimsOf(dirFd, run, rec.claims);
    unlinkat(dirFd, journalName.c_str(), 0);
    if (TheJournal().bSyncs) fsync(dirFd);
    const bool bEmpty = rec.tag.empty() && rec.published.empty() && rec.temps.empty() && rec.claims.empty() &&
                        rec.others.empty() && rec.version >= 2;
    if (bEmpty) return;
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

// A journal of this run that names only it, held while this run ends the
// journals of others in a directory where it has none of its own: the
// <holder> of the names it takes. Removed when this object goes; the next
// run undoes it (it records nothing) when this one is killed meanwhile.
class HolderJournal {
public:
    HolderJournal(int dirFd) : dirFd_(dirFd) {}
    ~HolderJournal()
    {
        if (!run_.empty()) unlinkat(dirFd_, JournalNameOf(run_).c_str(), 0);
    }
    HolderJournal(const HolderJournal&) = delete;
    HolderJournal& operator=(const HolderJournal&) = delete;
    // Its <run>, made on the first call ("" when it cannot be made).
    const std::string& Run()
    {
        for (int attempt = 0; run_.empty() && attempt < 20; ++attempt) {
            const std::string run = std::to_string(getpid()) + "." + RandomSuffix();
            const std::string text = Line({jf::kHeader}) + Line({jf::kOwner, RunIdentityText(ThisRunIdentity())});
            if (MakeWholeFile(nullptr, dirFd_, JournalNameOf(run), text, false) == 0) run_ = run;
            else if (errno != EEXIST) break;
        }
        return run_;
    }

private:
    int dirFd_;
    std::string run_;
};

// Whether the run `holder`, ending a journal, is live: its own journal in
// the directory names a run that has not ended. A run removes its journal
// last, so one that is gone (or being ended itself) has ended.
bool HolderLive(int dirFd, const std::string& holder)
{
    JournalRecord h;
    const std::string name = JournalNameOf(holder);
    if (!ReadJournalAt(dirFd, name, h)) return Exists(dirFd, name);
    return JudgeRun(h.owner, -1).state != RunState::Ended;
}

// The name of the journal of the run `run` in the directory, under its own
// name or being ended by another run (holder set); false when there is none.
bool FindJournalOfRun(int dirFd, const std::string& run, std::string& name, std::string& holder)
{
    name = JournalNameOf(run);
    holder.clear();
    if (Exists(dirFd, name)) return true;
    for (const std::string& other : JournalNamesIn(dirFd)) {
        std::string r;
        if (SplitJournalName(other, r, holder) && r == run && !holder.empty()) {
            name = other;
            return true;
        }
    }
    holder.clear();
    return false;
}

// What a journal of another run was found to be.
enum class RunFound { Undone, Live, Left };

RunFound UndoJournalFile(int dirFd, const std::string& dirPath, const std::string& journalName,
                         HolderJournal& holderJournal, const std::string& holderRun);

// Completes the other journal `path` of a committed run whose commit point
// is the journal `mainId`. True when it is gone (or is no journal of that
// run); false when it cannot be ended now (another run is ending it).
bool CompleteOtherJournal(const std::string& path, const FileId& mainId)
{
    std::string dirPath, name, run, holder;
    SplitName(path, dirPath, name);
    if (!SplitJournalName(name, run, holder)) return true;
    const int dirFd = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return errno == ENOENT;
    bool bDone = true;
    std::string found;
    if (FindJournalOfRun(dirFd, run, found, holder)) {
        JournalRecord rec;
        if (ReadJournalAt(dirFd, found, rec) && rec.mainId.SameFile(mainId)) {
            HolderJournal holderJournal(dirFd);
            bDone = UndoJournalFile(dirFd, dirPath, found, holderJournal, "") == RunFound::Undone;
        }
    }
    close(dirFd);
    return bDone;
}

// Undoes the run of one journal file in the directory when its run has
// ended (Undone: the file is gone now), taking it first under the name of
// this run's journal there (`holderRun`, or one made for the while).
RunFound UndoJournalFile(int dirFd, const std::string& dirPath, const std::string& journalName,
                         HolderJournal& holderJournal, const std::string& holderRun)
{
    std::string run, holder;
    if (!SplitJournalName(journalName, run, holder) || IsOwnJournal(journalName)) return RunFound::Left;
    if (!holder.empty() && HolderLive(dirFd, holder)) return RunFound::Left;
    const int fd = openat(dirFd, journalName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return RunFound::Left;
    JournalRecord rec;
    if (!ReadJournal(fd, rec)) {
        close(fd);
        return RunFound::Left;
    }
    // An earlier build's journal is judged by its lock, as that build does;
    // verdict.lock keeps that build's runs off it until this function returns.
    const RunVerdict verdict = JudgeRun(rec.owner, rec.version < 2 ? fd : -1);
    if (verdict.state != RunState::Ended) {
        if (verdict.state == RunState::Unknown && TheJournal().leftNoted.insert(InDir(dirPath, journalName)).second)
            std::cerr << ("note: left the journal " + InDir(dirPath, journalName) + " of run " +
                          std::to_string(rec.owner.owner.pid) + " as it is: " + verdict.why + "\n");
        close(fd);
        return verdict.state == RunState::Live ? RunFound::Live : RunFound::Left;
    }
    const std::string mine = holderRun.empty() ? holderJournal.Run() : holderRun;
    const std::string taken = JournalNameOf(run) + "." + jf::kBy + "." + mine;
    // The rename succeeds for one run only; read again once it has: a run
    // that ended a moment ago may have finished its journal after the first
    // reading (and removed it).
    struct stat st{};
    rec = JournalRecord();
    if (mine.empty() || renameat(dirFd, journalName.c_str(), dirFd, taken.c_str()) != 0 || fstat(fd, &st) != 0 ||
        st.st_nlink == 0 || !ReadJournal(fd, rec)) {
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
        FinishJournal(dirFd, dirPath, taken, run, rec, bCommitted);
    } else {
        renameat(dirFd, taken.c_str(), dirFd, journalName.c_str());
        std::cerr << ("note: left the journal " + InDir(dirPath, journalName) + " of run " +
                      std::to_string(rec.owner.owner.pid) + ": another run is completing it\n");
    }
    close(fd);
    return bOthersDone ? RunFound::Undone : RunFound::Left;
}

}  // namespace

int UndoEndedRunsAt(int dirFd, const std::string& dirPath, const std::string& holderRun)
{
    HolderJournal holderJournal(dirFd);
    int undone = 0;
    for (const std::string& name : JournalNamesIn(dirFd))
        if (UndoJournalFile(dirFd, dirPath, name, holderJournal, holderRun) == RunFound::Undone) ++undone;
    return undone;
}

bool JournalOfRunIsThere(int dirFd, const std::string& run)
{
    std::string name, holder;
    return FindJournalOfRun(dirFd, run, name, holder) && (holder.empty() || HolderLive(dirFd, holder));
}

}  // namespace runjournal

int UndoEndedRuns(const std::string& dirPath)
{
    using namespace runjournal;
    const int fd = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::lock_guard<std::mutex> lock(TheJournal().mutex);
    const int undone = UndoEndedRunsAt(fd, dirPath, "");
    close(fd);
    return undone;
}
