// Who a run is, and the one rule that says whether a run has ended.
//
// A run leaves a file naming it (the run journal's file in each directory it
// writes into, a claim for each name it writes, a marker in each scratch
// directory it makes). A later run that finds such a file undoes or removes
// what the run left only when JudgeRun says it has ended; in doubt the run
// counts as live. The one signal of a run's life is its identity: its
// process, seen by pid and start time in its boot and pid namespace. Locks
// are not asked (another process may hold one of a run's files open: a child
// that outlived it; a file system may have none): a run still takes the
// flock of its journals and markers, for earlier builds, which judge by it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>

#include "lifecycle/unique_fd.h"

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
// earlier build, or when it could not be read), and the pid namespace its pid
// is of (the inode of /proc/self/ns/pid; 0 in a file of an earlier build).
struct RunIdentity {
    RunOwner owner;
    uid_t uid = 0;
    std::string boot;
    std::string host;
    std::int64_t bootTime = 0;
    std::uint64_t pidNamespace = 0;
};

// The same run (pid, start time, boot, host).
bool SameRun(const RunIdentity& a, const RunIdentity& b);

RunIdentity ThisRunIdentity();

// "<pid> <start time> <uid> <boot> <host> <boot time> <pid namespace>": the
// form in which the journal's owner line, a claim and the scratch marker hold
// an identity. An earlier build reads its first five fields and passes over
// the rest.
std::string RunIdentityText(const RunIdentity& id);

// Reads RunIdentityText's form; the host, the boot time and the pid namespace
// may be missing (files of earlier builds).
bool ParseRunIdentity(const std::string& text, RunIdentity& id);

enum class RunState { Live, Ended, Unknown };

// The lock of an ended run's file, taken by JudgeRun: held for as long as
// this object lives, through a descriptor of its own (a duplicate of the one
// it was taken through, so that closing that one does not let it go). Where
// a file is judged with its lock (a scratch marker, an earlier build's
// journal) its holder alone may undo or remove what the run left.
class RunLock {
public:
    RunLock() = default;
    explicit RunLock(int lockedFd) : fd_(lockedFd) {}
    ~RunLock() { Release(); }
    RunLock(RunLock&& other) noexcept = default;
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    bool Held() const { return fd_.valid(); }
    // Lets the lock go now.
    void Release();

private:
    UniqueFd fd_;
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
// name (a container sharing the directory and the kernel). There the run's
// process decides: the run is live while a process of its pid and start time
// runs (not a zombie) in its pid namespace. A run of another pid namespace is
// looked for among the processes seen here; not found, it has ended where
// this process sees every namespace (the first one), and is Unknown
// elsewhere. A file of an earlier build names no pid namespace: for it the
// lock that build held, tested through lockFd, decides as that build did
// (held, the run is live; free, it has ended once its process is gone).
// A run of another boot is Unknown, whatever its host name and boot time,
// and never undone by its identity; the reason says how to clear it by hand
// (where it is a lease, its lapse clears it: lifecycle/claim.h). Two
// machines share one host name in practice (cloned VM images, "localhost",
// containers started with a fixed host name), and nothing a file can name
// proves that another boot was this machine's: the boot id is new with
// every boot, /etc/machine-id is copied with a cloned image and shared by
// containers, and boot times of two machines are not ordered by anything.
//
// Where lockFd is given (>= 0) an ended run's verdict holds its lock, which
// keeps two runs from ending the same run at once; a lock held by another
// process then makes the run count as live for now (another run is ending
// it), and a lock that cannot be tested (ENOLCK, ENOSYS, EOPNOTSUPP: a file
// system without locks) leaves this build's runs to their identity and an
// earlier build's Unknown. Without lockFd (-1) the identity alone decides.
RunVerdict JudgeRun(const RunIdentity& id, int lockFd);

// What a user can act on about a live run of this boot: its pid as seen
// here (0 when not seen: another pid namespace out of sight), whether it is
// stopped (SIGSTOP, a suspended job).
struct RunSeen {
    pid_t pid = 0;
    bool bStopped = false;
};
RunSeen SeeRun(const RunIdentity& id);
