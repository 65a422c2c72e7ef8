// Recovery's plan, on parsed journals and a directory given as what its
// lookups answer: what a later run does with an ended run's journal (undo,
// or complete a committed run), before any file is touched.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lifecycle/runjournal_plan.h"

namespace {

using namespace runjournal;

// A directory as recovery's lookups answer for it.
struct Dir final : DirLookups {
    std::map<std::string, FileId> entries;        // every entry, with its file
    std::map<std::string, FileId> keptCopies;     // the entries that are a kept copy of the run's own
    std::set<std::pair<std::string, ino_t>> byCommittedRuns;  // (name, inode) a committed run published
    std::map<std::string, TempSeen> temps;        // the regular entries a temporary name may hold
    // Answers for every journal record alike, so a row about a committed run sets this as well as
    // writing its commit lines; the journal text alone does not make Committed() say yes.
    bool bCommitted = false;
    bool bInodesProve = true;  // false: a file system like sshfs, whose inode numbers prove nothing
    std::map<std::string, std::string> claimRuns;  // the whole claim files, by the run they name
    std::set<std::pair<std::string, std::string>> sameBytes;  // (name, kept copy) holding the same bytes

    // An empty result stands for a free name, which is what lets a removed file be put back under
    // it.
    std::optional<FileId> Entry(const std::string& name) const override
    {
        const auto it = entries.find(name);
        return it == entries.end() ? std::nullopt : std::optional<FileId>(it->second);
    }
    // The identity passed in is ignored: a row decides by hand whether the entry counts as the
    // run's own copy. A name present in `entries` but not in `keptCopies` plays a file that merely
    // sits under the backup's name.
    std::optional<FileId> KeptCopy(const std::string& backup, const FileId&) const override
    {
        const auto it = keptCopies.find(backup);
        return it == keptCopies.end() ? std::nullopt : std::optional<FileId>(it->second);
    }
    // Only the name and the inode are matched; device and time play no part in the answer.
    bool PublishedByCommittedRun(const std::string& name, const FileId& now) const override
    {
        return byCommittedRuns.count({name, now.ino}) > 0;
    }
    // The map yields the names sorted, so steps found by going through the directory come in the
    // same order on each run.
    std::vector<std::string> Entries() const override
    {
        std::vector<std::string> names;
        for (const auto& [name, id] : entries) names.push_back(name);
        return names;
    }
    // The flag beside the file's identity says whether the entry belongs to this user.
    std::optional<TempSeen> Temp(const std::string& name) const override
    {
        const auto it = temps.find(name);
        return it == temps.end() ? std::nullopt : std::optional<TempSeen>(it->second);
    }
    bool Committed(const JournalRecord&) const override { return bCommitted; }
    bool InodesProveIdentity() const override { return bInodesProve; }
    // Looked up by the entry's name, and the value is the run that the claim there names. Empty
    // means no whole claim is found at that name, even if `temps` has a file there.
    std::optional<std::string> ClaimRunAt(const std::string& name) const override
    {
        const auto it = claimRuns.find(name);
        return it == claimRuns.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    // The pair is ordered, name first and kept copy second; a row that inserts it the other way
    // round would get no match.
    bool SameBytes(const std::string& name, const std::string& backup) const override
    {
        return sameBytes.count({name, backup}) > 0;
    }
};

// The files of the table: the run published `kOut` (inode 10) over `kBefore`
// (inode 9, kept as .old.csv.oldQwErTy); inode 20 is a file made since.
const FileId kOut{1, 10, 100};
// The three numbers are device, inode and modification time in nanoseconds. Journal lines give a
// kept copy only by the first two, hence "1 9" in kReplaced without the 50.
const FileId kBefore{1, 9, 50};
const FileId kLater{1, 20, 300};

// Turns one step into a line of text, so that a whole plan compares as a list of strings and a
// failure reads plainly. Only the fields put into the text are checked; a wrong value in another
// field of the action would go unnoticed.
std::string Said(const RecoveryAction& a)
{
    using Kind = RecoveryAction::Kind;
    switch (a.kind) {
    case Kind::CompleteOther: return "complete " + a.name;
    case Kind::PutBack: return "put back " + a.name + " from " + a.backup;
    case Kind::RemovePublished: return "remove " + a.name;
    case Kind::DropKept: return "drop " + a.backup;
    // The reason is part of the text, so its exact wording is checked along with the step.
    case Kind::LeaveKept: return "leave " + a.backup + ": " + a.why;
    case Kind::RemoveTemp: return "remove temp " + a.name;
    case Kind::PutBackDisplaced: return "put back displaced " + a.name + " from " + a.backup;
    // The two fields swap roles here: `backup` holds the claim's proper name and `name` the
    // temporary name it now lies under.
    case Kind::PutBackClaim: return "put back claim " + a.backup + " from " + a.name;
    // The action's name is the run, not a file. The claims follow in the order the action lists
    // them, so a changed order fails the comparison.
    case Kind::DropClaims: {
        std::string text = "drop claims of " + a.name;
        for (const std::string& c : a.claims) text += " " + c;
        return text;
    }
    case Kind::RemoveJournal: return "remove journal " + a.name;
    case Kind::SayCompleted: return "say completed";
    case Kind::SayUndone: return "say undone";
    }
    // Reached only by a kind with no case above. The text matches no expected step, so a new kind
    // without its own words fails its row.
    return "?";
}

// One row of the table: a journal, the directory it meets and the steps expected. The test itself
// adds the steps that every row shares, so a row lists only what is particular to it.
struct PlanCase {
    const char* what;
    std::string journal;  // after its header and owner lines
    // May be null, which leaves the directory empty.
    std::function<void(Dir&)> dir;
    // Must hold at least the note, as its last element; the test takes that element off and puts
    // it back at the very end.
    std::vector<std::string> plan;  // before the claims' and journal's own steps, then the note
    int version = 2;
    std::vector<std::string> afterClaims = {};  // right after the run's claims are dropped
};

// GoogleTest finds this by argument lookup and shows the row's sentence in a failure instead of
// the raw bytes of the struct.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.what; }

const std::string kWhy = "its name holds another file since the run (pid 4242) ended";
// Built from a dot, the replaced name, ".old" and the tag QwErTy. The tag has to equal the one in
// the test's header, because a kept copy that no line names is recognised by it.
const std::string kKept = ".old.csv.oldQwErTy";
// Reads as the published file 1 10 100 (kOut) at old.csv, then its kept copy and that copy's 1 9
// (kBefore). A "-" in place of the copy means nothing was replaced. It must stay below kKept,
// since constants in one file are initialised from top to bottom.
const std::string kReplaced = "P 1 10 100 old.csv " + kKept + " 1 9\n";

// Sets up the usual state after a replacement: `now` is whatever the name holds today, and the
// kept copy is present and counts as the run's own. Rows that need a missing or foreign copy fill
// the maps themselves.
void Replaced(Dir& d, const FileId& now)
{
    d.entries["old.csv"] = now;
    d.entries[kKept] = kBefore;
    d.keptCopies[kKept] = kBefore;
}

class RecoveryPlan : public testing::TestWithParam<PlanCase> {};

TEST_P(RecoveryPlan, EndsTheJournalAsItsRecordAndTheDirectorySay)
{
    const PlanCase& c = GetParam();
    // Version 1 gets no tag line, as that format is tested without one. The pid 4242 here is the
    // one kWhy quotes.
    const std::string text = "tarvelix-run " + std::to_string(c.version) +
                             "\nowner 4242 7 1000 b00t host 5 6\n" + (c.version >= 2 ? "tag QwErTy\n" : "") +
                             c.journal;
    JournalRecord rec;
    ASSERT_TRUE(ParseJournal(text, rec));
    Dir dir;
    // Calling an empty std::function would throw, so rows without a setup are skipped here.
    if (c.dir) c.dir(dir);
    std::vector<std::string> said;
    // The journal's file name and the run's name are passed separately: the first carries a
    // further ".by." part, and the claims belong to the second.
    for (const RecoveryAction& a : PlanEnding(".tarvelix-run.4242.QwErTy.by.1.AbCdEf", "4242.QwErTy", rec, dir))
        said.push_back(Said(a));
    std::vector<std::string> want = c.plan;
    const std::string note = want.back();
    want.pop_back();
    // The claims are read from the parsed record, so rows do not repeat their K lines in the plan.
    std::string claims = "drop claims of 4242.QwErTy";
    for (const std::string& claim : rec.claims) claims += " " + claim;
    want.push_back(claims);
    // These come only after the run's own claim is dropped, because another run's claim goes back
    // under that very name.
    want.insert(want.end(), c.afterClaims.begin(), c.afterClaims.end());
    // The journal goes after all steps on files and claims, so a recovery stopped before this
    // point still leaves it to be found.
    want.push_back("remove journal .tarvelix-run.4242.QwErTy.by.1.AbCdEf");
    want.push_back(note);
    // The whole lists are compared, so a step that is missing, extra or out of order fails the
    // row.
    EXPECT_EQ(said, want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveryPlan,
    testing::Values(
        PlanCase{"not committed: its files go, newest first, the replaced one back from its kept copy",
                 "K .old.csv.tarvelix-claim\n" + kReplaced + "K .new.csv.tarvelix-claim\nP 1 11 100 new.csv -\n",
                 [](Dir& d) {
                     // The journal records old.csv first and new.csv second, and the plan takes
                     // them in reverse. Since new.csv replaced nothing, it is removed, while
                     // old.csv gets inode 9 back.
                     Replaced(d, kOut);
                     d.entries["new.csv"] = {1, 11, 100};
                 },
                 {"remove new.csv", "put back old.csv from " + kKept, "say undone"}},
        PlanCase{"not committed, killed between an exchange of names and its give-back: the other run's file "
                 "goes back under its name, and the kept copy stays",
                 kReplaced + "T 1 20 0 .old.csv.tmpZZZZZZ\n",
                 [](Dir& d) {
                     // The name holds the run's inode 10 and the temporary name the recorded inode
                     // 20. Once 20 is put back, old.csv no longer holds the run's file, so the
                     // plan must count its own first step and leave the kept copy.
                     Replaced(d, kOut);
                     d.temps[".old.csv.tmpZZZZZZ"] = {{1, 20, 0}, true};
                 },
                 {"put back displaced old.csv from .old.csv.tmpZZZZZZ", "leave " + kKept + ": " + kWhy, "say undone"}},
        PlanCase{"not committed, killed between an exchange of names and its give-back, the name taken over "
                 "between the record and the exchange (a run stopped there): the file the exchange took off the name "
                 "goes back under it",
                 "T 1 10 0 .old.csv.tmpZZZZZZ\n" + kReplaced + "T 1 9 0 .old.csv.tmpZZZZZZ\n",
                 [](Dir& d) {
                     // Inode 30 is neither of the two recorded for the temporary name, 10 and 9.
                     // With the run's own 10 at old.csv, that shows the exchange took 30 off the
                     // name.
                     Replaced(d, kOut);
                     d.temps[".old.csv.tmpZZZZZZ"] = {{1, 30, 0}, true};
                 },
                 {"put back displaced old.csv from .old.csv.tmpZZZZZZ", "leave " + kKept + ": " + kWhy, "say undone"}},
        PlanCase{"not committed, an exchange's temporary name holding a file it did not record while the name holds "
                 "no file of the run: no exchange is proven, nothing is put back",
                 "T 1 10 0 .old.csv.tmpZZZZZZ\n" + kReplaced + "T 1 9 0 .old.csv.tmpZZZZZZ\n",
                 [](Dir& d) {
                     // Differs from the row before only in what old.csv holds: inode 20 instead of
                     // the run's 10. The unknown file at the temporary name then gets no step at
                     // all, not even removal.
                     Replaced(d, kLater);
                     d.temps[".old.csv.tmpZZZZZZ"] = {{1, 30, 0}, true};
                 },
                 {"leave " + kKept + ": " + kWhy, "say undone"}},
        PlanCase{"not committed, an exchange's temporary name holding the kept file (a second name of it): it goes",
                 kReplaced + "T 1 9 0 .old.csv.tmpZZZZZZ\n",
                 [](Dir& d) {
                     Replaced(d, kOut);
                     // Inode 9 is also the kept copy's, so removing this name loses no content;
                     // the put-back comes first in the plan.
                     d.temps[".old.csv.tmpZZZZZZ"] = {{1, 9, 0}, true};
                 },
                 {"put back old.csv from " + kKept, "remove temp .old.csv.tmpZZZZZZ", "say undone"}},
        PlanCase{"not committed, the kept copy gone: its file is removed", kReplaced,
                 [](Dir& d) { d.entries["old.csv"] = kOut; }, {"remove old.csv", "say undone"}},
        PlanCase{"not committed, the kept copy no copy of ours (another user's file): nothing goes back",
                 kReplaced,
                 [](Dir& d) {
                     // Set by hand rather than through Replaced(), because `keptCopies` has to
                     // stay empty.
                     d.entries["old.csv"] = kOut;
                     d.entries[kKept] = kBefore;
                 },
                 {"remove old.csv", "say undone"}},
        PlanCase{"not committed, the name holding another file: the kept copy stays, said", kReplaced,
                 [](Dir& d) { Replaced(d, kLater); }, {"leave " + kKept + ": " + kWhy, "say undone"}},
        PlanCase{"not committed, the run's file touched since (another mtime): the kept copy stays", kReplaced,
                 [](Dir& d) { Replaced(d, {1, 10, 101}); }, {"leave " + kKept + ": " + kWhy, "say undone"}},
        PlanCase{"not committed, the name holding a file a committed run published: the kept copy goes",
                 kReplaced,
                 [](Dir& d) {
                     Replaced(d, kLater);
                     d.byCommittedRuns.insert({"old.csv", kLater.ino});
                 },
                 {"drop " + kKept, "say undone"}},
        PlanCase{"not committed, the name holding the kept file itself: the kept copy goes", kReplaced,
                 [](Dir& d) { Replaced(d, kBefore); }, {"drop " + kKept, "say undone"}},
        PlanCase{"no inode numbers: the run's file, under another number but of its mtime, goes back from its copy",
                 kReplaced,
                 [](Dir& d) {
                     // Device and inode both differ from the recorded 1 10, but the time is the
                     // recorded 100, which is enough here.
                     Replaced(d, {2, 99, 100});
                     d.bInodesProve = false;
                 },
                 {"put back old.csv from " + kKept, "say undone"}},
        PlanCase{"no inode numbers: a file of another mtime under the run's number is another file", kReplaced,
                 [](Dir& d) {
                     // Where inode numbers prove nothing, times are told apart
                     // only beyond the two seconds FAT keeps.
                     Replaced(d, {1, 10, 100 + 2000000000LL});
                     // The difference is exactly 2000000000 ns, and the row expects another file,
                     // so the limit itself already counts as a different time.
                     d.bInodesProve = false;
                 },
                 {"leave " + kKept + ": " + kWhy, "say undone"}},
        PlanCase{"no inode numbers: the kept copy's number at the name proves no second name of it", kReplaced,
                 [](Dir& d) {
                     // Where inodes prove identity, this device and inode would let the copy be
                     // dropped, as in the row with kBefore. Here only equal bytes would, and
                     // `sameBytes` is empty.
                     Replaced(d, {kBefore.dev, kBefore.ino, 100 + 3000000000LL});
                     d.bInodesProve = false;
                 },
                 {"leave " + kKept + ": " + kWhy, "say undone"}},
        PlanCase{"no inode numbers: a name holding the kept copy's bytes (a second name, killed before the rename) "
                 "lets the copy go",
                 kReplaced,
                 [](Dir& d) {
                     Replaced(d, {2, 98, 100 + 4000000000LL});
                     d.bInodesProve = false;
                     d.sameBytes.insert({"old.csv", kKept});
                 },
                 {"drop " + kKept, "say undone"}},
        PlanCase{"not committed, a name it removed and still free: put back", "R old.csv " + kKept + " 1 9\n",
                 [](Dir& d) {
                     // There is no entry for old.csv, which is what makes the name free.
                     d.entries[kKept] = kBefore;
                     d.keptCopies[kKept] = kBefore;
                 },
                 {"put back old.csv from " + kKept, "say undone"}},
        PlanCase{"not committed, a name it removed holding a file since: the kept copy stays",
                 "R old.csv " + kKept + " 1 9\n", [](Dir& d) { Replaced(d, kLater); },
                 {"leave " + kKept + ": " + kWhy, "say undone"}},
        PlanCase{"not committed, a kept copy of its tag that no line names: put back where the name is free", "",
                 [](Dir& d) {
                     // The target lost.csv comes from the copy's own name, without the leading dot
                     // and the ".oldQwErTy" ending. The second copy ends in another tag, so it
                     // gets no step.
                     d.entries[".lost.csv.oldQwErTy"] = kBefore;
                     d.keptCopies[".lost.csv.oldQwErTy"] = kBefore;
                     d.entries[".other.csv.oldXxXxXx"] = kLater;
                     d.keptCopies[".other.csv.oldXxXxXx"] = kLater;
                 },
                 {"put back lost.csv from .lost.csv.oldQwErTy", "say undone"}},
        PlanCase{"committed: its outputs stay, its kept copies that are there go",
                 kReplaced + "P 1 11 100 new.csv -\nP 1 12 100 gone.csv .gone.csv.oldQwErTy 1 8\nC\n",
                 [](Dir& d) {
                     // Neither gone.csv's kept copy nor new.csv is in the directory: a missing
                     // copy gets no drop step, and a committed output needs none.
                     Replaced(d, kOut);
                     d.bCommitted = true;
                 },
                 {"drop " + kKept, "say completed"}},
        PlanCase{"committed with other journals: they are completed first",
                 "D /elsewhere/.tarvelix-run.4242.ZzZzZz\n" + kReplaced + "C\n",
                 [](Dir& d) {
                     Replaced(d, kOut);
                     d.bCommitted = true;
                 },
                 {"complete /elsewhere/.tarvelix-run.4242.ZzZzZz", "drop " + kKept, "say completed"}},
        PlanCase{"committed at its commit point elsewhere (no C here): completed",
                 "M 1 77 /elsewhere/.tarvelix-run.4242.ZzZzZz\n" + kReplaced,
                 [](Dir& d) {
                     Replaced(d, kOut);
                     d.bCommitted = true;
                 },
                 {"drop " + kKept, "say completed"}},
        PlanCase{"temporary files: one known by its identity goes whoever owns it, one named only if this user's",
                 "T 0 0 0 .a.tmpAAAAAA\nT 1 30 0 .a.tmpAAAAAA\nT 0 0 0 .b.tmpBBBBBB\nT 0 0 0 .c.tmpCCCCCC\n"
                 "T 0 0 0 .d.tmpDDDDDD\nT 1 31 0 .d.tmpDDDDDD\n",
                 [](Dir& d) {
                     // The first goes because its inode 30 was recorded, though it is not this
                     // user's. The second goes on ownership alone, and the third has neither. The
                     // fourth is this user's but holds inode 42 where 31 was recorded, so it
                     // stays.
                     d.temps[".a.tmpAAAAAA"] = {{1, 30, 0}, false};
                     d.temps[".b.tmpBBBBBB"] = {{1, 40, 0}, true};
                     d.temps[".c.tmpCCCCCC"] = {{1, 41, 0}, false};
                     d.temps[".d.tmpDDDDDD"] = {{1, 42, 0}, true};
                 },
                 {"remove temp .a.tmpAAAAAA", "remove temp .b.tmpBBBBBB", "say undone"}},
        PlanCase{"a claim's temporary names: this run's claim goes, another run's live claim that a take-over "
                 "killed midway had exchanged there stays",
                 "T 0 0 0 .x.tarvelix-claim.0.tmpAAAAAA\nT 0 0 0 .x.tarvelix-claim.0.tmpBBBBBB\n"
                 "T 0 0 0 .x.tarvelix-claim.0.tmpCCCCCC\n",
                 [](Dir& d) {
                     d.temps[".x.tarvelix-claim.0.tmpAAAAAA"] = {{1, 50, 0}, true};
                     d.claimRuns[".x.tarvelix-claim.0.tmpAAAAAA"] = "4242.QwErTy";
                     d.temps[".x.tarvelix-claim.0.tmpBBBBBB"] = {{1, 51, 0}, true};
                     d.claimRuns[".x.tarvelix-claim.0.tmpBBBBBB"] = "77.LiVeRn";
                     // No claim is readable at this name, so it is treated like any other
                     // temporary file of this user and removed.
                     d.temps[".x.tarvelix-claim.0.tmpCCCCCC"] = {{1, 52, 0}, true};
                 },
                 {"remove temp .x.tarvelix-claim.0.tmpAAAAAA", "remove temp .x.tarvelix-claim.0.tmpCCCCCC",
                  "say undone"}},
        PlanCase{"another run's claim that a take-over killed midway left at the temporary name of a claim of the "
                 "run goes back under that claim's name once the run's own claim is dropped; one at a temporary "
                 "name of no claim of the run, or another user's, stays",
                 "K .x.tarvelix-claim.0\nT 0 0 0 .x.tarvelix-claim.0.tmpBBBBBB\nT 0 0 0 .y.tarvelix-claim.0.tmpDDDDDD\n"
                 "K .z.tarvelix-claim.0\nT 0 0 0 .z.tarvelix-claim.0.tmpEEEEEE\n",
                 [](Dir& d) {
                     // Only the first name meets all conditions: the journal has a claim line for
                     // the name it extends, another run's claim lies there, and it is this user's.
                     // The second lacks the claim line and the third the ownership.
                     d.temps[".x.tarvelix-claim.0.tmpBBBBBB"] = {{1, 51, 0}, true};
                     d.claimRuns[".x.tarvelix-claim.0.tmpBBBBBB"] = "77.LiVeRn";
                     d.temps[".y.tarvelix-claim.0.tmpDDDDDD"] = {{1, 53, 0}, true};
                     d.claimRuns[".y.tarvelix-claim.0.tmpDDDDDD"] = "77.LiVeRn";
                     d.temps[".z.tarvelix-claim.0.tmpEEEEEE"] = {{1, 54, 0}, false};
                     d.claimRuns[".z.tarvelix-claim.0.tmpEEEEEE"] = "77.LiVeRn";
                 },
                 {"say undone"},
                 2,
                 {"put back claim .x.tarvelix-claim.0 from .x.tarvelix-claim.0.tmpBBBBBB"}},
        PlanCase{"an earlier build's journal (version 1, no tag): undone, its kept copy back", kReplaced,
                 [](Dir& d) {
                     Replaced(d, kOut);
                     // With no tag in a version 1 journal, this copy cannot be tied to the run and
                     // gets no step, unlike the same file in the tagged row above.
                     d.entries[".lost.csv.oldQwErTy"] = kBefore;
                     d.keptCopies[".lost.csv.oldQwErTy"] = kBefore;
                 },
                 {"put back old.csv from " + kKept, "say undone"}, 1},
        PlanCase{"an earlier build's journal that records nothing is still said", "", nullptr, {"say undone"}, 1}),
    [](const testing::TestParamInfo<PlanCase>& info) { return "row" + std::to_string(info.index); });

// A journal that records nothing (one a run held only while it ended
// others) goes without a note.
TEST(RecoveryPlan, AHolderJournalGoesUnsaid)
{
    JournalRecord rec;
    // Version 2 without a tag line and without records still parses. An equally empty version 1
    // journal, the table's last row, does end with a note.
    ASSERT_TRUE(ParseJournal("tarvelix-run 2\nowner 4242 7 1000 b00t host 5 6\n", rec));
    const Dir dir;
    std::vector<std::string> said;
    for (const RecoveryAction& a : PlanEnding(".tarvelix-run.4242.x.by.y", "4242.x", rec, dir)) said.push_back(Said(a));
    // The claims step is planned even with no claims to list, so its text ends at the run's name.
    EXPECT_EQ(said, (std::vector<std::string>{"drop claims of 4242.x", "remove journal .tarvelix-run.4242.x.by.y"}));
}

}  // namespace
