// A claim of a name: one small file in a directory that names the run
// owning the name, made whole under its name in one step that fails when the
// name is taken, renewed by its run while it lives and dropped at its end.
// It knows nothing of what the name is for (the run journal orchestrates
// claims: lifecycle/runjournal_claims.cpp).
//
// The claim file:
//
//   tarvelix-claim 1                    the first line: the format's version
//   token <32 hex digits>               this file's own random word
//   lease <ms>                          the bound of its lease (below)
//   owner <pid> <start> <uid> <boot> <host> <boot time> <pid namespace>
//   run <run>                           the run's own word for itself
//   command <words>                     the run's command line (for notes)
//
// Versions: an earlier build reads such a file as its own (it passes over a
// line of a kind it does not know), and this build reads an earlier
// build's, which has no token and no lease line (its bound is 60 s). A file
// whose first line names a later version is a newer build's claim
// (ClaimSeen::Newer): this build never takes it over nor removes it, since
// it cannot tell what it promises.
//
// Identity by content: a claim file is known by its token, which no other
// file has, never by its inode number alone. FUSE file systems (sshfs,
// fusefat) give a file a new inode number when it is linked under another
// name, and network file systems may answer from caches; the token read from
// the file opened under the name says which file that is. A file without a
// token (an earlier build's claim, a file that is no claim) is known by its
// device and inode, and never equals one with a token.
//
// Reading a name: every look at what a name holds (ReadClaimAt, StillHeld,
// the renewal) opens the name and judges the open file by fstat and by its
// bytes: an open revalidates the name and the file's attributes on NFS and
// sshfs, where a stat by name may be answered from a cache. The open never
// follows a link, never waits (O_NONBLOCK: a FIFO or a device opens at once,
// and is then judged no claim by its fstat) and never takes a terminal.
// Bytes that are all zeros are no answer yet: fusefat hands them back now and
// then for a small file that another process was reading while it was being
// written, until a new open reads the file anew. The name is opened and read
// again, after short pauses, for up to 2 s before such a read stands. Every
// descriptor of a claim file is closed before the file is removed, and on
// FUSE the removal waits a moment for the file system to hear of the close
// (RemoveClosed, lifecycle/wholefile.h): FUSE keeps a file removed while
// open under a hidden name. A claim removed while another run was reading
// it may still be left hidden; its run's end, or the undo of its run,
// removes it, known by its owner line (IsClaimOf, RemoveHiddenOwnFiles).
//
// Whole from the moment it is named: a claim file is linked unnamed under its
// name, or made under a temporary name and given the name by a rename that
// refuses to replace (or a link). Where the file system has none of these
// (no hard links and no renameat2), it is made under its name at once and
// written; a run killed between the two leaves an empty or cut file there,
// which the undoing of that run removes (DropClaimsOfRun). The making is
// the one maker of whole files at a name (lifecycle/wholefile.h), which the
// run journal's file is made by too.
//
// The lease is the owner's: a claim's modification time changes with every
// renewal of its run (every ClaimRenewPeriodNs while the run lives), and the
// file carries its bound (ClaimLeaseBoundNs of the run that made it). Where
// its run cannot be judged by its identity (another boot, a pid namespace out
// of sight), a claim whose time has not changed for its own bound has lapsed,
// whatever bound the observer would give its own claims. The time itself is
// never read as a time: futimens takes the client's clock on sshfs, CIFS and
// FUSE, and no two hosts' clocks agree. A lapse is seen only by the
// observer's own monotonic clock, watching the file (its identity and
// modification time) not change for the whole bound (LeaseWatch).
//
// The owner's judgement: the owner counts only a renewal that really moved
// the file's time (futimens, then fstat on the same descriptor to see the
// time changed), and times its lease from when the last such renewal began.
// Once none has for a quarter of the bound (renewals that fail: EIO, EROFS,
// EPERM on FUSE, no descriptor left; a time that did not move; a renewal
// that hangs on a dead server) the run must stop, and is told through the
// handler, while its claims still hold their names, so that its rollback
// may still put back there. At half the bound the claim is lost, before any
// observer (who waits the whole bound after the last change it saw) may take
// it: from then on StillHeld is false and the run changes nothing at that
// name. The judgement is made on the monotonic clock wherever the claim is
// asked about (the proof at a rename, Lost), not by the renewal thread
// alone, so a renewal that hangs does not keep it from being made; the
// words for why (RenewalTrouble) name the failed or hanging renewal. A run
// stopped (SIGSTOP, a Slurm suspend) past half the bound finds its claims
// lost as it resumes. A file system that refuses to set a file's times
// cannot carry a claim for longer than a quarter of the bound.
//
// The renewal: one thread of the process renews every claim given to it.
// Nothing else waits on its I/O: KeepRenewing, StopRenewing, Drop, the end of
// the process and its signals take its lock only for bookkeeping, never
// while a claim's file is opened or touched, so a renewal stuck for seconds
// (a slow SETATTR) delays only the renewals after it (on FUSE alone, Drop
// waits up to 2 s for a renewal of that very claim, whose descriptor would
// leave its file hidden).
//
// Taking over: a run that judged a claim lapsed (or no claim at all) looks
// at the name again right before it exchanges its own claim in, and takes
// only the file it judged; the look holds the judged file's flock, so that
// of the runs of one host that judged it at once one exchanges at a time,
// and the others, looking next, find its claim. After the exchange it looks
// at what it moved out, and exchanges back at once when that was not the
// judged file (a claim made between the look and the exchange, by a run
// the lock does not reach: another host, a file system without locks).
// Without an exchange the name is moved aside and put back without
// replacing. So a holder may find another file under its name, or none, for
// a moment: it looks again for up to a second before it counts its claim
// lost. A lost claim stays lost, is renewed no more, and its file is left to
// the run that judges the name.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lifecycle/runidentity.h"

// A file as a claim knows it: by its token where it has one (a claim file of
// this build), else by device and inode.
struct ClaimFileId {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string token;
    // The same file: the same token where both have one; a file with a
    // token and one without are never the same; else the same device and
    // inode.
    bool operator==(const ClaimFileId& other) const;
    bool Known() const { return !token.empty() || dev != 0 || ino != 0; }
};

// The bound of a claim file that carries none (an earlier build's).
constexpr std::int64_t kClaimDefaultLeaseNs = 60LL * 1000000000LL;

// A claim file as read back.
struct ClaimRecord {
    RunIdentity owner;
    std::string run;
    std::string command;
    ClaimFileId id;
    std::int64_t mtimeNs = 0;
    std::int64_t leaseNs = kClaimDefaultLeaseNs;  // the bound it carries
    int version = 1;                             // of its format (Newer: later)
};

enum class ClaimSeen {
    Gone,        // nothing under the name
    Read,        // a claim file of this user, read
    NotWhole,    // a regular file of this user that is no whole claim
    Unreadable,  // a regular file of this user that cannot be read now (a
                 // lease: fusefat refuses reads, EPERM, through a descriptor
                 // opened while the file was still empty; EIO)
    NotThisUsers, // anything else: another user's file, a link, a FIFO, a directory
    Newer         // a claim file of a newer build (a later version): respected
};

// Reads what stands under `name` in the directory: the name opened (never
// following a link, never waiting) and judged on its descriptor, read only
// when it is a regular file of this user. `why` says what it is when it is
// no claim of this user ("a file of another user (uid 65534)", "a claim of
// a newer build (tarvelix-claim 2)").
ClaimSeen ReadClaimAt(int dirFd, const std::string& name, ClaimRecord& claim, std::string& why);

// Removes, of the claim files `names` in the directory, those of the ended
// run `run` (a run being undone, whose journal records these names): a whole
// claim naming that run, and a regular file of this user that is a claim cut
// short (empty, or the start of a claim naming no other run), as a run
// killed while it made its claim under its name leaves it. Nothing else goes
// (a newer build's claim neither).
void DropClaimsOfRun(int dirFd, const std::string& run, const std::vector<std::string>& names);

// Whether `text` is a whole claim file whose owner is the run `owner`
// (SameRun): what FUSE keeps hidden of a claim that run removed.
bool IsClaimOf(const std::string& text, const RunIdentity& owner);

// Gives the claim file under the temporary name `from` (a take-over killed
// midway left it there) the name `name`, never over another file: a rename
// that refuses to replace, or a link. Returns 0, EEXIST, ENOTSUP (neither
// can be had) or errno; the file stays under `from` unless it returns 0.
int PutClaimBack(int dirFd, const std::string& from, const std::string& name);

// The text of a claim file naming a run, with this process's bound (its
// token is added by the making).
std::string ClaimFileText(const RunIdentity& owner, const std::string& run, const std::string& command);

// The bound of the leases this process makes: 60 s; the test control
// TARVELIX_TEST_LEASE_MS (lifecycle/testcontrol.h) shortens it in this
// build's own tests.
std::int64_t ClaimLeaseBoundNs();
// How often a run renews its claims: a twelfth of the bound.
std::int64_t ClaimRenewPeriodNs();

// Whether a lease has lapsed, as one waiting process watches one name: the
// file seen (its identity and modification time) has not changed for the
// bound it carries by this process's monotonic clock. The first look starts
// the watch, whatever the time the file gives.
class LeaseWatch {
public:
    bool Lapsed(const ClaimRecord& seen);

private:
    bool bWatching_ = false;
    ClaimFileId id_;
    std::int64_t mtimeNs_ = 0;
    std::chrono::steady_clock::time_point since_;
};

// What a claim of this process shares with the renewal thread (claim.cpp).
struct ClaimLease;

// A claim of this process: a directory (a descriptor that stays open while
// the claim lives) and a name in it.
class NameClaim;
int KeepRenewing(NameClaim& claim);
void StopRenewing(NameClaim& claim);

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
    // This claim's file, its token included.
    const ClaimFileId& Id() const { return id_; }

    // Makes the claim file with `text` and a new token, whole from the
    // moment it has its name and never over another file (see above).
    // Returns 0, EEXIST (the name is taken) or errno.
    int Take(const std::string& text, const BeforeTemp& beforeTemp);
    // After a Take that returned EEXIST: whether the step that found the
    // name taken makes claims whole as they appear (an unnamed file linked,
    // a rename that refuses to replace, a link), so that a file of this user
    // there that is no whole claim is no claim in the making either. False
    // where the claim would have been made under its name at once. The
    // kernel answers EEXIST to a link or a rename that refuses to replace
    // before it asks the file system (fusefat has neither), so the file
    // system is asked at a free name once (per device and process).
    bool AppearsWhole() const { return bAppearsWhole_; }

    // Replaces the claim file `judged` (a lapsed lease, a lost claim) by one
    // of this process with `text`, never deleting or displacing another: the
    // name looked at right before, then an exchange of names where the file
    // system has it (undone at once when the name held another file after
    // all), else the judged file moved aside and put back, never over
    // another, when it was not the one judged. Returns 0 (claimed), EAGAIN
    // (look again: the name is free or holds another claim), or an errno
    // with `why`: a claim moved aside that cannot be put back (it is left
    // under the name `why` gives).
    int TakeOver(const ClaimFileId& judged, const std::string& text, const BeforeTemp& beforeTemp,
                 std::string& why);

    // The proof at a rename: the claim is not lost (its lease judged by its
    // owner, above), and the name, opened now, holds this claim's file (its
    // token). A name found holding another file, or none, and not this one's
    // again within a second makes the claim lost; one that cannot be read
    // now (no descriptor left, EIO) is no proof, but no loss either.
    bool StillHeld() const;
    // Whether the claim is lost: found taken, or no renewal moved its time
    // for half its bound. Once lost, it stays so.
    bool Lost() const;
    // Why the renewals no longer keep the lease ("" while they do), as words
    // after "the renewal of its claim <path> ": "failed: Input/output
    // error", "did not move its time", "has not returned for 3 s", "has not
    // come for 700 ms (the renewal of <name> has not returned for 3 s)".
    // Set from a quarter of the bound without a renewal that moved the time
    // (the run must stop; the claim still holds its name until it is lost).
    std::string RenewalTrouble() const;
    // Removes the claim file when the name still holds it and the claim is
    // not lost.
    void Drop();

private:
    friend int KeepRenewing(NameClaim& claim);
    friend void StopRenewing(NameClaim& claim);
    // Holds the file made with `text` (its lease begins as the making
    // began).
    void Hold(const ClaimFileId& made, const std::string& text);

    int dirFd_;
    std::string name_;
    ClaimFileId id_;
    bool bAppearsWhole_ = false;
    std::int64_t takenAtNs_ = 0;          // the monotonic clock as the making began
    std::shared_ptr<ClaimLease> lease_;   // while made
};

// Renews the claims given to it every ClaimRenewPeriodNs, in a thread of
// its own that runs while it holds any. Keep returns 0 or the errno of a
// thread that cannot be started; StopRenewing returns at once (a renewal of
// the claim under way ends on its own) and is called before the claim goes.
int KeepRenewing(NameClaim& claim);
void StopRenewing(NameClaim& claim);
// Whether a claim of this process was found lost, or its renewals no
// longer keep it (RenewalTrouble): the run must stop.
bool RenewalFoundALostClaim();
// Called once, the first time a claim of this process is found lost or its
// renewals no longer keep it (by the renewal thread, or by the thread that
// asks about the claim), so that the run can stop at once: it does only
// what a signal handler may (set an atomic, write to a pipe, raise a
// signal).
void SetClaimLostHandler(void (*handler)());

