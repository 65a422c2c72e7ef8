// A directory a run writes into, as the run journal keeps it: the real
// directory's descriptor, its journal file, what the run published there and
// (its claims are the run's claims', lifecycle/runjournal_claims.h); and the steps on it that the journal's parts share
// (appending a line to its journal, syncing). It knows nothing of the state
// of the run it is part of beyond the syncs it is given.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lifecycle/runjournal_format.h"
#include "lifecycle/unique_fd.h"

namespace runjournal {

// Whether a run syncs, and how many syncs it has made: one for the run,
// shared by its directories.
struct JournalSyncs {
    bool bOn = true;
    std::uint64_t count = 0;
};

// A directory the run writes into: its descriptor (the real directory,
// whatever the name it was reached by), the path it was first named by (for
// messages), its journal file with the tag of its kept copies, and what the
// run published there, oldest first.
struct JournalDir {
    FileId id;
    // The directory and its journal file are owned by these; `fd` and
    // `journalFd` are their descriptors as the journal's parts read them
    // (-1: none), set together with them and gone with them.
    UniqueFd dirOwner;
    UniqueFd journalOwner;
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
    // Whether inode numbers prove identity there (fskind::InodesProveIdentity):
    // where they do not, the journal knows a published file by its time.
    bool bInodesProve = true;
    // The run's syncs (never null once the directory is the run's).
    JournalSyncs* syncs = nullptr;
    std::vector<Published> published;
    std::map<std::string, std::size_t> index;  // name -> position in published
};

// The directories of a run, in the order of its first write into each.
using JournalDirs = std::vector<std::unique_ptr<JournalDir>>;

// The <run> part of this run's journal names, "<pid>.<tag>".
std::string RunPartOf(const JournalDir& d);

enum class SyncKind { File, Data, FileSystem };
// A sync of a file of the directory, of the directory itself, or of its
// file system, where the directory is durable and syncs are on; counted.
// Returns 0 or -1 (errno).
int SyncIn(const JournalDir& d, int fd, SyncKind kind);
// Whether the directory's syncs are made (a durable directory of a run whose
// syncs are on): SyncIn does nothing elsewhere.
bool Syncs(const JournalDir& d);
int AppendLine(JournalDir& d, const std::string& line, bool bSync);
// The journal file and its directory entry on the disk. Returns 0 or errno.
int MakeJournalDurable(JournalDir& d);
// The directory holding the run's commit point: the first one it writes
// into outside its scratch directories (null before there is one).
JournalDir* CommitDir(const JournalDirs& dirs);

}  // namespace runjournal
