// The run journal: files put into place during a run are there under their
// final names at once; a failed run puts every replaced file back (its bytes,
// inode and modification time) and removes the files it created, a
// successful one drops the kept copies.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/snapshot.h"
#include "util/atomicfile.h"

namespace {

namespace fs = std::filesystem;

// A failed ASSERT_EQ only returns from Put, so the calling test records the failure and goes on;
// `why` puts the writer's reason into the message.
void Put(const std::string& name, const std::string& bytes)
{
    std::string why;
    ASSERT_EQ(WriteFileAtomically(name, bytes, why), AtomicWrite::Ok) << why;
}

// Picks out kept copies by the leading dot of their names. The iterator does not go into
// subdirectories and its order is unspecified, so callers compare only the count or emptiness.
std::vector<std::string> HiddenEntries(const tvtest::TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().front() == '.') names.push_back(e.path().filename().string());
    return names;
}

struct JournalCase {
    const char* what;
    int status;  // how the run ends
};

TEST(RunJournal, FailedRunRestoresEveryFileAndSuccessKeepsTheNewOnes)
{
    for (const JournalCase c : {JournalCase{"failed run", 1}, JournalCase{"successful run", 0}}) {
        SCOPED_TRACE(c.what);
        tvtest::TempDir dir, scratch;
        // `fresh` is not created before the run, and `twice` is written two times in it: a
        // rollback has to bring back "first", not the "second" that the run itself wrote.
        const std::string old = dir.file("old.csv"), fresh = dir.file("new.csv"), twice = dir.file("twice.txt");
        const std::string moved = dir.file("net.trj");
        tvtest::WriteAll(old, "old bytes\n");
        tvtest::WriteAll(twice, "first\n");
        tvtest::WriteAll(moved, "old trajectory\n");
        ASSERT_EQ(chmod(old.c_str(), 0640), 0);
        // Taken once the starting files and the mode are set and before the journal starts, so it
        // holds the exact state a failed run must return to.
        const tvtest::Snapshot before = tvtest::TakeSnapshot(dir.path(), false);

        StartRunJournal();
        Put(old, "new bytes\n");
        Put(fresh, "created\n");
        Put(twice, "second\n");
        Put(twice, "third\n");
        // The source lies in the other directory, so the snapshot and the hidden-entry count of
        // `dir` never see it.
        tvtest::WriteAll(scratch.file("net.trj"), "new trajectory\n");
        std::string why;
        ASSERT_TRUE(MoveFileIntoPlace(scratch.file("net.trj"), moved, why)) << why;
        // During the run every output is in place under its final name.
        EXPECT_EQ(tvtest::ReadAll(old), "new bytes\n");
        EXPECT_EQ(tvtest::ReadAll(fresh), "created\n");
        EXPECT_EQ(tvtest::ReadAll(twice), "third\n");
        EXPECT_EQ(tvtest::ReadAll(moved), "new trajectory\n");
        // Five outputs touch four names: old.csv, twice.txt and net.trj had a file before the run,
        // new.csv had none, and the second write of twice.txt adds no further copy, which makes 3.
        EXPECT_EQ(HiddenEntries(dir).size(), 3u) << "one kept copy per replaced file";

        EXPECT_EQ(EndRunJournal(c.status), c.status);
        EXPECT_TRUE(HiddenEntries(dir).empty());
        if (c.status != 0) {
            // Equality also requires new.csv to be gone, since the snapshot was taken before it
            // existed.
            EXPECT_EQ(tvtest::TakeSnapshot(dir.path(), false), before);
        } else {
            EXPECT_EQ(tvtest::ReadAll(old), "new bytes\n");
            EXPECT_EQ(tvtest::ReadAll(fresh), "created\n");
            EXPECT_EQ(tvtest::ReadAll(twice), "third\n");
            EXPECT_EQ(tvtest::ReadAll(moved), "new trajectory\n");
        }
    }
}

TEST(RunJournal, WritesOutsideARunKeepNothing)
{
    tvtest::TempDir dir;
    const std::string name = dir.file("a.txt");
    tvtest::WriteAll(name, "old\n");
    Put(name, "new\n");
    // No journal was started in this test, so the rollback has nothing to undo and the new bytes
    // stay.
    RollBackRunOutputs();
    EXPECT_EQ(tvtest::ReadAll(name), "new\n");
    EXPECT_TRUE(HiddenEntries(dir).empty());
}

TEST(RunJournal, SpecialFilesAreOutsideTheJournal)
{
    tvtest::TempDir dir;
    StartRunJournal();
    Put("/dev/null", "bytes\n");
    Put(dir.file("a.txt"), "new\n");
    EXPECT_EQ(EndRunJournal(1), 1);
    EXPECT_TRUE(fs::exists("/dev/null"));
    // An empty directory shows both that a.txt, created in the run, was removed and that no hidden
    // copy stayed behind.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(RunJournal, AFailedCommitLeavesTheOldFileAndNoKeptCopy)
{
    tvtest::TempDir dir;
    const std::string name = dir.file("a.txt");
    tvtest::WriteAll(name, "old\n");
    const tvtest::Snapshot before = tvtest::TakeSnapshot(dir.path(), false);
    StartRunJournal();
    std::string why;
    // A directory cannot take the place of a file: the move fails.
    fs::create_directory(dir.file("sub"));
    tvtest::WriteAll(dir.file("sub/x"), "x");
    EXPECT_FALSE(MoveFileIntoPlace(dir.file("sub"), name, why));
    EXPECT_FALSE(why.empty());
    // The directory was made after the snapshot, so it has to go before the final comparison can
    // match.
    fs::remove_all(dir.file("sub"));
    // Checked before the run ends, so it is the failed move that must leave no copy, not the
    // rollback.
    EXPECT_TRUE(HiddenEntries(dir).empty());
    EXPECT_EQ(EndRunJournal(1), 1);
    EXPECT_EQ(tvtest::TakeSnapshot(dir.path(), false), before);
}

}  // namespace
