// The commit of a run, and its rollback: how a run ends
// (lifecycle/runjournal_commit.h).
#include "lifecycle/runjournal_commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <set>

#include "lifecycle/runjournal_recovery.h"

namespace runjournal {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

void RollBackDirs(const JournalDirs& dirs, const std::function<bool(const std::string&)>& isOwnJournal,
                  const std::function<bool(const JournalDir&, const std::string&)>& mayChange)
{
    // Directories in the reverse order of their first write, like the files.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
        const JournalDir& d = **it;
        const JournalDirLookups seen(d.fd, isOwnJournal);
        const HeldNamesHoldOurs lookups(seen, d.published, [&](const std::string& name) { return mayChange(d, name); });
        PerformUndo(d.fd, d.path, PlanUndo(d.published, "its name holds another file since this run wrote it", lookups),
                    [&](const std::string& name) { return mayChange(d, name); });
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

}  // namespace runjournal
