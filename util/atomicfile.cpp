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

#include "util/interrupt.h"

namespace {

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

std::string BaseOf(const std::string& fileName)
{
    const auto slash = fileName.rfind('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

}  // namespace

AtomicWrite WriteFileAtomically(const std::string& fileName, const std::string& bytes, std::string& errorText)
{
    errorText.clear();
    if (fileName.empty() || fileName.back() == '/') {
        errorText = std::strerror(ENOENT);
        return AtomicWrite::CannotCreate;
    }
    struct stat st{};
    if (stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errorText = std::strerror(EISDIR);
        return AtomicWrite::CannotCreate;
    }
    std::string base = BaseOf(fileName);
    if (base.size() > 200) base.resize(200);
    const std::string tmpl = DirectoryOf(fileName) + "/." + base + ".tmpXXXXXX";
    std::vector<char> path(tmpl.begin(), tmpl.end());
    path.push_back('\0');
    int fd = -1;
    {
        std::unique_lock<std::mutex> lock(Temps().mutex);
        if (Temps().bStopping) {
            lock.unlock();
            WaitForInterruptExit();
        }
        fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) {
            errorText = std::strerror(errno);
            return AtomicWrite::CannotCreate;
        }
        Temps().paths.insert(path.data());
    }
    auto fail = [&](int err, bool closed) {
        errorText = std::strerror(err);
        if (!closed) close(fd);
        std::lock_guard<std::mutex> lock(Temps().mutex);
        unlink(path.data());
        Temps().paths.erase(path.data());
        return AtomicWrite::CannotWrite;
    };
    // Keep the mode of a file being replaced; a new file gets 0666 less the umask.
    mode_t mode = 0666 & ~CurrentUmask();
    if (stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    if (fchmod(fd, mode) != 0) return fail(errno, false);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno, false);
        }
        if (n == 0) return fail(EIO, false);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) return fail(errno, true);
    std::unique_lock<std::mutex> lock(Temps().mutex);
    if (Temps().bStopping) {
        lock.unlock();
        WaitForInterruptExit();
    }
    if (std::rename(path.data(), fileName.c_str()) != 0) {
        const int err = errno;
        lock.unlock();
        return fail(err, true);
    }
    Temps().paths.erase(path.data());
    return AtomicWrite::Ok;
}

void RemoveLiveTempFiles()
{
    std::lock_guard<std::mutex> lock(Temps().mutex);
    Temps().bStopping = true;
    for (const auto& path : Temps().paths) unlink(path.c_str());
    Temps().paths.clear();
}
