// Who a run is, and the one rule that says whether a run has ended.
//
// A run leaves a file naming it (the run journal's file in each directory it
// writes into, a marker in each scratch directory it makes) and holds that
// file's lock (flock) for as long as it runs. A later run that finds such a
// file undoes or removes what the run left only when JudgeRun says it has
// ended; in doubt the run counts as live.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>

// A process as a run names it: its pid and its start time (field 22 of
// /proc/<pid>/stat), so that a pid used again by another process is not
// taken for the same run.
struct RunOwner {
    pid_t pid = 0;
    std::uint64_t startTime = 0;
};

// This process.
RunOwner ThisRunOwner();

// The start time of a process, 0 when there is no such process.
std::uint64_t ProcessStartTime(pid_t pid);

// True when the process named no longer runs: its pid is gone, names a
// process that started at another time, or names a process killed but not
// yet reaped (a zombie).
bool RunHasEnded(const RunOwner& owner);

// A run as its files name it: the process, its user, the boot it ran in
// (/proc/sys/kernel/random/boot_id), the host (the host name; empty in a
// file of an earlier build, which did not name it) and the time its boot
// began (btime of /proc/stat, seconds since the epoch; 0 in a file of an
// earlier build, or when it could not be read).
struct RunIdentity {
    RunOwner owner;
    uid_t uid = 0;
    std::string boot;
    std::string host;
    std::int64_t bootTime = 0;
};

RunIdentity ThisRunIdentity();

// "<pid> <start time> <uid> <boot> <host> <boot time>": the form in which the
// journal's owner line and the scratch marker hold an identity. An earlier
// build reads its first five fields and passes over the last.
std::string RunIdentityText(const RunIdentity& id);

// Reads RunIdentityText's form; the host and the boot time may be missing
// (files of earlier builds).
bool ParseRunIdentity(const std::string& text, RunIdentity& id);

enum class RunState { Live, Ended, Unknown };

// The lock of an ended run's file, taken by JudgeRun: held for as long as
// this object lives, through a descriptor of its own (a duplicate of the one
// it was taken through, so that closing that one does not let it go). Its
// holder alone may undo or remove what the run left.
class RunLock {
public:
    RunLock() = default;
    explicit RunLock(int lockedFd) : fd_(lockedFd) {}
    ~RunLock() { Release(); }
    RunLock(RunLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    // Lets the lock go now.
    void Release();

private:
    int fd_ = -1;
};

struct RunVerdict {
    RunVerdict() = default;
    RunVerdict(RunState s, std::string reason, RunLock held = RunLock())
        : state(s), why(std::move(reason)), lock(std::move(held))
    {
    }

    RunState state = RunState::Unknown;
    std::string why;  // for Unknown: why it cannot be told ("it is a run of host X")
    RunLock lock;     // held when the state is Ended, else empty
};

// The one rule. The same boot id means the same kernel, whatever the host
// name (a container sharing the directory and the kernel): then the run's
// lock, tested through lockFd (an open descriptor of the file that names
// it), decides: held, the run is live; free, it has ended once its process
// is gone (RunHasEnded), and counts as live while it runs. A run of another
// boot has ended when it is of this host, its boot provably began before
// this one (its boot time is earlier) and its lock is free; any other run
// of another boot (of another host, of an earlier build naming no host or
// no boot time, or of a boot not known to be earlier) is Unknown and never
// undone, and the reason says how to clear it by hand. So is a run whose
// lock cannot be tested (ENOLCK, ENOSYS, EOPNOTSUPP: a file system without
// locks).
RunVerdict JudgeRun(const RunIdentity& id, int lockFd);
