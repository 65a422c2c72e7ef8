// Claims of names (lifecycle/claim.h): made whole under their name, taken
// over without displacing another, renewed while their run lives.
#include "lifecycle/claim.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include "lifecycle/filewords.h"
#include "lifecycle/unique_fd.h"

namespace {

constexpr char kHeader[] = "tarvelix-claim 1";
constexpr char kOwner[] = "owner";
constexpr char kRun[] = "run";
constexpr char kCommand[] = "command";

ClaimFileId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }
std::int64_t MtimeOf(const struct stat& st)
{
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool WriteAll(int fd, const std::string& text) { return filewords::WriteAllTo(fd, text); }
std::string Suffix() { return filewords::RandomSuffix(); }
std::string Encode(const std::string& text) { return filewords::Encode(text); }
std::string Decode(const std::string& text) { return filewords::Decode(text); }

bool IdAt(int dirFd, const std::string& name, ClaimFileId& id)
{
    struct stat st{};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    id = IdOf(st);
    return true;
}

// renameat2 answers ENOSYS on a kernel without it (before 3.15) and under a
// profile that refuses it: asked once, then the link stands in.
std::atomic<bool> g_noRenameat2{false};

bool Refused(int err) { return err == ENOSYS || err == EPERM; }

// Gives the file `from` the name `to` in the directory, never over another
// file: a rename that does not replace, or a link (then `from` goes) where
// the file system cannot refuse to replace in a rename. Returns 0, EEXIST,
// ENOTSUP where neither can be had (no hard links either), or errno. fd:
// the file, to tell a link made over NFS whose answer was lost.
int PlaceWithoutReplacing(int dirFd, const std::string& from, const std::string& to, int fd)
{
    if (!g_noRenameat2.load(std::memory_order_relaxed)) {
        if (renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno == EEXIST) return EEXIST;
        if (errno == ENOSYS) g_noRenameat2 = true;
        if (errno != EINVAL && !Refused(errno)) return errno;
    }
    if (linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) == 0) {
        unlinkat(dirFd, from.c_str(), 0);
        return 0;
    }
    const int err = errno;
    struct stat st{};
    // A link over NFS may be made though its answer was lost: the file then
    // has both names.
    if (err != EEXIST && fd >= 0 && fstat(fd, &st) == 0 && st.st_nlink == 2) {
        unlinkat(dirFd, from.c_str(), 0);
        return 0;
    }
    if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK) return ENOTSUP;
    return err;
}

// A new file under a name not yet taken, with text, open for reading, and
// its identity; removed again when it cannot be written.
UniqueFd MakeFileAt(int dirFd, const std::string& name, const std::string& text, ClaimFileId& id, int& err)
{
    UniqueFd fd(openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st{};
    if (!fd) {
        err = errno;
        return fd;
    }
    if (!WriteAll(fd.get(), text) || fstat(fd.get(), &st) != 0) {
        err = errno != 0 ? errno : EIO;
        unlinkat(dirFd, name.c_str(), 0);
        return UniqueFd();
    }
    id = IdOf(st);
    err = 0;
    return fd;
}

}  // namespace

ClaimSeen ReadClaimAt(int dirFd, const std::string& name, ClaimRecord& claim, std::string& why)
{
    struct stat st{};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return ClaimSeen::Gone;
    if (S_ISLNK(st.st_mode)) {
        why = "a symbolic link of uid " + std::to_string(st.st_uid);
        return ClaimSeen::NotThisUsers;
    }
    if (st.st_uid != geteuid()) {
        why = std::string(S_ISREG(st.st_mode) ? "a file" : "an entry") + " of another user (uid " +
              std::to_string(st.st_uid) + ")";
        return ClaimSeen::NotThisUsers;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return ClaimSeen::NotThisUsers;
    }
    UniqueFd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return ClaimSeen::Gone;
        why = std::strerror(errno);
        return ClaimSeen::NotThisUsers;
    }
    struct stat now{};
    if (fstat(fd.get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_uid != geteuid()) {
        why = "not a regular file of this user";
        return ClaimSeen::NotThisUsers;
    }
    claim.id = IdOf(now);
    claim.mtimeNs = MtimeOf(now);
    std::string text;
    if (now.st_size < 65536) {
        text.resize(static_cast<std::size_t>(now.st_size));
        const ssize_t n = pread(fd.get(), text.data(), text.size(), 0);
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    std::istringstream in(text);
    std::string line;
    bool bOwner = false;
    why = "not a claim file";
    if (!std::getline(in, line) || line != kHeader) return ClaimSeen::NotWhole;
    while (std::getline(in, line)) {
        // A line cut short is no line: the file is not whole.
        if (in.eof()) return ClaimSeen::NotWhole;
        std::istringstream row(line);
        std::string kind, rest;
        row >> kind;
        std::getline(row >> std::ws, rest);
        if (kind == kOwner) bOwner = ParseRunIdentity(rest, claim.owner);
        else if (kind == kRun) claim.run = rest;
        else if (kind == kCommand) claim.command = Decode(rest);
    }
    if (!bOwner || claim.run.empty()) return ClaimSeen::NotWhole;
    why.clear();
    return ClaimSeen::Read;
}

void DropClaimsOfRun(int dirFd, const std::string& run, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        ClaimRecord claim;
        std::string why;
        if (ReadClaimAt(dirFd, name, claim, why) == ClaimSeen::Read && claim.run == run)
            unlinkat(dirFd, name.c_str(), 0);
    }
}

std::string ClaimFileText(const RunIdentity& owner, const std::string& run, const std::string& command)
{
    return std::string(kHeader) + "\n" + kOwner + " " + RunIdentityText(owner) + "\n" + kRun + " " + run + "\n" +
           kCommand + " " + Encode(command) + "\n";
}

std::int64_t ClaimLeaseBoundNs()
{
    const char* v = std::getenv("TARVELIX_TEST_LEASE_MS");
    const long long ms = v != nullptr ? std::atoll(v) : 0;
    return (ms > 0 ? ms : 60000) * 1000000LL;
}

std::int64_t ClaimRenewPeriodNs() { return std::max<std::int64_t>(ClaimLeaseBoundNs() / 12, 1000000LL); }

std::int64_t FileSystemNowNs(int fd)
{
    struct stat st{};
    if (fd < 0 || futimens(fd, nullptr) != 0 || fstat(fd, &st) != 0) return 0;
    return MtimeOf(st);
}

bool LeaseWatch::Lapsed(const ClaimFileId& id, std::int64_t mtimeNs, std::int64_t fsNowNs)
{
    const auto now = std::chrono::steady_clock::now();
    const std::int64_t bound = ClaimLeaseBoundNs();
    if (!(id == id_) || mtimeNs != mtimeNs_) {
        id_ = id;
        mtimeNs_ = mtimeNs;
        since_ = now;
    }
    if (fsNowNs > 0 && fsNowNs - mtimeNs >= bound) return true;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now - since_).count() >= bound;
}

NameClaim::~NameClaim()
{
    if (Made()) StopRenewing(*this);
}

int NameClaim::Take(const std::string& text, const BeforeTemp& beforeTemp)
{
    // An unnamed file, whole before it is linked under the name.
    {
        UniqueFd fd(openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd) {
            if (!WriteAll(fd.get(), text)) return errno != 0 ? errno : EIO;
            if (linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd.get())).c_str(), dirFd_, name_.c_str(),
                       AT_SYMLINK_FOLLOW) == 0) {
                struct stat st{};
                if (fstat(fd.get(), &st) != 0) return errno;
                id_ = IdOf(st);
                return 0;
            }
            if (errno == EEXIST) return EEXIST;
            // No /proc, or no hard links: made under a temporary name.
        }
    }
    const std::string tmp = name_ + ".tmp" + Suffix();
    if (const int err = beforeTemp(tmp); err != 0) return err;
    int err = 0;
    ClaimFileId made;
    UniqueFd fd = MakeFileAt(dirFd_, tmp, text, made, err);
    if (!fd) return err;
    err = PlaceWithoutReplacing(dirFd_, tmp, name_, fd.get());
    if (err == 0) {
        id_ = made;
        return 0;
    }
    unlinkat(dirFd_, tmp.c_str(), 0);
    if (err != ENOTSUP) return err;
    // Neither a rename that refuses to replace nor a link: made under its
    // name at once, as the one call that fails when the name is taken.
    bAppearsWhole_ = false;
    fd = MakeFileAt(dirFd_, name_, text, made, err);
    if (!fd) return err;
    id_ = made;
    return 0;
}

int NameClaim::TakeOver(const ClaimFileId& judged, const std::string& text, const BeforeTemp& beforeTemp,
                        std::string& why)
{
    if (!g_noRenameat2.load(std::memory_order_relaxed)) {
        // This claim made whole beside the name, then the two names
        // exchanged in one step: the temporary name then holds what the
        // name held, which goes when it is the judged file and is put back
        // at once, by the same exchange, when it is not.
        const std::string tmp = name_ + ".tmp" + Suffix();
        if (const int err = beforeTemp(tmp); err != 0) return err;
        int err = 0;
        ClaimFileId made;
        UniqueFd fd = MakeFileAt(dirFd_, tmp, text, made, err);
        if (!fd) return err;
        if (renameat2(dirFd_, tmp.c_str(), dirFd_, name_.c_str(), RENAME_EXCHANGE) == 0) {
            ClaimFileId was;
            if (IdAt(dirFd_, tmp, was) && was == judged) {
                unlinkat(dirFd_, tmp.c_str(), 0);
                id_ = made;
                return 0;
            }
            if (renameat2(dirFd_, tmp.c_str(), dirFd_, name_.c_str(), RENAME_EXCHANGE) != 0) {
                err = errno;
                // This claim stands under the name (dropped with its run);
                // the other is left where it is.
                id_ = made;
                why = "another claim made meanwhile cannot be put back from " + tmp + " (" + std::strerror(err) + ")";
                return err;
            }
            unlinkat(dirFd_, tmp.c_str(), 0);
            return EAGAIN;
        }
        err = errno;
        unlinkat(dirFd_, tmp.c_str(), 0);
        if (err == ENOENT) return EAGAIN;
        if (err == ENOSYS) g_noRenameat2 = true;
        if (err != EINVAL && !Refused(err)) return err;
    }
    // No exchange: the name moved aside and put back, never over another,
    // unless it is the judged file; the name is then free to be claimed.
    const std::string aside = name_ + ".tmp" + Suffix();
    if (const int err = beforeTemp(aside); err != 0) return err;
    if (renameat(dirFd_, name_.c_str(), dirFd_, aside.c_str()) != 0) return errno == ENOENT ? EAGAIN : errno;
    ClaimFileId was;
    if (IdAt(dirFd_, aside, was) && was == judged) {
        unlinkat(dirFd_, aside.c_str(), 0);
        return EAGAIN;
    }
    const int err = PlaceWithoutReplacing(dirFd_, aside, name_, -1);
    if (err == 0) return EAGAIN;
    why = "another claim made meanwhile cannot be put back from " + aside + " (" +
          std::strerror(err == ENOTSUP ? EOPNOTSUPP : err) + ")";
    return err == ENOTSUP ? EOPNOTSUPP : err;
}

bool NameClaim::StillHeld() const
{
    ClaimFileId now;
    return Made() && IdAt(dirFd_, name_, now) && now == id_;
}

bool NameClaim::Renew()
{
    if (!Made()) return false;
    UniqueFd fd(openat(dirFd_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return errno != ENOENT;  // not found is lost; no descriptor left (EMFILE) is tried again
    struct stat st{};
    if (fstat(fd.get(), &st) != 0) return true;
    if (!(IdOf(st) == id_)) return false;
    futimens(fd.get(), nullptr);
    return true;
}

void NameClaim::Drop()
{
    if (!Made()) return;
    StopRenewing(*this);
    if (StillHeld()) unlinkat(dirFd_, name_.c_str(), 0);
    id_ = {};
}

namespace {

std::atomic<void (*)()> g_lostHandler{nullptr};

// The thread that renews the claims of this process.
struct Renewal {
    std::mutex mutex;
    std::condition_variable wake;
    std::set<NameClaim*> claims;
    bool bRunning = false;
    bool bStop = false;
    pthread_t thread{};
    std::atomic<bool> bLost{false};
};

Renewal& TheRenewal()
{
    static Renewal* renewal = new Renewal;  // outlives every static claim
    return *renewal;
}

void* Renew(void*)
{
    Renewal& r = TheRenewal();
    std::unique_lock<std::mutex> lock(r.mutex);
    while (!r.bStop) {
        r.wake.wait_for(lock, std::chrono::nanoseconds(ClaimRenewPeriodNs()));
        if (r.bStop) break;
        for (NameClaim* claim : r.claims)
            if (!claim->Renew() && !r.bLost.exchange(true) && g_lostHandler.load() != nullptr) g_lostHandler.load()();
    }
    return nullptr;
}

// A forked child has no renewing thread: it starts its own.
void ForkPrepare() { TheRenewal().mutex.lock(); }
void ForkParent() { TheRenewal().mutex.unlock(); }
void ForkChild()
{
    Renewal& r = TheRenewal();
    r.claims.clear();
    r.bRunning = false;
    r.bStop = false;
    r.bLost = false;
    r.mutex.unlock();
}

}  // namespace

int KeepRenewing(NameClaim& claim)
{
    static const int atFork = pthread_atfork(ForkPrepare, ForkParent, ForkChild);
    (void)atFork;
    Renewal& r = TheRenewal();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.bRunning) {
        // A small stack, where the program's thread-local storage leaves
        // room for one (a library's large TLS does not: the default then).
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        int err = pthread_create(&r.thread, &attr, Renew, nullptr);
        pthread_attr_destroy(&attr);
        if (err == EINVAL) err = pthread_create(&r.thread, nullptr, Renew, nullptr);
        if (err != 0) return err;
        r.bRunning = true;
        r.bLost = false;
    }
    r.claims.insert(&claim);
    return 0;
}

void StopRenewing(NameClaim& claim)
{
    Renewal& r = TheRenewal();
    std::unique_lock<std::mutex> lock(r.mutex);
    if (r.claims.erase(&claim) == 0 || !r.claims.empty() || !r.bRunning) return;
    r.bStop = true;
    r.wake.notify_all();
    const pthread_t thread = r.thread;
    lock.unlock();
    pthread_join(thread, nullptr);
    lock.lock();
    r.bRunning = false;
    r.bStop = false;
}

bool RenewalFoundALostClaim() { return TheRenewal().bLost; }

void SetClaimLostHandler(void (*handler)()) { g_lostHandler = handler; }
