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
    UniqueFd fd;          // the file, open for reading and writing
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
// keeps the file unless it returns 0. fd (or -1): the file, to tell a link
// made over NFS whose answer was lost.
int PlaceWithoutReplacing(int dirFd, const std::string& from, const std::string& to, int fd);

// Whether renameat2 is known to be missing in this process (a kernel before
// 3.15, or a profile refusing it: asked once).
bool Renameat2Missing();
// Whether an error of renameat2 says that the call or its flag cannot be had
// here (EINVAL: a file system without it; ENOSYS, EPERM: the kernel or a
// profile), so that a fallback stands in; ENOSYS is remembered.
bool RenameFlagRefused(int err);
