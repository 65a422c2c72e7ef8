// The claims of a run. At most one unfinished run of a user owns a name,
// wherever the directory is shared (containers side by side, hosts over one
// file system). How one claim is made, renewed, read and found lost is
// lifecycle/claim.h; what a run decides at a claim name it cannot take is
// the plan of lifecycle/runjournal_claimplan.h.
//
// The owner: RunClaims holds the claims the run made in each of its
// directories, keeps them renewed, and knows when one failed the run. The
// journal asks it before its first change of a name (Claim) and at the
// commit (CheckAllHeld).
//
// The gate: every rename, put-back and removal of a user's name (the run's
// publications and removals, its rollback's put-backs and removals, and its
// undo of another run) is made by ChangeName, right after the proof that the
// run holds the name's claims, with nothing in between under the journal's
// lock. A name whose claim the run never made is never changed.
//
// Without a lock: the check and the claim are one call (a link or a rename
// that does not replace), on any file system that makes names atomically
// (NFS too), and the owner is read from the one file a name has, never found
// by listing the directory. A run waits only for names, so a stopped or
// waiting run makes wait only the runs over its own names.
//
// A user's names: a claim's name is its user's (`.<base>.tarvelix-claim.<uid>`):
// what stands under another user's claim name is nothing to this run.
// Anything but this user's regular file under this user's claim name (a
// file of another user in a shared directory, a link, a FIFO) is never
// followed nor waited for, and ends the run at once with one line naming it.
//
// The owner of a claim: judged by its identity (JudgeRun) where that can be
// told, a run of this boot in this pid namespace or one in sight: a live one
// is waited for however long it is stopped, an ended one's claim goes with
// the undoing of its run. One that cannot be judged (another host or boot, a
// pid namespace out of sight) holds a lease, waited for while it is renewed
// and taken over once it has lapsed.
//
// An ended run's undo: the run that undoes another first takes its journal
// by a rename that succeeds once, then claims each name the undo changes (a
// claim of the ended run, or of another run that has ended, is taken over; a
// name another run has claimed since is that run's, and is left with its
// kept copy), plans the undo under those claims, and changes each name
// through the gate. A journal of an ended run that this build cannot read
// never changes: a run over its names ends with one line saying how to clear
// it, never waiting.
//
// A lost claim: once a claim is found lost (its name holds another file, or
// its own renewals no longer keep its lease, claim.h), the run never changes
// that name again, its rollback included; the run ends at once, with one
// line that names the taker, or the failed renewal and its cause. Its other
// names are rolled back while their claims hold.
//
// What is left: no directory renames on the condition that a claim holds a
// token, so a run stopped between its proof and its change makes that change
// once on resuming. A change over a file (a publication, a put-back) is an
// exchange of names, proven again right after it and exchanged back when the
// claim was lost meanwhile, so that the other run's file comes back.
//
// Circles: a waiting run records, in its journals, the claim it waits for.
// Each waiting run follows those records from the claim it waits for,
// through runs that live only (a run killed while it waited keeps its last
// record); when they lead back to it, the run of that circle with the latest
// start (then the highest pid) gives way. Every run of a circle has recorded
// its wait before it looks, and looks again each time it wakes, so the one
// that gives way finds the circle, and only it gives way, whatever order
// they look in.
//
// Earlier builds claim `.<base>.tarvelix-claim` alone. This build holds that
// name too, after its own, where it is this user's to hold, so that an
// earlier build's run over the name waits for it; an earlier build's claim
// there is judged and waited for as any other.
#pragma once

#include <fcntl.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "lifecycle/claim.h"
#include "lifecycle/runjournal.h"

namespace runjournal {

// The claim files of `base`: this user's (its uid in the name), and the one
// earlier builds make, which this build holds too where it can.
std::string ClaimName(const std::string& base);
std::string EarlierClaimName(const std::string& base);

// Sets the reason that RunJournalErrorText gives for err in this thread;
// returns err.
int SayWhy(int err, const std::string& why);

// A change of the name `base` of a directory, as the gate makes it.
struct NameChange {
    enum class Step {
        Forward,  // the run's own publication or removal: refused once any claim of the run is lost or refused
        Back,     // an undo (the run's rollback, another run's undo): the name's own claims must hold
        GiveBack, // reverses this run's own change at the name a moment ago, made when the proof after it
                  // failed: the name's file comes back to the run that owns it, so nothing is proven
    };
    enum class How {
        Rename,     // `other` (a path, or a name of the directory otherFd) takes the name, replacing its file
        Exchange,   // `other` and the name exchange their files (ENOTSUP: not on this file system)
        MoveAside,  // the name's file moves to `other`, a name of the directory
        Remove,     // the name's file goes
    };
    Step step;
    How how;
    std::string other;
    int otherFd = AT_FDCWD;  // `other` is a path unless a directory is given
};

class RunClaims {
public:
    // What the claims need of their run while they claim a name: its
    // directories (each journal records a wait), the undoing of ended runs
    // in a directory, and a pause that lets the run's other threads on,
    // returning 0 or the errno that ends the wait (d is looked up again).
    struct Run {
        const JournalDirs& dirs;
        std::function<void(JournalDir&)> undoEndedRuns;
        std::function<int(int ms, JournalDir*& d)> pause;
    };

    // A run starts: nothing refused, nothing lost. Installs the handler the
    // renewing thread calls when it finds a claim lost.
    void Start();
    // Claims `base` in the directory of d for this run before its first
    // change there; waits while a live run of this user holds it. Returns 0,
    // or errno (EPERM: refused, said; EDEADLK: this run gives way;
    // ECANCELED: the run ended meanwhile).
    int Claim(const Run& run, JournalDir*& d, const std::string& base);
    // The proof right before a rename or removal at `base` in d: 0 while
    // every claim this run made of it holds its name, else EPERM (said), and
    // the run has lost a claim from then on.
    int ProveHeld(const JournalDir& d, const std::string& base);
    // Whether `base` in d may still be changed by this run (ProveHeld,
    // without saying anything).
    bool Holds(const JournalDir& d, const std::string& base);
    // Whether every claim this run made of `base` in d holds its name at one
    // look now, never waiting for a second one: false decides nothing (ask
    // Holds), it only tells a step to undo itself before it asks.
    bool HeldAtOnce(const JournalDir& d, const std::string& base) const;
    // 0, or EPERM (said) once a claim of the run was refused or found lost
    // (by a proof, or by the renewing thread), with `where` its directory.
    int Failure(const JournalDirs& dirs, std::string& where);
    // Right before the commit: every claim still its own. 0 or EPERM (said)
    // with `where`.
    int CheckAllHeld(const JournalDirs& dirs, std::string& where);
    // Claims `base` in d for this run to undo there the ended run `run`,
    // whose journal this run has taken: a claim of that run (or of another
    // run that has ended) is taken over, a free claim name is claimed; a
    // claim of any other run is never waited for nor taken (that run owns
    // the name now). True when this run holds the name's claims now.
    bool ClaimOfEndedRun(JournalDir& d, const std::string& base, const std::string& run);
    // The gate: every change of a user's name in a directory of the run (a
    // publication, a removal, a put-back of a rollback, another run's undo)
    // is made here, right after the proof of its claims, with nothing in
    // between. Returns 0, EPERM (the name is not this run's to change now,
    // said; `refused` set) or the errno of the change.
    int ChangeName(const JournalDir& d, const std::string& base, const NameChange& change, bool* refused = nullptr);
    // Removes the claims of this run in d.
    void DropIn(const JournalDir& d);
    // Whether a claim of this run was found lost (by a proof, or by the
    // renewing thread), whether or not the run has ended since.
    bool LostAny() const;

private:
    struct DirClaims {
        std::set<std::string> recorded;  // K lines written
        std::map<std::string, std::unique_ptr<NameClaim>> claims;
        std::set<std::string> noted;  // take-overs said
        std::set<std::string> claimed;  // the names (bases) this run has claimed
    };
    int ClaimName(const Run& run, JournalDir*& d, const std::string& base, const std::string& name, bool bEarlier);
    // The watch of the lease of the claim `name` in d, which another run
    // holds. The first time a claim of the run `run` cannot be judged in d,
    // every claim of that run there is watched from that moment on: one
    // renewing thread renews all of a run's claims, and a run that takes
    // them over one name after another waits the bound once, not once each.
    LeaseWatch& WatchOf(const JournalDir& d, const std::string& name, const std::string& run);
    NameClaim& ClaimIn(JournalDir& d, const std::string& name, int& err);
    int MakeClaim(JournalDir& d, const std::string& name);
    int TakeOver(JournalDir& d, const std::string& name, const ClaimFileId& judged);
    // Keeps a claim just made renewed; a renewal that cannot start refuses
    // the run (said), and the claim goes.
    int Renew(const JournalDir& d, NameClaim& claim);
    // Marks the run as having lost `claim` of d, said from then on.
    int LostAt(const JournalDir& d, const NameClaim& claim);
    // Marks the run failed (`failure`) in the directory `where`, for the
    // reason `why`, said from then on: EPERM.
    enum class Failed { None, Refused, Lost };
    int Fail(Failed failure, const std::string& where, std::string why);
    // The first claim of the run that does not hold its name (this user's
    // claim names first), said; 0 when there is none.
    int FindLost(const JournalDirs& dirs, std::string& where);

    std::map<const JournalDir*, DirClaims> dirs_;
    // By directory path and claim name; the runs whose claims are watched,
    // by directory path and run.
    std::map<std::pair<std::string, std::string>, LeaseWatch> watches_;
    std::set<std::pair<std::string, std::string>> watchedRuns_;
    // Why this run may write no more, and where: every later step and the
    // commit fail with it.
    std::string refusal_;
    std::string refusalWhere_;
    // What refusal_ is: a claim that could not be taken, or one lost (the
    // claim's own flag says so while the claim is there; this says it once
    // the run has dropped its claims).
    Failed failure_ = Failed::None;
};

}  // namespace runjournal
