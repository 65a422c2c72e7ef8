// A claim of a name: one small file in a directory that names the run
// owning the name, made whole under its name in one step that fails when the
// name is taken, renewed by its run while it lives and dropped at its end.
// It knows nothing of what the name is for (the run journal orchestrates
// claims: lifecycle/runjournal_claims.cpp).
//
// The claim file:
//
//   tarvelix-claim 1                    the first line
//   owner <pid> <start> <uid> <boot> <host> <boot time> <pid namespace>
//   run <run>                           the run's own word for itself
//   command <words>                     the run's command line (for notes)
//
// A lease: a claim's modification time is its run's last renewal (every
// ClaimRenewPeriodNs while the run lives). Where its run cannot be judged by
// its identity (another host, boot or pid namespace out of sight), a claim
// not renewed for ClaimLeaseBoundNs has lapsed. Two hosts' clocks are never
// compared: a claim has lapsed when its modification time has not changed
// for the bound while this process watched it (LeaseWatch), or when it is
// older than the bound by the clock of its own file system (read from a file
// this process has just touched there).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lifecycle/runidentity.h"

// A file by device and inode.
struct ClaimFileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const ClaimFileId&) const = default;
    bool Known() const { return dev != 0 || ino != 0; }
};

// A claim file as read back.
struct ClaimRecord {
    RunIdentity owner;
    std::string run;
    std::string command;
    ClaimFileId id;
    std::int64_t mtimeNs = 0;
};

enum class ClaimSeen {
    Gone,        // nothing under the name
    Read,        // a claim file of this user, read
    NotWhole,    // a regular file of this user that is no whole claim
    NotThisUsers // anything else: another user's file, a link, a FIFO, a directory
};

// Reads what stands under `name` in the directory: opened only as a
// regular file of this user (never a link, never a FIFO or device: no open
// that could wait), judged on its descriptor. `why` says what it is when it
// is no claim of this user ("a file of another user (uid 65534)").
ClaimSeen ReadClaimAt(int dirFd, const std::string& name, ClaimRecord& claim, std::string& why);

// Removes, of the claim files `names` in the directory, those that name the
// run `run` (an ended run being undone): nothing else goes.
void DropClaimsOfRun(int dirFd, const std::string& run, const std::vector<std::string>& names);

// The text of a claim file naming a run.
std::string ClaimFileText(const RunIdentity& owner, const std::string& run, const std::string& command);

// The bound after which a lease not renewed has lapsed: 60 s; the
// environment variable TARVELIX_TEST_LEASE_MS shortens it, for tests only.
std::int64_t ClaimLeaseBoundNs();
// How often a run renews its claims: a twelfth of the bound.
std::int64_t ClaimRenewPeriodNs();

// The clock of the file system of a directory: the modification time a file
// of this process there takes when touched now (fd, open on it). 0 when it
// cannot be touched.
std::int64_t FileSystemNowNs(int fd);

// Whether a lease has lapsed, as one waiting process watches one name.
class LeaseWatch {
public:
    // `fsNowNs`: the file system's clock now (FileSystemNowNs; 0 unknown).
    bool Lapsed(const ClaimFileId& id, std::int64_t mtimeNs, std::int64_t fsNowNs);
    // Judged by this process's own clock alone.
    bool Lapsed(const ClaimFileId& id, std::int64_t mtimeNs) { return Lapsed(id, mtimeNs, 0); }

private:
    ClaimFileId id_;
    std::int64_t mtimeNs_ = 0;
    std::chrono::steady_clock::time_point since_;
};

// A claim of this process: a directory (a descriptor that stays open while
// the claim lives) and a name in it.
class NameClaim {
public:
    // Called with a temporary name of the directory before a file is made
    // under it, so that a run killed meanwhile leaves nothing unnamed:
    // returns 0 or the errno that stops the making.
    using BeforeTemp = std::function<int(const std::string&)>;

    NameClaim(int dirFd, std::string name) : dirFd_(dirFd), name_(std::move(name)) {}
    ~NameClaim();
    NameClaim(const NameClaim&) = delete;
    NameClaim& operator=(const NameClaim&) = delete;

    const std::string& Name() const { return name_; }
    bool Made() const { return id_.Known(); }
    const ClaimFileId& Id() const { return id_; }

    // Makes the claim file with `text`, whole from the moment it has its
    // name and never over another file: an unnamed file linked under it, or
    // a file made under a temporary name and given the name by a rename that
    // does not replace (or a link, where renames cannot refuse to replace).
    // Where neither can be had it is made under its name at once (a reader
    // judges one not yet whole by its age). Returns 0, EEXIST (the name is
    // taken) or errno.
    int Take(const std::string& text, const BeforeTemp& beforeTemp);

    // Replaces the claim file `judged` (a lapsed lease, a lost claim) by one
    // of this process with `text`, never deleting or displacing another: an
    // exchange of names where the file system has it (undone at once when
    // the name held another file), else the judged file moved aside and put
    // back, never over another, when it was not the one judged. Returns 0
    // (claimed), EAGAIN (look again: the name is free or holds another
    // claim), or an errno with `why`: a claim moved aside that cannot be put
    // back (it is left under the name `why` gives).
    int TakeOver(const ClaimFileId& judged, const std::string& text, const BeforeTemp& beforeTemp,
                 std::string& why);

    // Whether the name still holds the file this made.
    bool StillHeld() const;
    // Whether this claim was found lost (once lost, it stays lost).
    bool Lost() const { return false; }
    // After a Take that returned EEXIST: whether that answer came from a
    // step that makes claims whole when they appear in this directory, so
    // that a file under the name that is no whole claim is none in the making.
    bool AppearsWhole() const { return bAppearsWhole_; }
    // Touches the claim file, on a descriptor checked to be the file this
    // made; false when the name holds it no longer.
    bool Renew();
    // Removes the claim file when the name still holds it.
    void Drop();

private:
    int dirFd_;
    std::string name_;
    ClaimFileId id_;
    bool bAppearsWhole_ = true;
};

// Renews the claims given to it every ClaimRenewPeriodNs, in a thread of
// its own that runs while it holds any. Keep returns 0 or the errno of a
// thread that cannot be started; StopRenewing is called before the claim
// goes.
int KeepRenewing(NameClaim& claim);
void StopRenewing(NameClaim& claim);
// Whether a claim given to it was found lost (its name holds another file).
bool RenewalFoundALostClaim();
// Called once, from the renewing thread, the first time a claim of this
// process is found lost: it only does what a signal handler may.
void SetClaimLostHandler(void (*handler)());
