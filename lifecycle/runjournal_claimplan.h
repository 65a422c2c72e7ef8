// What a run does about a claim name it could not take, as a plan: decided
// from what it saw there (the file under the name, its run's verdict, the
// watch over a lease, whether claims appear whole in this directory) and
// nothing else. Deciding changes nothing; the claims of the run
// (lifecycle/runjournal_claims.h) carry out the decision and say its notes.
//
// The rules, in order: a file under this user's claim name that is not this
// user's regular file ends the run (under the earlier builds' name, anyone's
// to make, this run's own claim holds the name). A claim of this run, or of
// the run that started it, is held. A file that is no whole claim is none in
// the making where claims appear whole when they get their name: it is taken
// over at once; elsewhere it is a lease, as a file of this user that cannot
// be read now is everywhere (a claim being made, or one that a read fails
// for a moment, may be a live run's). A claim whose run has ended goes
// with the undoing of that run (or is taken over when no journal names it
// any more). A lease that has lapsed is taken over. Anything else is waited
// for, with one note for each run waited for, and one when it is stopped.
#pragma once

#include <string>
#include <vector>

#include "lifecycle/claim.h"
#include "lifecycle/runidentity.h"

namespace runjournal {

// What a run saw at a claim name it could not take.
struct ClaimSight {
    std::string path;        // the claim file, as a note names it
    std::string what;        // the name it claims, as a note names it
    bool bEarlier = false;   // the earlier builds' claim name
    ClaimSeen seen = ClaimSeen::Gone;
    std::string why;         // what it is, when it is no claim of this user
    ClaimRecord claim;       // when read
    bool bOwnRun = false;    // it names this run, or the run that started it
    RunState state = RunState::Unknown;  // its run's verdict, when read
    std::string verdictWhy;              // and why (a run that cannot be judged)
    bool bAppearsWhole = false;  // claims appear whole in this directory
    bool bLapsed = false;        // the watch saw it unchanged for the bound
    bool bTakeOverSaid = false;  // the take-over of this very file was said
    RunSeen run;                 // its run as seen here, when judged
    std::string thisBoot;        // this run's boot, to tell another host
    std::string bound;           // the lease bound as a user reads it
    int round = 0;               // how many looks came before
    // The ended run's journal, when this build cannot read it: its path and why.
    std::string unreadableJournal;
    std::string unreadableWhy;
};

// What the run remembers between looks while it waits for one name.
struct ClaimWaitMemory {
    std::string notedRun;     // the run the last wait note named ("?": a file no claim)
    bool bStopNoted = false;  // its being stopped was said
    bool operator==(const ClaimWaitMemory&) const = default;
};

// The notes a decision says, each a row of the table of texts (NoteText).
enum class ClaimNote {
    NoClaimTakenOver,  // a file that is no claim, where claims appear whole: taken over
    WaitingForFile,    // waiting for a file that is no claim (a lease)
    WaitingForLease,   // waiting for a run that cannot be judged, while it renews its claim
    WaitingForRun,     // waiting for a live run in sight
    WaitingForRunFar,  // waiting for a live run seen under another pid: its command
    RunStopped,        // the run waited for is stopped
    TookOver,          // a lapsed claim was taken over
    TookOverOfRun,     // a lapsed claim of a named run was taken over
    GivesWay,          // this run gives way in a circle of waits
};

// Why a run may write no more at a claim name, each a row of the table of
// texts (RefusalText).
enum class ClaimRefusal {
    None,
    NotThisUsers,       // this user's claim name holds another user's file, a link, a FIFO
    NewerClaim,         // a claim of a newer build, which this build cannot read
    UnreadableJournal,  // the ended run's journal cannot be read by this build
};

struct ClaimDecision {
    enum class Kind {
        Held,          // this run holds the name (its own claim, or nothing to claim)
        Refuse,        // the run may write no more: `refusal` says why
        UndoEndedRun,  // undo the claim's ended run; take the claim over when no journal names it
        TakeOver,      // take the judged file over
        Wait,          // look again after a pause
    };
    Kind kind = Kind::Wait;
    ClaimRefusal refusal = ClaimRefusal::None;
    std::vector<ClaimNote> notes;  // said now
    bool bRecordWait = false;      // waits for a named run: recorded, circles looked for, may give way
    bool bPause = true;            // UndoEndedRun, Wait: pause before the next look
    ClaimWaitMemory memory;        // what is remembered for the next look
};

// The run of a claim as a user can find it: its pid here, where it runs.
std::string ClaimRunText(const ClaimRecord& claim, const RunSeen& seen, const std::string& thisBoot);

ClaimDecision DecideClaim(const ClaimSight& sight, const ClaimWaitMemory& memory);

// The table of texts: a note's line (with its newline), and a refusal's
// words, for what was seen.
std::string NoteText(ClaimNote note, const ClaimSight& sight);
std::string RefusalText(ClaimRefusal refusal, const ClaimSight& sight);
// The notes of a decision, as said.
std::string NotesText(const ClaimDecision& decision, const ClaimSight& sight);

// What a run says of a claim name that holds what is not this user's claim
// (`why`: another user's file, a link, a FIFO): at the claim, and up front.
std::string ClaimNameRefusalText(const std::string& path, const std::string& what, const std::string& why);

// The line that says that the renewals of a claim of this run no longer
// keep it (`trouble`: NameClaim::RenewalTrouble).
std::string ClaimRenewalFailedText(const std::string& path, const std::string& trouble);

// The line that says that a claim of this run is no longer its own.
std::string ClaimLostText(const std::string& path, bool bNamedRun, const std::string& runText,
                          const std::string& bound);

}  // namespace runjournal
