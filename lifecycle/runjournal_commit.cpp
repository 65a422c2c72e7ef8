// The commit of a run, and its rollback: how a run ends (lifecycle/runjournal.h).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "lifecycle/interrupt.h"
#include "lifecycle/runjournal_internal.h"

namespace runjournal {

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
    for (auto& d : j.dirs) DropClaims(*d);
    for (auto it = j.dirs.rbegin(); it != j.dirs.rend(); ++it) {
        JournalDir& d = **it;
        if (d.journalFd >= 0) {
            unlinkat(d.fd, d.journalName.c_str(), 0);
            close(d.journalFd);
        }
        close(d.fd);
    }
    j.dirs.clear();
}

namespace {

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
    if (const int err = CheckClaimsHeld(where); err != 0) return err;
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

}  // namespace runjournal

using namespace runjournal;

int KeepRunOutputs()
{
    std::string where;
    int err = 0;
    {
        std::lock_guard<std::mutex> lock(TheJournal().mutex);
        err = CommitRun(where);
    }
    if (err != 0 && err != ECANCELED)
        std::cerr << ("error: cannot commit the outputs in " + where + ": " + RunJournalErrorText(err) + "\n");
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
        // A file the run removed (and said so) is back: said too.
        for (const Published& p : d.published) {
            FileId now;
            if (p.ids.empty() && !p.backup.empty() && LookUp(d.fd, p.name, now) && now.SameFile(p.kept))
                std::cerr << ("note: the earlier " + InDir(d.path, p.name) +
                              " that this run removed is put back, as the run did not complete\n");
        }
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

