#include "util/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

#include "util/error.h"
#include "util/interrupt.h"
#include "util/runjournal.h"
#include "util/smallfiles.h"

namespace {

// Small writes are gathered up to this size; larger ones go straight out.
constexpr std::size_t kBufferSize = std::size_t{1} << 18;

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

// The temporary files being written right now, and whether the process is
// being stopped by a signal (then no write is completed any more: the writer
// waits for the end of the process instead of renaming a file into place).
struct TempRegistry {
    std::mutex mutex;
    std::set<std::string> paths;
    bool bStopping = false;
};

TempRegistry& Temps()
{
    static TempRegistry registry;
    return registry;
}

std::string DirectoryOf(const std::string& fileName)
{
    const auto slash = fileName.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return fileName.substr(0, slash);
}

// Removes the temporary file unless the signal path has removed it already.
void DropTemp(std::string& tmpPath)
{
    if (tmpPath.empty()) return;
    std::lock_guard<std::mutex> lock(Temps().mutex);
    if (Temps().paths.erase(tmpPath) > 0) unlink(tmpPath.c_str());
    tmpPath.clear();
}

// The registry's lock, for a step that completes a write; when the process
// is being stopped by a signal the step never happens (the thread waits for
// the end of the process).
std::unique_lock<std::mutex> LockForWrite()
{
    std::unique_lock<std::mutex> lock(Temps().mutex);
    if (Temps().bStopping) {
        lock.unlock();
        WaitForInterruptExit();
    }
    return lock;
}

}  // namespace

std::string ReplaceRefusal(const std::string& fileName)
{
    // Only a regular file is replaced; any other name is opened as it is and
    // reports its own failure. The effective ids decide, as they do for
    // open(O_WRONLY): root passes whatever the mode, a read-only file system
    // refuses everyone.
    struct stat st{};
    if (fileName.empty() || stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
    if (faccessat(AT_FDCWD, fileName.c_str(), W_OK, AT_EACCESS) == 0) return std::string();
    const int err = errno;
    return err == ENOENT ? std::string() : std::string(std::strerror(err));
}

void CheckMayReplace(const std::string& fileName)
{
    const std::string reason = ReplaceRefusal(fileName);
    if (!reason.empty()) Fail("error: cannot write " + fileName + ": " + reason);
}

void CheckMayReplaceAll(const std::vector<std::string>& fileNames)
{
    for (const std::string& name : fileNames) CheckMayReplace(name);
}

AtomicFileWriter::AtomicFileWriter(const std::string& fileName) : fileName_(fileName)
{
    CheckMayReplace(fileName);
    auto cannotCreate = [this](int err) {
        status_ = AtomicWrite::CannotCreate;
        errorText_ = std::strerror(err);
    };
    if (fileName.empty() || fileName.back() == '/') {
        cannotCreate(ENOENT);
        return;
    }
    struct stat st{};
    const bool bExists = stat(fileName.c_str(), &st) == 0;
    // The entry replaced gives the new file its owner and mode; a symlink's
    // replacement belongs to the process, whoever owns the file it names.
    struct stat entry{};
    const bool bOwnEntry = bExists && lstat(fileName.c_str(), &entry) == 0 && !S_ISLNK(entry.st_mode);
    if (bExists && S_ISDIR(st.st_mode)) {
        cannotCreate(EISDIR);
        return;
    }
    if (bExists && !S_ISREG(st.st_mode)) {
        fd_ = open(fileName.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0) cannotCreate(errno);
        return;
    }
    std::string base = BaseName(fileName);
    if (base.size() > 200) base.resize(200);
    const std::string tmpl = DirectoryOf(fileName) + "/." + base + ".tmpXXXXXX";
    std::vector<char> path(tmpl.begin(), tmpl.end());
    path.push_back('\0');
    {
        std::unique_lock<std::mutex> lock = LockForWrite();
        fd_ = mkostemp(path.data(), O_CLOEXEC);
        if (fd_ < 0) {
            cannotCreate(errno);
            return;
        }
        tmpPath_ = path.data();
        Temps().paths.insert(tmpPath_);
        NoteTempFile(tmpPath_, fd_);
    }
    // Keep the owner and group of a file being replaced where the process
    // may give them (root; any user for a group of its own), then its mode,
    // since a change of owner clears the set-id bits. A new file gets 0666
    // less the umask.
    if (bOwnEntry && (entry.st_uid != geteuid() || entry.st_gid != getegid())) {
        if (fchown(fd_, entry.st_uid, entry.st_gid) != 0 && errno == EPERM)
            fchown(fd_, static_cast<uid_t>(-1), entry.st_gid);
    }
    const mode_t mode = bOwnEntry ? (entry.st_mode & 07777) : (0666 & ~CurrentUmask());
    if (fchmod(fd_, mode) != 0) Failed(errno);
}

AtomicFileWriter::~AtomicFileWriter()
{
    Close();
    DropTemp(tmpPath_);
}

void AtomicFileWriter::Close()
{
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool AtomicFileWriter::Failed(int err)
{
    status_ = AtomicWrite::CannotWrite;
    errorText_ = std::strerror(err);
    buffer_.clear();
    Close();
    DropTemp(tmpPath_);
    return false;
}

bool AtomicFileWriter::WriteOut(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failed(errno);
        }
        if (n == 0) return Failed(EIO);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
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
        const ssize_t n = pwrite(fd_, p, size, static_cast<off_t>(offset));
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
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return Failed(errno);
    if (tmpPath_.empty()) return true;
    std::unique_lock<std::mutex> lock = LockForWrite();
    if (const int err = PublishFile(tmpPath_, fileName_); err != 0) {
        lock.unlock();
        return Failed(err);
    }
    Temps().paths.erase(tmpPath_);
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

void ResumeWrites()
{
    std::lock_guard<std::mutex> lock(Temps().mutex);
    Temps().bStopping = false;
}

void RemoveLiveTempFiles()
{
    std::lock_guard<std::mutex> lock(Temps().mutex);
    Temps().bStopping = true;
    for (const auto& path : Temps().paths) unlink(path.c_str());
    Temps().paths.clear();
}

bool MoveFileIntoPlace(const std::string& from, const std::string& to, std::string& errorText)
{
    int err = 0;
    {
        std::unique_lock<std::mutex> lock = LockForWrite();
        err = PublishFile(from, to);
    }
    if (err == 0) return true;
    if (err != EXDEV) {
        errorText = std::strerror(err);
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
