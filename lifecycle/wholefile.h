// A small file made whole at a name: the one maker of the run journal's file
// and of claim files, with every fallback a file system needs in one place.
//
// The order of the ways, each taken only where the one before cannot be had:
//   1. an unnamed file (O_TMPFILE), written, then linked under the name: whole
//      from the moment it has its name, and the link fails when the name is
//      taken;
//   2. a file under a temporary name (recorded by the caller before it is
//      made, so that a run killed meanwhile leaves nothing unnamed), written,
//      then given the name by a rename that refuses to replace, or a link
//      (sshfs: no unnamed files, no renameat2 flags);
//   3. where the file system has neither (FAT: no hard links, no renameat2),
//      made under its name at once and written: a reader may find it before
//      it is whole.
// A caller that gives no recorder of temporary names (the journal: one cut
// short is no journal, and is left) goes from 1 to 3.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "lifecycle/unique_fd.h"

// Called with a temporary name of the directory before a file is made under
// it: returns 0 or the errno that stops the making.
using RecordTempName = std::function<int(const std::string&)>;

struct WholeFile {
    UniqueFd fd;          // the file, open for reading and writing (closed
                          // where it was linked from a temporary name, 2)
    struct stat st = {};  // as made
    // With EEXIST: whether the way that found the name taken makes files
    // whole as they appear (1 or 2), so that a file there that is no whole
    // one is none in the making either. The kernel answers EEXIST to a link
    // or a rename that refuses to replace before it asks the file system
    // (fusefat has neither), so after 2 the file system is asked at a free
    // name once (per device and process).
    bool bAppearsWhole = false;
};

// Makes the file `name` in the directory with `text`, never over another
// file (see above). Returns 0 (made holds it), EEXIST (the name is taken) or
// errno; nothing of it is left under a name unless it returns 0.
int MakeWholeFileAt(int dirFd, const std::string& name, const std::string& text, const RecordTempName& recordTemp,
                    WholeFile& made);

// A new file under a name not yet taken (O_EXCL), with text; removed again
// when it cannot be written. Returns the descriptor (err 0) or nothing with
// err.
UniqueFd MakeFileAt(int dirFd, const std::string& name, const std::string& text, struct stat& st, int& err);

// Gives the file `from` the name `to` in the directory, never over another
// file: a rename that does not replace, or a link (then `from` goes) where
// the file system cannot refuse to replace in a rename. Returns 0, EEXIST,
// ENOTSUP where neither can be had (no hard links either), or errno; `from`
// keeps the file unless it returns 0. fd (or null): the file open, to tell a
// link made over NFS whose answer was lost; closed before `from` goes after
// a link (FUSE keeps a file removed while open under a hidden name).
int PlaceWithoutReplacing(int dirFd, const std::string& from, const std::string& to, UniqueFd* fd);

// Removes `name` in the directory (or the path `name`, with AT_FDCWD), a
// file this process has just closed
// every descriptor of: where the file system keeps a file removed while
// open under a hidden name (FUSE, fskind::KeepsRemovedOpenFiles), after a
// pause that lets it hear of the close first (the kernel tells it of a
// close on its own, after close returns). Returns 0 or errno.
int RemoveClosed(int dirFd, const std::string& name);

// After a run's small files (claims, journals) have gone from the
// directory, where the file system keeps a file removed while open under a
// hidden name (FUSE: `.fuse_hiddenNNNN`, fskind::KeepsRemovedOpenFiles):
// removes each such hidden file that is the caller's own, so that none is
// left for good. A removal that another process meets with the file open
// (a run reading a claim to judge it) leaves it hidden, and its close may
// race the hiding so that the file system never removes it. Each hidden
// entry is opened relative to the directory (never following a link, never
// waiting) and judged by fstat: a regular file of this user, whose first
// bytes (at most 64 KiB) `isOwn` says are the caller's, is closed and
// removed (RemoveClosed). The directory is looked at again after short
// pauses while any was found, for at most a second in all: a file still
// open elsewhere is hidden anew by its removal, and goes once it is
// closed. Nothing on any other file system, and nothing but one listing of
// the directory when there is no hidden file.
void RemoveHiddenOwnFiles(int dirFd, const std::function<bool(const std::string& head)>& isOwn);

// The flags of renameat2 that the lifecycle asks for.
enum class RenameFlag {
    NoReplace,  // RENAME_NOREPLACE: fails with EEXIST where `to` exists
    Exchange    // RENAME_EXCHANGE: the two names exchange their files
};

// renameat2 with `flag`, and the one memory of what the system refused: a
// kernel without the call (ENOSYS) for the process; a file system without
// the flag (EINVAL, EOPNOTSUPP: NFS, sshfs, FAT) or a profile refusing the
// call (EPERM) for the device of `toDir`, so that the call is not made
// again where it was refused. Returns 0, ENOTSUP where the call or its flag cannot be had
// (now, or known from before), or the call's errno.
int RenameWithFlag(int fromDir, const std::string& from, int toDir, const std::string& to, RenameFlag flag);
