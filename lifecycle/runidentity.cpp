#include "lifecycle/runidentity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "lifecycle/procstat.h"

namespace {

const std::string& BootId()
{
    static const std::string id = [] {
        std::ifstream in("/proc/sys/kernel/random/boot_id");
        std::string s;
        std::getline(in, s);
        return s.empty() ? std::string("-") : s;
    }();
    return id;
}

// The time this boot began (btime of /proc/stat), 0 when it cannot be read.
std::int64_t BootTime()
{
    static const std::int64_t since = [] {
        std::ifstream in("/proc/stat");
        std::string key;
        std::int64_t value = 0;
        while (in >> key) {
            if (key == "btime") return in >> value ? value : std::int64_t{0};
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        return std::int64_t{0};
    }();
    return since;
}

// How a run left as Unknown for its identity is cleared by hand.
constexpr char kClearByHand[] = "; once that run has ended, remove this file to clear it";

// The host name as one word ("-" when it has none).
const std::string& HostName()
{
    static const std::string name = [] {
        char buf[256] = {};
        if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return std::string("-");
        std::string s(buf);
        for (char& c : s)
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) c = '_';
        return s;
    }();
    return name;
}

// The pid namespace of a process ("pid:[N]" of /proc/<pid>/ns/pid), 0 when it
// cannot be read.
std::uint64_t PidNamespaceOf(const std::string& procDir)
{
    char link[64] = {};
    const ssize_t n = readlink((procDir + "/ns/pid").c_str(), link, sizeof link - 1);
    if (n <= 0) return 0;
    const char* open = std::strchr(link, '[');
    return open != nullptr ? std::strtoull(open + 1, nullptr, 10) : 0;
}

// Read again in a forked child, which may have been started in a namespace
// of its own.
std::uint64_t ThisPidNamespace()
{
    static const pid_t firstReader = getpid();
    static const std::uint64_t first = PidNamespaceOf("/proc/self");
    return firstReader == getpid() ? first : PidNamespaceOf("/proc/self");
}

// The first pid namespace, which sees every process of the kernel: its
// inode number is fixed.
constexpr std::uint64_t kFirstPidNamespace = 0xEFFFFFFCu;

// The pid here of the process of id, a run of another pid namespace of this
// boot: a process seen here in that namespace whose pid there (the last of
// NSpid) and start time are the run's; 0 when none is seen.
pid_t FindInItsNamespace(const RunIdentity& id)
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    pid_t found = 0;
    while (const dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        if (PidNamespaceOf(dir) != id.pidNamespace) continue;
        std::ifstream status(dir + "/status");
        std::string line;
        long long inner = 0;
        while (std::getline(status, line)) {
            if (line.rfind("NSpid:", 0) != 0) continue;
            std::istringstream words(line.substr(6));
            for (long long v = 0; words >> v;) inner = v;
            break;
        }
        const pid_t local = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
        if (inner == id.owner.pid && !RunHasEnded({local, id.owner.startTime})) {
            found = local;
            break;
        }
    }
    closedir(proc);
    return found;
}

// Whether the lock of a run's file can be taken: 0 taken, else errno.
int TakeLock(int lockFd)
{
    int rc = 0;
    while ((rc = flock(lockFd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return rc == 0 ? 0 : errno;
}

// Ends a verdict of an ended run whose lock has been taken through lockFd:
// the lock is held by a duplicate, whatever the caller does with lockFd.
RunVerdict EndedHolding(int lockFd)
{
    const int held = fcntl(lockFd, F_DUPFD_CLOEXEC, 3);
    if (held >= 0) return {RunState::Ended, "", RunLock(held)};
    const int err = errno;
    flock(lockFd, LOCK_UN);
    return {RunState::Unknown, std::string("its lock cannot be held (") + std::strerror(err) + ")"};
}

bool LockUntestable(int err) { return err == ENOLCK || err == ENOSYS || err == EOPNOTSUPP || err == EINVAL; }

}  // namespace

std::uint64_t ProcessStartTime(pid_t pid)
{
    const auto st = ReadProcStat(pid);
    return st ? st->startTime : 0;
}

RunOwner ThisRunOwner()
{
    static const RunOwner me{getpid(), ProcessStartTime(getpid())};
    if (me.pid != getpid()) return {getpid(), ProcessStartTime(getpid())};  // a forked child
    return me;
}

bool RunHasEnded(const RunOwner& owner)
{
    if (owner.pid <= 0) return true;
    const auto st = ReadProcStat(owner.pid);
    if (!st) return true;
    return st->startTime != owner.startTime || st->state == 'Z' || st->state == 'X';
}

RunIdentity ThisRunIdentity()
{
    return {ThisRunOwner(), geteuid(), BootId(), HostName(), BootTime(), ThisPidNamespace()};
}

bool SameRun(const RunIdentity& a, const RunIdentity& b)
{
    return a.owner.pid == b.owner.pid && a.owner.startTime == b.owner.startTime && a.boot == b.boot &&
           a.host == b.host && a.pidNamespace == b.pidNamespace;
}

std::string RunIdentityText(const RunIdentity& id)
{
    return std::to_string(id.owner.pid) + " " + std::to_string(id.owner.startTime) + " " + std::to_string(id.uid) +
           " " + id.boot + " " + (id.host.empty() ? std::string("-") : id.host) + " " + std::to_string(id.bootTime) +
           " " + std::to_string(id.pidNamespace);
}

bool ParseRunIdentity(const std::string& text, RunIdentity& id)
{
    std::istringstream in(text);
    long long pid = 0;
    if (!(in >> pid >> id.owner.startTime >> id.uid >> id.boot)) return false;
    id.owner.pid = static_cast<pid_t>(pid);
    id.host.clear();
    id.bootTime = 0;
    if (!(in >> id.host)) id.host.clear();
    id.pidNamespace = 0;
    long long since = 0;
    if (in >> since && since > 0) id.bootTime = since;
    unsigned long long ns = 0;
    if (id.bootTime > 0 && in >> ns) id.pidNamespace = ns;
    return true;
}

RunLock& RunLock::operator=(RunLock&& other) noexcept
{
    if (this != &other) {
        Release();
        fd_ = std::move(other.fd_);
    }
    return *this;
}

void RunLock::Release()
{
    if (!fd_) return;
    flock(fd_.get(), LOCK_UN);
    fd_.reset();
}

RunVerdict JudgeRun(const RunIdentity& id, int lockFd)
{
    const bool bThisBoot = id.boot == BootId();
    if (bThisBoot && id.owner.pid == getpid() && id.owner.startTime == ThisRunOwner().startTime &&
        (id.pidNamespace == 0 || id.pidNamespace == ThisPidNamespace()))
        return {RunState::Live, ""};
    if (!bThisBoot) {
        if (id.host.empty())
            return {RunState::Unknown, std::string("it names no host and is of another boot") + kClearByHand};
        if (id.host != HostName())
            return {RunState::Unknown, "it is a run of another host (" + id.host + ")" + kClearByHand};
        // A host name proves no machine (cloned images, "localhost", containers
        // of one fixed name), and no boot time orders two machines' boots.
        return {RunState::Unknown, "it is of another boot (" + id.boot + ") of a host named " + id.host +
                                       ", which may be another machine of that name" + kClearByHand};
    }
    if (bThisBoot && id.pidNamespace != 0) {
        // This build's file: the process decides.
        if (id.pidNamespace == ThisPidNamespace() ? !RunHasEnded(id.owner) : FindInItsNamespace(id) != 0)
            return {RunState::Live, ""};
        if (id.pidNamespace != ThisPidNamespace() && ThisPidNamespace() != kFirstPidNamespace)
            return {RunState::Unknown, "it is a run (pid " + std::to_string(id.owner.pid) +
                                           " there) of another pid namespace, out of sight of this one" +
                                           kClearByHand};
    }
    if (lockFd < 0) return {RunState::Ended, ""};
    const int err = TakeLock(lockFd);
    const bool bLegacy = bThisBoot && id.pidNamespace == 0;
    if (err == EWOULDBLOCK) return {RunState::Live, ""};
    if (err != 0) {
        if (!bLegacy && LockUntestable(err)) return {RunState::Ended, ""};
        return {RunState::Unknown, std::string("its lock cannot be tested (") + std::strerror(err) + ")"};
    }
    if (!bLegacy || RunHasEnded(id.owner)) return EndedHolding(lockFd);
    flock(lockFd, LOCK_UN);
    return {RunState::Live, ""};
}

RunSeen SeeRun(const RunIdentity& id)
{
    RunSeen seen;
    if (id.boot != BootId()) return seen;
    seen.pid = id.pidNamespace == 0 || id.pidNamespace == ThisPidNamespace() ? id.owner.pid : FindInItsNamespace(id);
    if (seen.pid > 0) {
        if (const auto st = ReadProcStat(seen.pid)) seen.bStopped = st->state == 'T' || st->state == 't';
    }
    return seen;
}
