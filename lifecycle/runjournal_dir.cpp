// A directory of a run and the steps on it that the journal's parts share
// (lifecycle/runjournal_dir.h).
#include "lifecycle/runjournal_dir.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace runjournal {

// Cuts by length without comparing the prefix; a name shorter than it makes substr throw.
std::string RunPartOf(const JournalDir& d) { return d.journalName.substr(std::strlen(jf::kPrefix)); }

bool Syncs(const JournalDir& d) { return d.durable && d.syncs != nullptr && d.syncs->bOn; }

int SyncIn(const JournalDir& d, int fd, SyncKind kind)
{
    // Success without a sync, and uncounted, so callers need not ask first.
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
    // A failed write may leave errno at 0, which would read as success.
    if (!WriteAllTo(d.journalFd, line)) return errno != 0 ? errno : EIO;
    // The line stays in the file when this fails; CommitDirs truncates it away.
    if (bSync && SyncIn(d, d.journalFd, SyncKind::Data) != 0) return errno;
    return 0;
}

int MakeJournalDurable(JournalDir& d)
{
    if (d.bJournalDurable) return 0;
    // Syncing the file does not persist its name, hence the directory too; a failure leaves the
    // flag unset, so a later call retries both.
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

}  // namespace runjournal
