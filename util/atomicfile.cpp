#include "util/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "util/error.h"
#include "util/interrupt.h"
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

// One file the run has put into place: the hidden copy of the file it
// replaced, or empty when there was none.
struct JournalEntry {
    std::string sFinal;
    std::string sBackup;
};

// The temporary files being written right now, whether the process is being
// stopped by a signal (then no write is completed any more: the writer waits
// for the end of the process instead of renaming a file into place), and the
// run journal: every file put into place since the journal was turned on.
struct TempRegistry {
    std::mutex mutex;
    std::set<std::string> paths;
    bool bStopping = false;
    bool bJournalOn = false;
    std::vector<JournalEntry> journal;
    std::set<std::string> journalNames;  // absolute final names held by the journal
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

// The name a final name has in the journal: absolute, so that two spellings
// of one path are one entry.
std::string JournalName(const std::string& fileName)
{
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(fileName, ec);
    return ec ? fileName : p.lexically_normal().string();
}

// Makes a hidden second name `.<base>.oldXXXXXX` for the file that
// `fileName` names, in its directory: a hard link, so the file keeps its
// name until it is replaced; where the file system has no hard links it is
// renamed to it instead. Returns the backup name, or "" with errno set.
std::string KeepOldFile(const std::string& fileName)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
    std::string base = BaseName(fileName);
    if (base.size() > 200) base.resize(200);
    const std::string head = DirectoryOf(fileName) + "/." + base + ".old";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string backup = head;
        for (int i = 0; i < 6; ++i) backup += kChars[pick(random)];
        if (link(fileName.c_str(), backup.c_str()) == 0) return backup;
        if (errno == EEXIST) continue;
        if (std::rename(fileName.c_str(), backup.c_str()) == 0) return backup;
        if (errno == EEXIST) continue;
        return std::string();
    }
    errno = EEXIST;
    return std::string();
}

// Renames `from` over `to`. With the journal on, the file it replaces is
// kept first and the change recorded, once per final name; a name already
// in the journal keeps its first record (the file the run began with).
// Called with the registry's mutex held. Returns 0 or the errno of the
// failure, which leaves `to` as it was.
int RenameJournaled(const std::string& from, const std::string& to)
{
    TempRegistry& reg = Temps();
    const std::string name = reg.bJournalOn ? JournalName(to) : std::string();
    if (!reg.bJournalOn || reg.journalNames.count(name) > 0) {
        return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    struct stat st{};
    std::string backup;
    if (lstat(to.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        backup = KeepOldFile(to);
        if (backup.empty()) return errno;
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        if (!backup.empty()) {
            struct stat now{};
            // A backup made by renaming goes back; a second link just goes.
            if (lstat(to.c_str(), &now) != 0) std::rename(backup.c_str(), to.c_str());
            else unlink(backup.c_str());
        }
        return err;
    }
    reg.journal.push_back({name, backup.empty() ? backup : JournalName(backup)});
    reg.journalNames.insert(name);
    return 0;
}

// Puts every file of the journal back as it was, newest first, and empties
// it. Called with the registry's mutex held.
void RollBackLocked()
{
    TempRegistry& reg = Temps();
    for (auto it = reg.journal.rbegin(); it != reg.journal.rend(); ++it) {
        if (it->sBackup.empty())
            unlink(it->sFinal.c_str());
        else
            std::rename(it->sBackup.c_str(), it->sFinal.c_str());
    }
    reg.journal.clear();
    reg.journalNames.clear();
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
    }
    // Keep the owner and group of a file being replaced where the process
    // may give them (root; any user for a group of its own), then its mode,
    // since a change of owner clears the set-id bits. A new file gets 0666
    // less the umask.
    if (bExists && (st.st_uid != geteuid() || st.st_gid != getegid())) {
        if (fchown(fd_, st.st_uid, st.st_gid) != 0 && errno == EPERM) fchown(fd_, static_cast<uid_t>(-1), st.st_gid);
    }
    const mode_t mode = bExists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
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
    if (const int err = RenameJournaled(tmpPath_, fileName_); err != 0) {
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
        err = RenameJournaled(from, to);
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

void StartRunJournal()
{
    std::lock_guard<std::mutex> lock(Temps().mutex);
    Temps().bJournalOn = true;
}

void KeepRunOutputs()
{
    std::lock_guard<std::mutex> lock(Temps().mutex);
    for (const JournalEntry& e : Temps().journal)
        if (!e.sBackup.empty()) unlink(e.sBackup.c_str());
    Temps().journal.clear();
    Temps().journalNames.clear();
}

void RollBackRunOutputs()
{
    std::lock_guard<std::mutex> lock(Temps().mutex);
    RollBackLocked();
}

int EndRunJournal(int status)
{
    if (status == 0)
        KeepRunOutputs();
    else
        RollBackRunOutputs();
    std::lock_guard<std::mutex> lock(Temps().mutex);
    Temps().bJournalOn = false;
    return status;
}
