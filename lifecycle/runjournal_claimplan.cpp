// The decisions about a claim name (lifecycle/runjournal_claimplan.h), and
// the texts of their notes: made on what was seen; nothing is touched here.
#include "lifecycle/runjournal_claimplan.h"

namespace runjournal {

namespace {

using Kind = ClaimDecision::Kind;

// A verdict's reason without the words on clearing the file by hand, which
// the note on a lease says its own way.
std::string ReasonOf(const std::string& why) { return why.substr(0, why.find("; once that run has ended")); }

ClaimDecision Decided(Kind kind, const ClaimWaitMemory& memory, std::string notes = "")
{
    ClaimDecision d;
    d.kind = kind;
    d.notes = std::move(notes);
    d.memory = memory;
    return d;
}

// The wait notes: one for each run (or file) waited for, one when that run
// is stopped.
ClaimDecision WaitFor(const ClaimSight& s, ClaimWaitMemory memory)
{
    const bool bRead = s.seen == ClaimSeen::Read;
    const bool bLease = s.state == RunState::Unknown;
    const std::string runText = bRead ? ClaimRunText(s.claim, s.run, s.thisBoot) : std::string();
    std::string notes;
    const std::string runKey = bRead ? s.claim.run : "?";
    if (memory.notedRun != runKey) {
        memory.notedRun = runKey;
        memory.bStopNoted = false;
        if (!bRead)
            notes += "note: waiting for " + s.path + " (" + s.why + ", made by a run not named) before " + s.what +
                     " is written: it goes once it has not changed for " + s.bound + ", or remove it by hand\n";
        else if (bLease)
            notes += "note: waiting for the run (" + runText + ") writing " + s.what + " to end: " +
                     ReasonOf(s.verdictWhy) + "; it holds its claim " + s.path + " while it renews it, and loses it once it has not for " +
                     s.bound + "; once that run has ended, remove that file to clear it by hand; its command: " +
                     s.claim.command + "\n";
        else
            notes += "note: waiting for the run (" + runText + ") writing " + s.what + " to end" +
                     (s.run.pid > 0 && s.run.pid == s.claim.owner.owner.pid ? std::string() : ": " + s.claim.command) +
                     "\n";
    }
    if (s.run.bStopped && !memory.bStopNoted) {
        memory.bStopNoted = true;
        notes += "note: the run (" + runText + ") writing " + s.what +
                 " is stopped: this run waits until it is resumed (kill -CONT " + std::to_string(s.run.pid) +
                 ") or ends; its command: " + s.claim.command + "\n";
    }
    ClaimDecision d = Decided(Kind::Wait, memory, notes);
    if (bRead) {
        d.bRecordWait = true;
        d.giveWayNote = "note: the run (" + runText + ") writing " + s.what + " waits for this run: this run gives way\n";
    }
    return d;
}

}  // namespace

std::string ClaimRunText(const ClaimRecord& claim, const RunSeen& seen, const std::string& thisBoot)
{
    if (claim.owner.boot != thisBoot)
        return "pid " + std::to_string(claim.owner.owner.pid) + " of host " +
               (claim.owner.host.empty() ? std::string("-") : claim.owner.host);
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
        ClaimDecision d = Decided(Kind::Refuse, memory);
        d.refusal = ClaimNameRefusalText(s.path, s.what, s.why);
        return d;
    }
    if (s.seen == ClaimSeen::Newer) {
        // A newer build's claim is never taken over unread: nothing here
        // can tell when it lapses.
        ClaimDecision d = Decided(Kind::Refuse, memory);
        d.refusal = s.path + " is " + s.why + ", which this build cannot read; once no run of that build writes " +
                    s.what + ", remove that file to clear it, or run that build";
        return d;
    }
    if (s.seen == ClaimSeen::Read && s.bOwnRun) return Decided(Kind::Held, memory);
    if (s.seen == ClaimSeen::NotWhole && s.bAppearsWhole)
        return Decided(Kind::TakeOver, memory,
                       "note: " + s.path + " holds no claim (" + s.why +
                           ") where claims are whole from the moment they have their name: it is taken over\n");
    if (s.seen == ClaimSeen::Read && s.state == RunState::Ended) {
        ClaimDecision d = Decided(Kind::UndoEndedRun, memory);
        d.bPause = s.round >= 2;
        return d;
    }
    if (s.state == RunState::Unknown && s.bLapsed) {
        // The earlier builds' name follows this user's: said with it.
        const bool bSay = !s.bEarlier && !s.bTakeOverSaid;
        return Decided(Kind::TakeOver, memory,
                       bSay ? "note: took over the claim " + s.path +
                                  (s.seen == ClaimSeen::Read
                                       ? " of the run (" + ClaimRunText(s.claim, RunSeen(), s.thisBoot) + ")"
                                       : std::string()) +
                                  ": it was not renewed for " + s.bound + "\n"
                            : std::string());
    }
    return WaitFor(s, memory);
}

std::string ClaimRenewalFailedText(const std::string& path, const std::string& trouble)
{
    return "the renewal of this run's claim " + path + " " + trouble + "; this run is rolled back";
}

std::string ClaimLostText(const std::string& path, bool bNamedRun, const std::string& runText, const std::string& bound)
{
    return "the claim " + path + " of this run was taken by " +
           (bNamedRun ? "the run (" + runText + ")" : std::string("another run")) +
           " once this run had not renewed it for " + bound + "; this run is rolled back, leaving that run's files";
}

}  // namespace runjournal
