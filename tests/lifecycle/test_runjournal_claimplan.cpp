// What a run does about a claim name it could not take, decided on what it
// saw there: a table of sights and the decisions they give, and the table of
// the texts their notes say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lifecycle/runjournal_claimplan.h"

namespace {

using namespace runjournal;
using Kind = ClaimDecision::Kind;

// A claim of a run of another host, as read.
ClaimRecord ForeignClaim()
{
    ClaimRecord claim;
    // The pid, host and command set here appear word for word in the texts wanted further down
    // ("pid 7 of host elsewhere", "tarvelix -calc there"), so a change here must be made there
    // too.
    claim.owner.owner.pid = 7;
    claim.owner.boot = "other-boot";
    claim.owner.host = "elsewhere";
    claim.run = "7.AbCdEf";
    claim.command = "tarvelix -calc there";
    return claim;
}

// A claim of a run of this boot, as read.
ClaimRecord LocalClaim()
{
    // Only the boot and the pid are replaced: host, run name and command stay those of the foreign
    // claim. The texts wanted for this claim still name no host, just "pid 42", as its boot equals
    // the sight's thisBoot.
    ClaimRecord claim = ForeignClaim();
    claim.owner.boot = "this-boot";
    claim.owner.owner.pid = 42;
    return claim;
}

// A sight with the fields that every case shares; a test then sets only what its case turns on.
// Fields not set here keep the defaults of ClaimSight, and the rows rely on them, for instance on
// a lease not having lapsed.
ClaimSight Sight(ClaimSeen seen)
{
    ClaimSight s;
    s.path = "/d/.x.csv.tarvelix-claim.0";
    s.what = "/d/x.csv";
    s.seen = seen;
    s.thisBoot = "this-boot";
    s.bound = "60 s";
    // The reason is quoted in brackets or after a colon by the texts, so the two kinds that need
    // one get it here. A newer build's claim gets its reason in the text test, the only place that
    // prints it.
    if (seen == ClaimSeen::NotWhole) s.why = "not a claim file";
    if (seen == ClaimSeen::NotThisUsers) s.why = "a file of another user (uid 65534)";
    return s;
}

using Note = ClaimNote;

// One sight and the decision wanted for it. The refusal is compared for every row, so its default
// also checks that a row which waits, holds or takes over gives none; bPause counts only for Wait
// and UndoEndedRun.
struct Row {
    const char* what;
    ClaimSight sight;
    Kind kind;
    std::vector<Note> notes;
    bool bPause = true;
    ClaimRefusal refusal = ClaimRefusal::None;
};

// Each block changes one sight step by step and stores a copy after each change, so a row differs
// from the one before it by the fields set in between. A field stays set for the later rows of its
// block: moving a row or an assignment changes what the others test.
std::vector<Row> Rows()
{
    std::vector<Row> rows;
    rows.push_back({"gone meanwhile: claimed again at once", Sight(ClaimSeen::Gone), Kind::Wait, {}, false});
    {
        ClaimSight s = Sight(ClaimSeen::NotThisUsers);
        rows.push_back({"another user's file under this user's name ends the run", s, Kind::Refuse, {}, true,
                        ClaimRefusal::NotThisUsers});
        s.bEarlier = true;
        rows.push_back({"another user's file under the earlier builds' name is nothing", s, Kind::Held, {}});
        rows.push_back({"a newer build's claim is never taken over unread", Sight(ClaimSeen::Newer), Kind::Refuse, {},
                        true, ClaimRefusal::NewerClaim});
    }
    {
        ClaimSight s = Sight(ClaimSeen::Read);
        s.claim = LocalClaim();
        s.bOwnRun = true;
        rows.push_back({"this run's own claim, or its parent's", s, Kind::Held, {}});
    }
    {
        ClaimSight s = Sight(ClaimSeen::NotWhole);
        // Where a claim has its whole content from the moment it has its name, a file that is no
        // claim cannot be one still being written, so waiting would gain nothing. With this false
        // it may be half written, and gets the same bound as a lease.
        s.bAppearsWhole = true;
        rows.push_back({"no claim where claims appear whole: taken over at once", s, Kind::TakeOver,
                        {Note::NoClaimTakenOver}});
        s.bAppearsWhole = false;
        rows.push_back({"no claim where claims are made at their name: waited for as a lease", s, Kind::Wait,
                        {Note::WaitingForFile}});
        s.bLapsed = true;
        rows.push_back({"no claim, unchanged for the bound", s, Kind::TakeOver, {Note::TookOver}});
    }
    {
        ClaimSight s = Sight(ClaimSeen::Read);
        s.claim = LocalClaim();
        s.state = RunState::Ended;
        rows.push_back({"an ended run's claim, first look: undone at once", s, Kind::UndoEndedRun, {}, false});
        // Only the round changes, and with it the pause goes from false to true: a claim that is
        // still there after an undo is not tried again in a tight loop.
        s.round = 2;
        rows.push_back({"an ended run's claim that stays: looked at after a pause", s, Kind::UndoEndedRun, {}});
        // The round is still 2 here, so it is the journal that cannot be read which turns the undo
        // into a refusal.
        s.unreadableJournal = "/d/.tarvelix-run.42.AbCdEf";
        s.unreadableWhy = "damaged";
        rows.push_back({"an ended run whose journal cannot be read: never waited for", s, Kind::Refuse, {}, true,
                        ClaimRefusal::UnreadableJournal});
    }
    {
        ClaimSight s = Sight(ClaimSeen::Read);
        s.claim = ForeignClaim();
        s.state = RunState::Unknown;
        s.verdictWhy = "it is a run of another host (elsewhere); once that run has ended, remove this file";
        rows.push_back({"a lease renewed: waited for, saying how to clear it", s, Kind::Wait, {Note::WaitingForLease}});
        s.bLapsed = true;
        rows.push_back({"a lapsed lease: taken over, said", s, Kind::TakeOver, {Note::TookOverOfRun}});
        s.bTakeOverSaid = true;
        rows.push_back({"a lapsed lease taken over before: said once", s, Kind::TakeOver, {}});
        // Set back so that the empty notes of the next row come from bEarlier alone; left true,
        // the row would pass without testing it.
        s.bTakeOverSaid = false;
        s.bEarlier = true;
        rows.push_back({"the earlier builds' name is said with this user's", s, Kind::TakeOver, {}});
    }
    {
        ClaimSight s = Sight(ClaimSeen::Read);
        s.claim = LocalClaim();
        s.state = RunState::Live;
        // The same pid as in the claim, so the plain note will do. The two rows below give 0 and 9
        // against the claim's 42, and either mismatch asks for the note that tells more about the
        // run.
        s.run.pid = 42;
        rows.push_back({"a live run in sight", s, Kind::Wait, {Note::WaitingForRun}});
        s.run.pid = 0;
        rows.push_back({"a live run of another pid namespace: its command", s, Kind::Wait, {Note::WaitingForRunFar}});
        s.run.pid = 9;
        s.run.bStopped = true;
        rows.push_back({"a stopped run seen as another pid", s, Kind::Wait, {Note::WaitingForRunFar, Note::RunStopped}});
    }
    return rows;
}

TEST(ClaimPlan, EachSightGivesItsDecision)
{
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.what);
        // A fresh memory for each row: notes already said to an earlier row would otherwise be
        // left out, and the rows would depend on their order.
        const ClaimDecision d = DecideClaim(row.sight, ClaimWaitMemory{});
        EXPECT_EQ(d.kind, row.kind);
        // Vectors are compared in order, so a stopped run must be said to be waited for before it
        // is said to be stopped.
        EXPECT_EQ(d.notes, row.notes);
        EXPECT_EQ(d.refusal, row.refusal);
        if (row.kind == Kind::Wait || row.kind == Kind::UndoEndedRun) {
            EXPECT_EQ(d.bPause, row.bPause);
        }
    }
}

// The table of texts: each note and refusal names what it is about, and how
// a user clears it where a user may.
TEST(ClaimPlan, EachNoteAndRefusalSaysItsLine)
{
    ClaimSight file = Sight(ClaimSeen::NotWhole);
    ClaimSight lease = Sight(ClaimSeen::Read);
    lease.claim = ForeignClaim();
    // The wanted line uses this reason in two places: the part before the semicolon follows the
    // run, while the way to clear the claim comes after the lease's terms and speaks of "that
    // file".
    lease.verdictWhy = "it is a run of another host (elsewhere); once that run has ended, remove this file";
    ClaimSight stopped = Sight(ClaimSeen::Read);
    stopped.claim = LocalClaim();
    // Seen here as pid 9 while its claim says 42, so the text gives both, and the kill command
    // must use 9, the number that is valid where the reader is.
    stopped.run = {9, true};
    ClaimSight near = stopped;
    near.run = {42, false};
    ClaimSight newer = Sight(ClaimSeen::Newer);
    newer.why = "a claim of a newer build (tarvelix-claim 2)";
    ClaimSight ended = Sight(ClaimSeen::Read);
    ended.claim = LocalClaim();
    ended.unreadableJournal = "/d/.tarvelix-run.42.AbCdEf";
    ended.unreadableWhy = "a newer build's: tarvelix-run 3";
    struct TextRow {
        const char* what;
        std::string text;
        std::string want;
    };
    // The texts are made while the table is built, not in the loop. Notes end in a newline, which
    // lets one row join two of them; refusals have none.
    const std::vector<TextRow> rows = {
        {"no claim, taken over", NoteText(Note::NoClaimTakenOver, file),
         "note: /d/.x.csv.tarvelix-claim.0 holds no claim (not a claim file) where claims are whole from the "
         "moment they have their name: it is taken over\n"},
        {"no claim, waited for", NoteText(Note::WaitingForFile, file),
         "note: waiting for /d/.x.csv.tarvelix-claim.0 (not a claim file, made by a run not named) before "
         "/d/x.csv is written: it goes once it has not changed for 60 s, or remove it by hand\n"},
        {"no claim, lapsed", NoteText(Note::TookOver, file),
         "note: took over the claim /d/.x.csv.tarvelix-claim.0: it was not renewed for 60 s\n"},
        {"a lease waited for", NoteText(Note::WaitingForLease, lease),
         "note: waiting for the run (pid 7 of host elsewhere) writing /d/x.csv to end: it is a run of another "
         "host (elsewhere); it holds its claim /d/.x.csv.tarvelix-claim.0 while it renews it, and loses it once "
         "it has not for 60 s; once that run has ended, remove that file to clear it by hand; its command: "
         "tarvelix -calc there\n"},
        {"a lapsed lease", NoteText(Note::TookOverOfRun, lease),
         "note: took over the claim /d/.x.csv.tarvelix-claim.0 of the run (pid 7 of host elsewhere): it was not "
         "renewed for 60 s\n"},
        {"a stopped run seen as another pid", NoteText(Note::WaitingForRunFar, stopped) + NoteText(Note::RunStopped, stopped),
         "note: waiting for the run (pid 9, pid 42 in its own pid namespace) writing /d/x.csv to end: tarvelix "
         "-calc there\nnote: the run (pid 9, pid 42 in its own pid namespace) writing /d/x.csv is stopped: this "
         "run waits until it is resumed (kill -CONT 9) or ends; its command: tarvelix -calc there\n"},
        {"a run in sight", NoteText(Note::WaitingForRun, near),
         "note: waiting for the run (pid 42) writing /d/x.csv to end\n"},
        {"giving way", NoteText(Note::GivesWay, near),
         "note: the run (pid 42) writing /d/x.csv waits for this run: this run gives way\n"},
        {"another user's file", RefusalText(ClaimRefusal::NotThisUsers, Sight(ClaimSeen::NotThisUsers)),
         "/d/.x.csv.tarvelix-claim.0 stands where this user's claim of /d/x.csv goes: a file of another user "
         "(uid 65534)"},
        {"a newer build's claim", RefusalText(ClaimRefusal::NewerClaim, newer),
         "/d/.x.csv.tarvelix-claim.0 is a claim of a newer build (tarvelix-claim 2), which this build cannot read; "
         "once no run of that build writes /d/x.csv, remove that file to clear it, or run that build"},
        {"an ended run's unreadable journal", RefusalText(ClaimRefusal::UnreadableJournal, ended),
         "cannot read the run journal /d/.tarvelix-run.42.AbCdEf (a newer build's: tarvelix-run 3) of the ended "
         "run (pid 42) that held /d/x.csv: a build that can read it undoes it, or remove it and "
         "/d/.x.csv.tarvelix-claim.0 by hand once no run uses them"},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.text, row.want);
    }
}

// A wait says each run once, and its being stopped once, however often it
// looks; a named run's wait is recorded and may give way, a file no claim's
// is not.
TEST(ClaimPlan, AWaitIsSaidOnceForEachRunItWaitsFor)
{
    ClaimSight s = Sight(ClaimSeen::Read);
    s.claim = LocalClaim();
    s.state = RunState::Live;
    s.run = {42, true};
    ClaimWaitMemory memory;
    const ClaimDecision first = DecideClaim(s, memory);
    EXPECT_EQ(first.notes, (std::vector<Note>{Note::WaitingForRun, Note::RunStopped}));
    EXPECT_TRUE(first.bRecordWait);
    // The memory is handed on through the decision: the first look returns what it has said, and
    // passing that back is what keeps the second look silent. The variable passed in first stays
    // empty and serves again below.
    const ClaimDecision again = DecideClaim(s, first.memory);
    EXPECT_TRUE(again.notes.empty());
    // The pid stays 42 and only the run name changes, so a run counts as another by its name, even
    // when the pid is the same.
    s.claim.run = "43.Other";
    EXPECT_FALSE(DecideClaim(s, again.memory).notes.empty()) << "another run is said";
    ClaimSight file = Sight(ClaimSeen::NotWhole);
    // This sight has no claim that was read, hence no run whose wait could be recorded.
    EXPECT_FALSE(DecideClaim(file, memory).bRecordWait);
}

}  // namespace
