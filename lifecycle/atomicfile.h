// Writing a file under a temporary name in the same directory and renaming it
// over the final name, so a failed write never leaves a half-written file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lifecycle/unique_fd.h"

// CannotCreate means the file could not be created, CannotWrite that writing,
// closing or renaming failed.
enum class AtomicWrite { Ok, CannotCreate, CannotWrite };

// Why the caller may not replace an existing file: the system's reason when
// opening it for writing would be refused to this user (a file of mode 0444
// for anyone but root), or when the file may not leave its name (append-only
// or immutable, "Operation not permitted" even for root), "" when it may be
// written or does not exist yet. Replacing a file by rename needs only a
// writable directory, so the writer asks this first: a file the user made
// read-only is never replaced, and one that cannot be renamed over is
// refused before anything is written rather than at the rename.
std::string ReplaceRefusal(const std::string& fileName);

// Ends the command (FatalError, status 1) with "error: cannot write <name>:
// <reason>" when ReplaceRefusal refuses the file.
void CheckMayReplace(const std::string& fileName);

// CheckMayReplace for every file a command will write, in list order: a
// command that writes several files calls it before its first write, so a
// refused file leaves every other one untouched too.
void CheckMayReplaceAll(const std::vector<std::string>& fileNames);

// A file written as a stream: the bytes go to a temporary file
// `.<base>.tmpXXXXXX` in the directory of the final name, which Commit
// renames over it. An existing file that the caller may not write ends the
// command at construction (CheckMayReplace), before anything is created.
// The temporary file is made and recorded by the run journal
// (CreateRunTempFile of lifecycle/runjournal.h), and Commit publishes it through
// the journal. The file gets the permission bits of the regular file it
// replaces (never a set-id or sticky bit), and its owner and group where the
// process may give them, or 0666 less the umask (also in place of a
// symlink). In a sticky directory a replaced file of another user keeps its
// owner only when that user owns the directory, and otherwise counts as new.
// Every decision is made on descriptors: the name is opened relative to its
// directory without following a link and judged by fstat of what was
// opened, never checked by name and opened later. A symlink is followed only
// where the kernel's protected_symlinks would follow it (in a sticky
// world-writable directory: a link of this user or of the directory's
// owner), through the link judged; any other is replaced like a file. A name
// that exists but is not a regular file (/dev/null, a pipe) is written
// directly, never waiting for a reader of a pipe, where protected_fifos
// would open it: in a sticky world-writable directory another user's pipe,
// socket or device is replaced like that user's link. The first failure removes the
// temporary file and makes every later call fail; Status and ErrorText then
// tell what failed and the system's reason. A writer destroyed without Commit
// removes its temporary file and leaves an existing file untouched.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::string& fileName);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool Write(const void* data, std::size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // Bytes written so far.
    std::int64_t Tell() const { return written_; }
    // Rewrites bytes at an earlier offset (header fields known only at the
    // end). Does nothing on a file written directly, which may not seek.
    bool Patch(std::int64_t offset, const void* data, std::size_t size);
    // Writes what is buffered, closes the file and renames it into place.
    bool Commit();

    AtomicWrite Status() const { return status_; }
    const std::string& ErrorText() const { return errorText_; }
    const std::string& FileName() const { return fileName_; }
    // Where the bytes go until Commit: the temporary file, or the final name
    // when it is written directly; empty once the writer has failed.
    std::string TargetPath() const
    {
        if (status_ != AtomicWrite::Ok) return std::string();
        return tmpPath_.empty() ? fileName_ : tmpPath_;
    }

    // The open file the bytes go to until Commit (-1 once the writer has
    // failed or committed): another program may fill it through this
    // descriptor instead of Write, and Commit still renames it into place.
    // Open for reading too when it is the temporary file.
    int Descriptor() const { return status_ == AtomicWrite::Ok ? fd_.get() : -1; }
    // Whether the bytes go into an existing special file instead of a
    // temporary file.
    bool WritesDirectly() const { return tmpPath_.empty(); }
    // A descriptor of its own, for reading only, of the temporary file that
    // another program filled through Descriptor(): opened anew relative to
    // its directory without following a link, and judged by fstat the same
    // file (a regular file of the same owner, of the same device and inode
    // where inode numbers prove identity). A FUSE file system may refuse
    // reads through the descriptor a file was written by (fusefat: EPERM)
    // and serve them through a new open. -1 with errno set when there is
    // none to be had (a file written directly, a writer that has failed or
    // committed, another file at the temporary name: ESTALE).
    UniqueFd OpenForReadingAgain() const;

private:
    bool Flush();
    bool WriteOut(const char* data, std::size_t size);
    // Starts the write-back of what was written out since the last start.
    void StartWriteBack();
    bool PatchOut(std::int64_t offset, const char* data, std::size_t size);
    bool Failed(int err);

    std::string fileName_;
    std::string tmpPath_;  // empty when writing directly
    UniqueFd fd_;
    std::string buffer_;
    std::int64_t written_ = 0;
    // A temporary file that the commit syncs has its write-back started as
    // it grows (every kWriteBackBytes written out), so that the sync finds
    // little left to write.
    bool writeBack_ = false;
    std::int64_t out_ = 0, writtenBack_ = 0;
    AtomicWrite status_ = AtomicWrite::Ok;
    std::string errorText_;
    bool bCommitted_ = false;
};

// Writes the bytes to fileName through an AtomicFileWriter. On failure no
// temporary file is left, an existing file is untouched and errorText holds
// the system's reason.
AtomicWrite WriteFileAtomically(const std::string& fileName, const std::string& bytes, std::string& errorText);

// What a command says when a text of its cannot be written: built from how
// the write failed and the system's reason.
using WriteFailMessage = std::function<std::string(AtomicWrite status, const std::string& reason)>;

// Writes the text to fileName atomically, or ends the command (FatalError,
// status 1) with failMessage's line; nothing is left of a failed write.
void WriteTextOrFail(const std::string& fileName, std::string_view text, const WriteFailMessage& failMessage);

// Renames the file `from` over `to` (copied through a writer beside `to`
// when they lie on different file systems), under the run journal like a
// Commit (PublishFile of lifecycle/runjournal.h). On failure `to` is as it was
// and errorText holds the reason.
bool MoveFileIntoPlace(const std::string& from, const std::string& to, std::string& errorText);
