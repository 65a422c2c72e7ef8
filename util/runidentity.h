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
// (/proc/sys/kernel/random/boot_id) and the host (the host name; empty in a
// file of an earlier build, which did not name it).
struct RunIdentity {
    RunOwner owner;
    uid_t uid = 0;
    std::string boot;
    std::string host;
};

RunIdentity ThisRunIdentity();

// "<pid> <start time> <uid> <boot> <host>": the form in which the journal's
// owner line and the scratch marker hold an identity.
std::string RunIdentityText(const RunIdentity& id);

// Reads RunIdentityText's form; the host may be missing (an earlier build).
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
    RunState state = RunState::Unknown;
    std::string why;  // for Unknown: why it cannot be told ("it is a run of host X")
    RunLock lock;     // held when the state is Ended, else empty
};

// The one rule. A run has ended when it is of this host (a file of an
// earlier build, naming no host, counts as of this host only within this
// boot), its lock, tested through lockFd (an open descriptor of the file
// that names it), is free, and its process is gone (RunHasEnded) or of an
// earlier boot. A held lock or a running process keeps it live; a run of
// another host, or one whose lock cannot be tested (ENOLCK, ENOSYS,
// EOPNOTSUPP: a file system without locks), is Unknown and never undone.
// When the verdict is Ended, its lock holds the run's lock, so that no
// second run undoes the same run at once, until the verdict (or the lock
// moved out of it) goes; otherwise no lock is held. lockFd stays the
// caller's to close, before or after.
RunVerdict JudgeRun(const RunIdentity& id, int lockFd);
