// The decisions about a claim name (lifecycle/runjournal_claimplan.h), and
// the table of the texts their notes and refusals say: made on what was
// seen; nothing is touched here.
#include "lifecycle/runjournal_claimplan.h"

namespace runjournal {

namespace {

using Kind = ClaimDecision::Kind;

// A verdict's reason without the words on clearing the file by hand, which
// the note on a lease says its own way.
std::string ReasonOf(const std::string& why) { return why.substr(0, why.find("; once that run has ended")); }

// Leaves `bPause` true and `bRecordWait` false, their defaults; a caller that needs otherwise sets
// them on the returned decision. The memory must go into every decision, as ClaimName replaces its
// own with it after each look, and an empty one would make the wait notes repeat.
ClaimDecision Decided(Kind kind, const ClaimWaitMemory& memory, std::vector<ClaimNote> notes = {})
{
    ClaimDecision d;
    d.kind = kind;
    d.notes = std::move(notes);
    d.memory = memory;
    return d;
}

// Only the reason is kept here; ClaimName has RefusalText make the words from the same sight.
ClaimDecision Refused(ClaimRefusal refusal, const ClaimWaitMemory& memory)
{
    ClaimDecision d = Decided(Kind::Refuse, memory);
    d.refusal = refusal;
    return d;
}

// The wait notes: one for each run (or file) waited for, one when that run
// is stopped.
ClaimDecision WaitFor(const ClaimSight& s, ClaimWaitMemory memory)
{
    const bool bRead = s.seen == ClaimSeen::Read;
    std::vector<ClaimNote> notes;
    // All files that could not be read as a claim share the key "?", so a change from one such
    // file to another is not noted again. Looks that see run A, A, then B give a wait note at the
    // first and the third.
    const std::string runKey = bRead ? s.claim.run : "?";
    if (memory.notedRun != runKey) {
        memory.notedRun = runKey;
        memory.bStopNoted = false;
        // Tested before the state, which stays Unknown for a file that was not read: the lease
        // note would otherwise name a run and a command from an empty claim.
        if (!bRead) notes.push_back(ClaimNote::WaitingForFile);
        else if (s.state == RunState::Unknown) notes.push_back(ClaimNote::WaitingForLease);
        else if (s.run.pid > 0 && s.run.pid == s.claim.owner.owner.pid) notes.push_back(ClaimNote::WaitingForRun);
        else notes.push_back(ClaimNote::WaitingForRunFar);
    }
    // Outside the block above, so that a run stopped later in the wait is noted at the look that
    // sees it. The flag is cleared only when the run waited for changes: a second stop of the same
    // run is not said again.
    if (s.run.bStopped && !memory.bStopNoted) {
        memory.bStopNoted = true;
        notes.push_back(ClaimNote::RunStopped);
    }
    ClaimDecision d = Decided(Kind::Wait, memory, notes);
    // Only a claim that was read names a run, which the caller needs to record the wait and to
    // follow a circle of waits.
    d.bRecordWait = bRead;
    return d;
}

}  // namespace

std::string ClaimRunText(const ClaimRecord& claim, const RunSeen& seen, const std::string& thisBoot)
{
    // A pid means nothing here under another boot, so the host is named and `seen` is not used.
    if (claim.owner.boot != thisBoot)
        return "pid " + std::to_string(claim.owner.owner.pid) + " of host " +
               (claim.owner.host.empty() ? std::string("-") : claim.owner.host);
    // For a claim that says pid 7: seen here as 4312 it reads "pid 4312, pid 7 in its own pid
    // namespace", not seen (0) "pid 7 in another pid namespace", and seen as 7 just "pid 7".
    std::string text = "pid " + std::to_string(seen.pid > 0 ? seen.pid : claim.owner.owner.pid);
    if (seen.pid > 0 && seen.pid != claim.owner.owner.pid)
        text += ", pid " + std::to_string(claim.owner.owner.pid) + " in its own pid namespace";
    else if (seen.pid == 0)
        text += " in another pid namespace";
    return text;
}

std::string ClaimNameRefusalText(const std::string& path, const std::string& what, const std::string& why)
{
    return path + " stands where this user's claim of " + what + " goes: " + why;
}

// The first test that matches decides, so their order is part of the rules. ClaimName calls this
// once for each look and hands back the memory of the last decision.
ClaimDecision DecideClaim(const ClaimSight& s, const ClaimWaitMemory& memory)
{
    if (s.seen == ClaimSeen::Gone) {
        // Gone meanwhile: claimed again at once.
        ClaimDecision d = Decided(Kind::Wait, memory);
        d.bPause = false;
        return d;
    }
    if (s.seen == ClaimSeen::NotThisUsers) {
        // The earlier builds' name is anyone's to make: this run's own claim
        // holds the name.
        if (s.bEarlier) return Decided(Kind::Held, memory);
        return Refused(ClaimRefusal::NotThisUsers, memory);
    }
    // A newer build's claim is never taken over unread: nothing here can
    // tell when it lapses.
    if (s.seen == ClaimSeen::Newer) return Refused(ClaimRefusal::NewerClaim, memory);
    // Must come before the tests of the state: ClaimName does not judge a run of its own, so the
    // state is still Unknown, and this run would go on to wait for itself or for the parent that
    // waits for it.
    if (s.seen == ClaimSeen::Read && s.bOwnRun) return Decided(Kind::Held, memory);
    if (s.seen == ClaimSeen::NotWhole && s.bAppearsWhole)
        return Decided(Kind::TakeOver, memory, {ClaimNote::NoClaimTakenOver});
    if (s.seen == ClaimSeen::Read && s.state == RunState::Ended) {
        // A journal that cannot be read never changes once its run has
        // ended: waiting for it would be for ever.
        if (!s.unreadableJournal.empty()) return Refused(ClaimRefusal::UnreadableJournal, memory);
        ClaimDecision d = Decided(Kind::UndoEndedRun, memory);
        // Rounds 0 and 1 look again at once after the undoing; from round 2 on there is a pause,
        // so that a claim the undoing does not clear is not retried in a busy loop. The count
        // includes rounds spent waiting before the run ended.
        d.bPause = s.round >= 2;
        return d;
    }
    // Unknown covers both a run that cannot be judged and a file that was not read. A run judged
    // live does not get here, however long its claim has gone unrenewed.
    if (s.state == RunState::Unknown && s.bLapsed) {
        // The earlier builds' name follows this user's: said with it.
        if (s.bEarlier || s.bTakeOverSaid) return Decided(Kind::TakeOver, memory);
        return Decided(Kind::TakeOver, memory,
                       {s.seen == ClaimSeen::Read ? ClaimNote::TookOverOfRun : ClaimNote::TookOver});
    }
    return WaitFor(s, memory);
}

std::string NoteText(ClaimNote note, const ClaimSight& s)
{
    // Stays empty unless a claim was read; the notes that use it are chosen only for a claim that
    // was.
    const std::string runText = s.seen == ClaimSeen::Read ? ClaimRunText(s.claim, s.run, s.thisBoot) : std::string();
    switch (note) {
    case ClaimNote::NoClaimTakenOver:
        return "note: " + s.path + " holds no claim (" + s.why +
               ") where claims are whole from the moment they have their name: it is taken over\n";
    case ClaimNote::WaitingForFile:
        return "note: waiting for " + s.path + " (" + s.why + ", made by a run not named) before " + s.what +
               " is written: it goes once it has not changed for " + s.bound + ", or remove it by hand\n";
    case ClaimNote::WaitingForLease:
        // ReasonOf leaves a verdict without the words on clearing by hand as it is, since substr
        // with npos takes the whole string.
        return "note: waiting for the run (" + runText + ") writing " + s.what + " to end: " + ReasonOf(s.verdictWhy) +
               "; it holds its claim " + s.path + " while it renews it, and loses it once it has not for " + s.bound +
               "; once that run has ended, remove that file to clear it by hand; its command: " + s.claim.command + "\n";
    case ClaimNote::WaitingForRun:
        return "note: waiting for the run (" + runText + ") writing " + s.what + " to end\n";
    case ClaimNote::WaitingForRunFar:
        return "note: waiting for the run (" + runText + ") writing " + s.what + " to end: " + s.claim.command + "\n";
    case ClaimNote::RunStopped:
        // The pid as seen here, not the one in the claim, which may be from another pid namespace
        // and would make the kill command hit the wrong process.
        return "note: the run (" + runText + ") writing " + s.what +
               " is stopped: this run waits until it is resumed (kill -CONT " + std::to_string(s.run.pid) +
               ") or ends; its command: " + s.claim.command + "\n";
    case ClaimNote::TookOver:
        return "note: took over the claim " + s.path + ": it was not renewed for " + s.bound + "\n";
    case ClaimNote::TookOverOfRun:
        return "note: took over the claim " + s.path + " of the run (" + ClaimRunText(s.claim, RunSeen(), s.thisBoot) +
               "): it was not renewed for " + s.bound + "\n";
    case ClaimNote::GivesWay:
        return "note: the run (" + runText + ") writing " + s.what + " waits for this run: this run gives way\n";
    }
    return std::string();
}

std::string RefusalText(ClaimRefusal refusal, const ClaimSight& s)
{
    switch (refusal) {
    case ClaimRefusal::None:
        break;
    case ClaimRefusal::NotThisUsers:
        return ClaimNameRefusalText(s.path, s.what, s.why);
    case ClaimRefusal::NewerClaim:
        return s.path + " is " + s.why + ", which this build cannot read; once no run of that build writes " + s.what +
               ", remove that file to clear it, or run that build";
    case ClaimRefusal::UnreadableJournal:
        return "cannot read the run journal " + s.unreadableJournal + " (" + s.unreadableWhy + ") of the ended run (pid " +
               std::to_string(s.claim.owner.owner.pid) + ") that held " + s.what +
               ": a build that can read it undoes it, or remove it and " + s.path + " by hand once no run uses them";
    }
    return std::string();
}

std::string NotesText(const ClaimDecision& decision, const ClaimSight& sight)
{
    std::string text;
    // Joined without a separator, as each note brings its own newline; a decision without notes
    // gives an empty string, and nothing is printed.
    for (const ClaimNote note : decision.notes) text += NoteText(note, sight);
    return text;
}

std::string ClaimRenewalFailedText(const std::string& path, const std::string& trouble)
{
    return "the renewal of this run's claim " + path + " " + trouble + "; this run is rolled back";
}

std::string ClaimLostText(const std::string& path, bool bNamedRun, const std::string& runText, const std::string& bound)
{
    // `runText` is used only when `bNamedRun` is set; LostAt passes an empty one when no other
    // run's claim could be read under the name.
    return "the claim " + path + " of this run was taken by " +
           (bNamedRun ? "the run (" + runText + ")" : std::string("another run")) +
           " once this run had not renewed it for " + bound + "; this run is rolled back, leaving that run's files";
}

}  // namespace runjournal
