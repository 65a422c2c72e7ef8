#include "lifecycle/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "util/error.h"
#include "lifecycle/fdaccess.h"
#include "lifecycle/fskind.h"
#include "lifecycle/runjournal.h"
#include "util/smallfiles.h"

namespace {

// Small writes are gathered up to this size; larger ones go straight out.
constexpr std::size_t kBufferSize = std::size_t{1} << 18;
// The bytes of a temporary file written out between two starts of its
// write-back.
constexpr std::int64_t kWriteBackBytes = std::int64_t{8} << 20;

// The process umask, read without changing it (umask() itself would race
// with other threads creating files).
mode_t CurrentUmask()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        }
    }
    return 022;
}

std::string DirectoryOf(const std::string& fileName)
{
    const auto slash = fileName.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return fileName.substr(0, slash);
}

std::string BaseOf(const std::string& fileName)
{
    const auto slash = fileName.rfind('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

bool SameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What writing a name meets, decided on descriptors: the directory is opened
// once, the name is opened relative to it without following a link, and
// every decision is taken from fstat of what was opened. A link is followed
// only through the descriptor of the link that was judged (its own text,
// read from that descriptor), and the object it names is judged on a
// descriptor of its own.
class JudgedName {
public:
    explicit JudgedName(const std::string& fileName) : base_(BaseOf(fileName))
    {
        if (base_.empty()) return;
        dir_.reset(open(DirectoryOf(fileName).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (dir_.get() < 0 || fstat(dir_.get(), &dirSt_) != 0) return;
        entryFd_.reset(openat(dir_.get(), base_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entryFd_.get() < 0 || fstat(entryFd_.get(), &entry_) != 0) return;
        bEntry_ = true;
        if (!S_ISLNK(entry_.st_mode)) {
            target_ = entry_;
            bTarget_ = true;
            return;
        }
        if (!MayUse(entry_)) return;
        char text[4096];
        const ssize_t n = readlinkat(entryFd_.get(), "", text, sizeof text);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof text)) return;
        linkText_.assign(text, static_cast<std::size_t>(n));
        targetFd_.reset(openat(dir_.get(), linkText_.c_str(), O_PATH | O_CLOEXEC));
        bTarget_ = targetFd_.get() >= 0 && fstat(targetFd_.get(), &target_) == 0;
    }

    // Whether the name exists (as anything, a link not followed included).
    bool Exists() const { return bEntry_; }
    const struct stat& Entry() const { return entry_; }
    bool IsLink() const { return bEntry_ && S_ISLNK(entry_.st_mode); }
    // What a write into the name would reach: the entry, or what a link that
    // may be followed names. False when there is none (a link that is not
    // followed is replaced like a file).
    bool HasTarget() const { return bTarget_; }
    const struct stat& Target() const { return target_; }
    int TargetFd() const { return bTarget_ ? (targetFd_.get() >= 0 ? targetFd_.get() : entryFd_.get()) : -1; }
    // The target's name relative to the directory: the entry, or the text
    // of the link followed to it.
    int DirFd() const { return dir_.get(); }
    const std::string& TargetName() const { return IsLink() ? linkText_ : base_; }
    // The name itself, in its directory (what a run claims).
    const std::string& Base() const { return base_; }

    // Whether the bytes go into the existing object itself rather than into
    // a new file renamed over the name: a special file (/dev/null, a pipe)
    // reached through a link that may be followed, or one this process may
    // use where it lies. Another user's pipe, socket or device in a shared
    // directory is replaced like that user's link.
    bool WritesDirectly() const
    {
        if (!bTarget_ || S_ISREG(target_.st_mode) || S_ISDIR(target_.st_mode)) return false;
        return IsLink() || MayUse(entry_);
    }

    // Opens the judged special file for writing without waiting for a
    // reader of a pipe: by the name (or the followed link's text) again,
    // then fstat must find the very object judged, or the name changed in
    // between and nothing is written. Returns the descriptor, or none
    // (errno set).
    UniqueFd OpenDirectly() const
    {
        const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        UniqueFd fd(IsLink() ? openat(dir_.get(), linkText_.c_str(), flags)
                             : openat(dir_.get(), base_.c_str(), flags | O_NOFOLLOW));
        if (!fd) return fd;
        struct stat st{};
        if (fstat(fd.get(), &st) != 0 || !SameObject(st, target_)) {
            fd.reset();
            errno = EAGAIN;
            return fd;
        }
        const int now = fcntl(fd.get(), F_GETFL);
        if (now >= 0) fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK);
        return fd;
    }

    // In a sticky directory a replaced file keeps its owner only when it is
    // this user's or the directory's: one planted by another user gives its
    // replacement nothing.
    bool KeepsOwner() const
    {
        if (!bEntry_ || !S_ISREG(entry_.st_mode)) return false;
        return entry_.st_uid == geteuid() || (dirSt_.st_mode & S_ISVTX) == 0 || entry_.st_uid == dirSt_.st_uid;
    }

private:
    // Whether an entry of the directory that is not a regular file may be
    // used as it is (a link followed, a special file written into), as the
    // kernel's protected_symlinks and protected_fifos decide: everywhere but
    // in a sticky world-writable directory, where only an entry of this user
    // or of the directory's owner is.
    bool MayUse(const struct stat& e) const
    {
        const bool bShared = (dirSt_.st_mode & S_ISVTX) != 0 && (dirSt_.st_mode & S_IWOTH) != 0;
        return !bShared || e.st_uid == geteuid() || e.st_uid == dirSt_.st_uid;
    }

    std::string base_;
    UniqueFd dir_;
    struct stat dirSt_{};
    UniqueFd entryFd_;
    struct stat entry_{};
    bool bEntry_ = false;
    std::string linkText_;
    UniqueFd targetFd_;
    struct stat target_{};
    bool bTarget_ = false;
};

// Why the judged file may not be replaced, or "". Only a regular file is
// replaced; any other name is opened as it is and reports its own failure.
// The kernel decides with the effective ids, as for open(O_WRONLY): root
// passes whatever the mode, a read-only file system refuses everyone, an
// access list counts. A file at the name itself (not through a link, which
// is what the rename replaces then) must also be free to leave it: an
// append-only one may be written, but not renamed over. The file asked
// about is the one judged.
std::string RefusalOf(const JudgedName& name)
{
    // A name this run could not claim is refused before any work, whatever
    // stands under it.
    if (std::string claim = ClaimNameRefusal(name.DirFd(), name.Base()); !claim.empty()) return claim;
    if (!name.HasTarget() || !S_ISREG(name.Target().st_mode)) return std::string();
    int err = WriteAccess(name.TargetFd(), name.DirFd(), name.TargetName().c_str(), name.IsLink());
    if (err == 0 && !name.IsLink()) err = ReplaceAttributes(name.TargetFd(), name.DirFd(), name.TargetName().c_str());
    // Gone meanwhile (ESTALE: sshfs, NFS, once another process has replaced
    // it): nothing of it is refused.
    return err == 0 || err == ENOENT || err == ESTALE ? std::string() : std::string(std::strerror(err));
}

void FailOnRefusal(const std::string& fileName, const JudgedName& name)
{
    const std::string reason = RefusalOf(name);
    if (!reason.empty()) Fail("error: cannot write " + fileName + ": " + reason);
}

}  // namespace

std::string ReplaceRefusal(const std::string& fileName)
{
    if (fileName.empty()) return std::string();
    return RefusalOf(JudgedName(fileName));
}

void CheckMayReplace(const std::string& fileName)
{
    if (!fileName.empty()) FailOnRefusal(fileName, JudgedName(fileName));
}

void CheckMayReplaceAll(const std::vector<std::string>& fileNames)
{
    for (const std::string& name : fileNames) CheckMayReplace(name);
}

AtomicFileWriter::AtomicFileWriter(const std::string& fileName) : fileName_(fileName)
{
    auto cannotCreate = [this](int err) {
        status_ = AtomicWrite::CannotCreate;
        errorText_ = std::strerror(err);
    };
    if (fileName.empty() || fileName.back() == '/') {
        cannotCreate(ENOENT);
        return;
    }
    // The file judged for the refusal is the one written.
    const JudgedName name(fileName);
    FailOnRefusal(fileName, name);
    if (name.HasTarget() && S_ISDIR(name.Target().st_mode)) {
        cannotCreate(EISDIR);
        return;
    }
    if (name.WritesDirectly()) {
        // Never waits for a reader: a pipe nobody reads fails at once.
        fd_ = name.OpenDirectly();
        if (!fd_) cannotCreate(errno);
        return;
    }
    // The regular file replaced gives the new file its mode, and its owner
    // where KeepsOwner allows; the replacement of a symlink or of another
    // user's special file belongs to the process.
    const bool bOwnEntry = name.KeepsOwner();
    const struct stat entry = name.Entry();
    fd_.reset(CreateRunTempFile(fileName, tmpPath_, &writeBack_));
    if (!fd_) {
        cannotCreate(errno);
        return;
    }
    // Keep the owner and group of a file being replaced where the process
    // may give them (root; any user for a group of its own), then its mode,
    // since a change of owner clears the set-id bits; never a set-id or
    // sticky bit. A new file gets 0666 less the umask. On a file system that
    // keeps no modes (FAT) the file has the mode it gives every file, and the
    // refused change is no failure; a refusal anywhere else is.
    if (bOwnEntry && (entry.st_uid != geteuid() || entry.st_gid != getegid())) {
        if (fchown(fd_.get(), entry.st_uid, entry.st_gid) != 0 && errno == EPERM)
            fchown(fd_.get(), static_cast<uid_t>(-1), entry.st_gid);
    }
    const mode_t mode = bOwnEntry ? (entry.st_mode & 0777) : (0666 & ~CurrentUmask());
    if (fchmod(fd_.get(), mode) != 0) {
        const int err = errno;
        if (!fskind::ModeChangeNotKept(fd_.get(), err)) Failed(err);
    }
}

UniqueFd AtomicFileWriter::OpenForReadingAgain() const
{
    if (Descriptor() < 0 || WritesDirectly()) {
        errno = EBADF;
        return UniqueFd();
    }
    const UniqueFd dir(open(DirectoryOf(tmpPath_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return UniqueFd();
    UniqueFd fd(openat(dir.get(), BaseOf(tmpPath_).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return UniqueFd();
    struct stat written{}, opened{};
    if (fstat(fd_.get(), &written) != 0 || fstat(fd.get(), &opened) != 0) return UniqueFd();
    const bool bSame = S_ISREG(opened.st_mode) && opened.st_uid == written.st_uid &&
                       (!fskind::InodesProveIdentity(fd.get()) || SameObject(opened, written));
    if (!bSame) {
        errno = ESTALE;
        return UniqueFd();
    }
    return fd;
}

AtomicFileWriter::~AtomicFileWriter()
{
    fd_.reset();
    DropRunTempFile(tmpPath_);
}


bool AtomicFileWriter::Failed(int err)
{
    status_ = AtomicWrite::CannotWrite;
    errorText_ = RunJournalErrorText(err);
    buffer_.clear();
    fd_.reset();
    DropRunTempFile(tmpPath_);
    return false;
}

bool AtomicFileWriter::WriteOut(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd_.get(), data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failed(errno);
        }
        if (n == 0) return Failed(EIO);
        data += n;
        size -= static_cast<std::size_t>(n);
        out_ += n;
    }
    if (writeBack_ && out_ - writtenBack_ >= kWriteBackBytes) StartWriteBack();
    return true;
}

void AtomicFileWriter::StartWriteBack()
{
    // Only started, never waited for: the commit's sync still makes the file
    // durable. A file system or a sandbox that refuses it leaves all of it
    // to that sync.
    if (sync_file_range(fd_.get(), writtenBack_, out_ - writtenBack_, SYNC_FILE_RANGE_WRITE) != 0) {
        writeBack_ = false;
        return;
    }
    writtenBack_ = out_;
}

bool AtomicFileWriter::Flush()
{
    if (buffer_.empty()) return true;
    const bool bOk = WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    return bOk;
}

bool AtomicFileWriter::Write(const void* data, std::size_t size)
{
    if (status_ != AtomicWrite::Ok) return false;
    if (size == 0) return true;
    const char* p = static_cast<const char*>(data);
    if (buffer_.size() + size > kBufferSize && !Flush()) return false;
    if (size >= kBufferSize) {
        if (!WriteOut(p, size)) return false;
    } else {
        buffer_.append(p, size);
    }
    written_ += static_cast<std::int64_t>(size);
    return true;
}

bool AtomicFileWriter::Patch(std::int64_t offset, const void* data, std::size_t size)
{
    if (status_ != AtomicWrite::Ok) return false;
    if (tmpPath_.empty()) return true;
    if (!Flush()) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = pwrite(fd_.get(), p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failed(errno);
        }
        if (n == 0) return Failed(EIO);
        p += n;
        offset += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFileWriter::Commit()
{
    if (status_ != AtomicWrite::Ok) return false;
    if (!Flush()) return false;
    if (const int err = fd_.Close(); err != 0) return Failed(err);
    if (tmpPath_.empty()) return true;
    if (const int err = PublishFile(tmpPath_, fileName_); err != 0) return Failed(err);
    tmpPath_.clear();
    return true;
}

AtomicWrite WriteFileAtomically(const std::string& fileName, const std::string& bytes, std::string& errorText)
{
    AtomicFileWriter out(fileName);
    if (out.Write(bytes.data(), bytes.size())) out.Commit();
    errorText = out.ErrorText();
    return out.Status();
}

void WriteTextOrFail(const std::string& fileName, std::string_view text, const WriteFailMessage& failMessage)
{
    AtomicFileWriter out(fileName);
    if (out.Write(text)) out.Commit();
    if (out.Status() != AtomicWrite::Ok) Fail(failMessage(out.Status(), out.ErrorText()));
}

bool MoveFileIntoPlace(const std::string& from, const std::string& to, std::string& errorText)
{
    const int err = PublishFile(from, to);
    if (err == 0) return true;
    if (err != EXDEV) {
        errorText = RunJournalErrorText(err);
        return false;
    }
    // Another file system: copied in blocks through a writer beside the final
    // name (a network trajectory may not fit in memory).
    std::ifstream in(from, std::ios::binary);
    AtomicFileWriter out(to);
    std::vector<char> buffer(std::size_t{1} << 16);
    while (out.Status() == AtomicWrite::Ok && (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
                                              in.gcount() > 0))
        out.Write(buffer.data(), static_cast<std::size_t>(in.gcount()));
    if (!in.eof()) {
        errorText = out.Status() == AtomicWrite::Ok ? std::strerror(EIO) : out.ErrorText();
        return false;
    }
    if (!out.Commit()) {
        errorText = out.ErrorText();
        return false;
    }
    unlink(from.c_str());
    return true;
}
