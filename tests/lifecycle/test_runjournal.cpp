// The run journal: files put into place during a run are there under their
// final names at once; a failed run puts every replaced file back (its bytes,
// inode and modification time) and removes the files it created, a
// successful one drops the kept copies.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.h"
#include "support/snapshot.h"
#include "support/unprivileged.h"
#include "lifecycle/atomicfile.h"
#include "lifecycle/claim.h"
#include "lifecycle/boundary.h"
#include "lifecycle/runidentity.h"
#include "lifecycle/runjournal.h"
#include "lifecycle/scratch.h"

namespace {

namespace fs = std::filesystem;

void Put(const std::string& name, const std::string& bytes)
{
    std::string why;
    ASSERT_EQ(WriteFileAtomically(name, bytes, why), AtomicWrite::Ok) << why;
}

std::vector<std::string> HiddenEntries(const tvtest::TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().front() == '.') names.push_back(e.path().filename().string());
    return names;
}

// A claim file: this user's (its uid in the name) or the earlier builds'.
bool IsClaimFile(const std::string& name)
{
    for (const std::string& suffix : {std::string(".tarvelix-claim"), ".tarvelix-claim." + std::to_string(geteuid())})
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

// The hidden entries but the journal file of the run and its claims.
std::vector<std::string> KeptCopies(const tvtest::TempDir& dir)
{
    std::vector<std::string> names;
    for (const std::string& name : HiddenEntries(dir))
        if (name.rfind(".tarvelix-run.", 0) != 0 && !IsClaimFile(name)) names.push_back(name);
    return names;
}

// The journal file of the run in the directory ("" when there is none).
std::string JournalFile(const tvtest::TempDir& dir)
{
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind(".tarvelix-run.", 0) == 0) return e.path().string();
    return std::string();
}

// What the next run that writes into the directory says on standard error.
std::string NextRun(const tvtest::TempDir& dir)
{
    testing::internal::CaptureStderr();
    StartRunJournal();
    Put(dir.file("next.txt"), "next\n");
    EndRunJournal(0);
    return testing::internal::GetCapturedStderr();
}

// A run in a child that replaces old.csv in the directory with `bytes`,
// then writes a byte on `ready`, waits for one on `release` (unless it is
// -1) and is killed outright; -1 when it cannot be started.
pid_t StartKilledRun(const tvtest::TempDir& dir, const std::string& bytes, int ready, int release)
{
    const pid_t pid = fork();
    if (pid == 0) {
        StartRunJournal();
        Put(dir.file("old.csv"), bytes);
        char c = 'r';
        (void)!write(ready, &c, 1);
        if (release >= 0) (void)!read(release, &c, 1);
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    return pid;
}

// A run in a child that replaces old.csv with `bytes` and is killed
// outright once it has (not yet reaped); -1 when it cannot be started.
pid_t KilledRun(const tvtest::TempDir& dir, const std::string& bytes)
{
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = StartKilledRun(dir, bytes, ready[1], -1);
    char c = 0;
    if (pid > 0 && read(ready[0], &c, 1) != 1) return -1;
    close(ready[0]);
    close(ready[1]);
    return pid;
}

// A child that waits to be killed, and its start time once it runs; -1
// when it cannot be started.
pid_t StartSleeper(std::uint64_t& start)
{
    start = 0;
    const pid_t pid = fork();
    if (pid == 0) {
        pause();
        _exit(0);
    }
    while (pid > 0 && (start = ProcessStartTime(pid)) == 0) {
    }
    return pid;
}

// A pid that has ended: a child that waited to be killed, killed and
// reaped, with the start time it had; -1 when it cannot be started.
pid_t EndedSleeper(std::uint64_t& start)
{
    const pid_t pid = StartSleeper(start);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return pid;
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
        const std::string old = dir.file("old.csv"), fresh = dir.file("new.csv"), twice = dir.file("twice.txt");
        const std::string moved = dir.file("net.trj");
        tvtest::WriteAll(old, "old bytes\n");
        tvtest::WriteAll(twice, "first\n");
        tvtest::WriteAll(moved, "old trajectory\n");
        ASSERT_EQ(chmod(old.c_str(), 0640), 0);
        const tvtest::Snapshot before = tvtest::TakeSnapshot(dir.path(), false);

        StartRunJournal();
        Put(old, "new bytes\n");
        Put(fresh, "created\n");
        Put(twice, "second\n");
        Put(twice, "third\n");
        tvtest::WriteAll(scratch.file("net.trj"), "new trajectory\n");
        std::string why;
        ASSERT_TRUE(MoveFileIntoPlace(scratch.file("net.trj"), moved, why)) << why;
        // During the run every output is in place under its final name.
        EXPECT_EQ(tvtest::ReadAll(old), "new bytes\n");
        EXPECT_EQ(tvtest::ReadAll(fresh), "created\n");
        EXPECT_EQ(tvtest::ReadAll(twice), "third\n");
        EXPECT_EQ(tvtest::ReadAll(moved), "new trajectory\n");
        EXPECT_EQ(KeptCopies(dir).size(), 3u) << "one kept copy per replaced file";

        EXPECT_EQ(EndRunJournal(c.status), c.status);
        EXPECT_TRUE(HiddenEntries(dir).empty());
        if (c.status != 0) {
            EXPECT_EQ(tvtest::TakeSnapshot(dir.path(), false), before);
        } else {
            EXPECT_EQ(tvtest::ReadAll(old), "new bytes\n");
            EXPECT_EQ(tvtest::ReadAll(fresh), "created\n");
            EXPECT_EQ(tvtest::ReadAll(twice), "third\n");
            EXPECT_EQ(tvtest::ReadAll(moved), "new trajectory\n");
        }
    }
}

// A live scratch directory is journaled (a failed run still takes back what
// it published there) but never synced: nothing in it outlasts its run. Any
// other directory gets its syncs.
TEST(RunJournal, ALiveScratchDirectoryIsJournaledButNeverSynced)
{
    unsetenv("TARVELIX_TEST_FSYNC");  // the syncs on, as outside the tests
    SetScratchDirTest(IsLiveScratchDir);  // as the program boundary says
    for (const int status : {1, 0}) {
        SCOPED_TRACE(status);
        ScratchDir scratch;
        const std::string out = scratch.File("out.pdb");
        StartRunJournal();
        const std::uint64_t before = RunJournalSyncs();
        Put(out, "scratch bytes\n");
        EXPECT_EQ(tvtest::ReadAll(out), "scratch bytes\n");
        EXPECT_EQ(EndRunJournal(status), status);
        EXPECT_EQ(RunJournalSyncs(), before);
        EXPECT_EQ(fs::exists(out), status == 0);
    }
    tvtest::TempDir dir;
    StartRunJournal();
    const std::uint64_t before = RunJournalSyncs();
    Put(dir.file("out.pdb"), "kept bytes\n");
    EXPECT_EQ(EndRunJournal(0), 0);
    EXPECT_GT(RunJournalSyncs(), before);
    EXPECT_EQ(tvtest::ReadAll(dir.file("out.pdb")), "kept bytes\n");
}


// A synced output of many megabytes has its write-back started as it grows:
// the bytes written small and large, and a header rewritten at the end,
// are the file's whatever was written back before.
TEST(RunJournal, AGrowingSyncedOutputIsWrittenBackWhole)
{
    unsetenv("TARVELIX_TEST_FSYNC");  // the syncs on, as outside the tests
    tvtest::TempDir dir;
    StartRunJournal();
    const std::uint64_t before = RunJournalSyncs();
    std::string expected = "count=????\n";
    AtomicFileWriter out(dir.file("big.dat"));
    ASSERT_TRUE(out.Write(expected));
    for (std::size_t piece = 0; expected.size() < (std::size_t{17} << 20); ++piece) {
        // Pieces below and above the writer's buffer, of every byte value.
        const std::size_t size = piece % 3 == 0 ? (std::size_t{3} << 20) + piece : 1000 + 97 * piece;
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + piece) & 0xff);
        ASSERT_TRUE(out.Write(bytes));
        expected += bytes;
    }
    ASSERT_TRUE(out.Patch(6, "0017", 4));
    expected.replace(6, 4, "0017");
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(EndRunJournal(0), 0);
    EXPECT_GT(RunJournalSyncs(), before);
    EXPECT_TRUE(tvtest::ReadAll(dir.file("big.dat")) == expected);
}
TEST(RunJournal, WritesOutsideARunKeepNothing)
{
    tvtest::TempDir dir;
    const std::string name = dir.file("a.txt");
    tvtest::WriteAll(name, "old\n");
    Put(name, "new\n");
    RollBackRunOutputs();
    EXPECT_EQ(tvtest::ReadAll(name), "new\n");
    EXPECT_TRUE(HiddenEntries(dir).empty());
}

// A name that is not a regular file is written directly: a rollback neither
// removes it nor puts a regular file in its place, and nothing is kept.
TEST(RunJournal, SpecialFilesAreOutsideTheJournal)
{
    tvtest::TempDir dir;
    const std::string sink = dir.file("sink.txt");
    fs::create_symlink("/dev/null", sink);
    for (const int status : {1, 0}) {
        SCOPED_TRACE(status);
        StartRunJournal();
        Put(sink, "bytes\n");
        Put(dir.file("a.txt"), "new\n");
        EXPECT_EQ(EndRunJournal(status), status);
        EXPECT_TRUE(fs::is_symlink(sink));
        EXPECT_EQ(fs::read_symlink(sink), "/dev/null");
        EXPECT_EQ(fs::exists(dir.file("a.txt")), status == 0);
        EXPECT_TRUE(HiddenEntries(dir).empty());
        fs::remove(dir.file("a.txt"));
    }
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
    fs::remove_all(dir.file("sub"));
    EXPECT_TRUE(KeptCopies(dir).empty());
    EXPECT_EQ(EndRunJournal(1), 1);
    EXPECT_EQ(tvtest::TakeSnapshot(dir.path(), false), before);
}

// Something replaced a file after this run published it: neither the
// rollback nor the end of a successful run touches that file. Its kept copy
// goes at a commit, or where a committed run's journal has published the
// file now there; otherwise a rollback keeps it under the name its note
// gives. A run that ended without committing proves nothing: its file is
// undone in turn.
TEST(RunJournal, AFileAnotherRunReplacedIsLeftAlone)
{
    const struct Row {
        const char* what;
        bool bExisted;  // the run replaced a file (otherwise it created one)
        int status;
        const char* byARun;  // the replacement is another run's: the end of its journal, or null
        bool bKept;     // the earlier file stays under a hidden name
    } rows[] = {
        {"created, then rolled back", false, 1, nullptr, false},
        {"replaced, then rolled back", true, 1, nullptr, true},
        {"replaced by an ended run that did not commit, then rolled back", true, 1, "", true},
        {"replaced by a committed run, then rolled back", true, 1, "C\n", false},
        {"replaced, then kept", true, 0, nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tvtest::TempDir dir;
        const std::string name = dir.file("out.csv");
        if (row.bExisted) tvtest::WriteAll(name, "before\n");
        StartRunJournal();
        Put(name, "this run\n");
        // The other file, under the same name (a new inode).
        tvtest::WriteAll(dir.file("other"), "the other run\n");
        struct stat st{};
        ASSERT_EQ(stat(dir.file("other").c_str(), &st), 0);
        fs::rename(dir.file("other"), name);
        const std::string otherJournal = dir.file(".tarvelix-run.1.AAAAAA");
        if (row.byARun)
            tvtest::WriteAll(otherJournal, "tarvelix-run 1\nowner 1 1 " + std::to_string(geteuid()) + " - -\nP " +
                                               std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
                                               std::to_string(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec) +
                                               " out.csv -\n" + row.byARun);
        testing::internal::CaptureStderr();
        EXPECT_EQ(EndRunJournal(row.status), row.status);
        const std::string err = testing::internal::GetCapturedStderr();
        if (row.byARun) fs::remove(otherJournal);
        EXPECT_EQ(tvtest::ReadAll(name), "the other run\n");
        const auto kept = HiddenEntries(dir);
        if (row.bKept) {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(tvtest::ReadAll(dir.file(kept[0])), "before\n");
            const std::string real = fs::canonical(dir.path()).string();
            EXPECT_EQ(err, "note: the earlier " + real + "/out.csv is kept as " + real + "/" + kept[0] +
                               ": its name holds another file since this run wrote it\n");
        } else {
            EXPECT_TRUE(kept.empty());
            EXPECT_EQ(err, "");
        }
    }
}

// A name reached through a symlinked directory (link/.. is the parent of the
// link's target, not the directory of the link) is put back where it is.
TEST(RunJournal, NamesThroughASymlinkedDirectoryAreUndoneInTheRealDirectory)
{
    tvtest::TempDir dir;
    fs::create_directories(dir.path() / "real" / "deep");
    fs::create_symlink("real/deep", dir.path() / "link");
    const std::string real = dir.file("real/x.txt");
    tvtest::WriteAll(real, "before\n");
    const tvtest::Snapshot before = tvtest::TakeSnapshot(dir.path() / "real", false);
    StartRunJournal();
    Put(dir.file("link/../x.txt"), "new\n");
    Put(dir.file("link/../y.txt"), "new\n");
    EXPECT_EQ(tvtest::ReadAll(real), "new\n");
    EXPECT_EQ(EndRunJournal(1), 1);
    EXPECT_EQ(tvtest::TakeSnapshot(dir.path() / "real", false), before);
    EXPECT_FALSE(fs::exists(dir.file("x.txt")));
}

// A rollback that cannot put a file back says which file and where its
// earlier copy is kept.
TEST(RunJournal, AFailedRestoreNamesTheFileAndItsKeptCopy)
{
    tvtest::TempDir dir;
    ASSERT_TRUE(tvtest::GiveToWorker(dir.str()));
    const auto r = tvtest::RunUnprivileged([&]() -> std::string {
        const std::string name = dir.file("a.txt");
        tvtest::WriteAll(name, "before\n");
        StartRunJournal();
        std::string why;
        if (WriteFileAtomically(name, "new\n", why) != AtomicWrite::Ok) return "write failed: " + why;
        // Nothing may be renamed in the directory any more.
        chmod(dir.str().c_str(), 0555);
        testing::internal::CaptureStderr();
        EndRunJournal(1);
        const std::string err = testing::internal::GetCapturedStderr();
        chmod(dir.str().c_str(), 0755);
        return err + "|" + tvtest::ReadAll(name);
    });
    if (!r.bRan) GTEST_SKIP() << "no ordinary user: " << r.sWhy;
    const auto hidden = HiddenEntries(dir);
    std::string kept;
    for (const std::string& h : hidden)
        if (h.rfind(".a.txt.old", 0) == 0) kept = h;
    ASSERT_FALSE(kept.empty()) << r.sOut;
    const std::string real = fs::canonical(dir.path()).string();
    EXPECT_EQ(r.sOut, "error: cannot put back " + real + "/a.txt: Permission denied; the earlier file is kept as " +
                          real + "/" + kept + "\n|new\n");
    EXPECT_EQ(tvtest::ReadAll(dir.file(kept)), "before\n");
}

// What a run killed outright left in a directory, and what the next run that
// writes there makes of it.
TEST(RunJournal, TheNextRunUndoesARunKilledOutright)
{
    struct Row {
        const char* what;
        std::function<void(const tvtest::TempDir&)> killedRun;  // what the run did before it was killed
        std::function<void(const tvtest::TempDir&)> meanwhile;  // done after the kill, before the next run
        std::string note;                                       // the next run's note, after the directory
        long long notedPid;                                     // the pid it names; 0: the killed run's
        std::vector<std::pair<std::string, std::string>> after; // every file but next.txt, with its bytes
        // The notes before it (with @ for the directory, KEPT for the kept
        // copy, which is KEPT in `after` too); "journal" when the run is not
        // undone and this is its only note (JOURNAL for the journal's name).
        std::string before = "";
    };
    // Makes the journal file name another owner.
    auto rewriteOwner = [](const tvtest::TempDir& dir, const std::string& owner) {
        const std::string path = JournalFile(dir);
        std::string text = tvtest::ReadAll(path);
        const auto from = text.find("\nowner ") + 1, to = text.find('\n', from);
        text.replace(from, to - from, owner);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    const std::string uid = std::to_string(geteuid());
    const std::string boot = tvtest::ReadAll("/proc/sys/kernel/random/boot_id").substr(0, 36);
    const std::string host = ThisRunIdentity().host;
    const std::string bootTime = std::to_string(ThisRunIdentity().bootTime);
    const std::string clearByHand = "; once that run has ended, remove this file to clear it";
    const std::string sameName = "it is of another boot (00000000-0000-0000-0000-000000000000) of a host named " +
                                 host + ", which may be another machine of that name" + clearByHand;
    // Edits every published record of the journal file.
    auto rewriteRecords = [](const tvtest::TempDir& dir, const std::function<std::string(std::string)>& edit) {
        const std::string path = JournalFile(dir);
        std::istringstream in(tvtest::ReadAll(path));
        std::string line, text;
        while (std::getline(in, line)) text += (line.rfind("P ", 0) == 0 ? edit(line) : line) + "\n";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    const std::string keptNote = "note: the earlier @/old.csv is kept as @/KEPT: its name holds another file since the run (pid PID) ended\n";
    const std::vector<Row> rows = {
        {"a replaced file is put back, a created one removed",
         [](const tvtest::TempDir& d) {
             Put(d.file("old.csv"), "killed run\n");
             Put(d.file("new.csv"), "killed run\n");
             Put(d.file("old.csv"), "killed run, again\n");
         },
         nullptr, "1 file(s) put back, 1 removed", 0, {{"old.csv", "before\n"}}},
        {"the temporary file of a write in progress is removed",
         [](const tvtest::TempDir& d) {
             static AtomicFileWriter* out = nullptr;  // never ended: the run is killed
             out = new AtomicFileWriter(d.file("half.csv"));
             out->Write("half");
             out->Commit();
             out = new AtomicFileWriter(d.file("old.csv"));
             out->Write(std::string(1 << 19, 'x'));
         },
         nullptr, "0 file(s) put back, 2 removed", 0, {{"old.csv", "before\n"}}},
        {"a file replaced since the kill is left",
         [](const tvtest::TempDir& d) { Put(d.file("old.csv"), "killed run\n"); },
         [](const tvtest::TempDir& d) {
             fs::remove(d.file("old.csv"));
             tvtest::WriteAll(d.file("old.csv"), "later\n");
         },
         "0 file(s) put back, 0 removed", 0, {{"old.csv", "later\n"}, {"KEPT", "before\n"}}, keptNote},
        {"the killed run's output touched since",
         [](const tvtest::TempDir& d) { Put(d.file("old.csv"), "killed run\n"); },
         [](const tvtest::TempDir& d) {
             const timespec later[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
             utimensat(AT_FDCWD, d.file("old.csv").c_str(), later, 0);
         },
         "0 file(s) put back, 0 removed", 0, {{"old.csv", "killed run\n"}, {"KEPT", "before\n"}}, keptNote},
        {"a device number changed across a reboot",
         [](const tvtest::TempDir& d) { Put(d.file("old.csv"), "killed run\n"); },
         [&](const tvtest::TempDir& d) {
             rewriteRecords(d, [](std::string line) { return "P 1" + line.substr(2); });
         },
         "0 file(s) put back, 0 removed", 0, {{"old.csv", "killed run\n"}, {"KEPT", "before\n"}}, keptNote},
        {"a committed run only drops its kept copies",
         [](const tvtest::TempDir& d) {
             Put(d.file("old.csv"), "killed run\n");
             Put(d.file("new.csv"), "killed run\n");
             std::ofstream(JournalFile(d), std::ios::app) << "C\n";
         },
         nullptr, "", 0, {{"new.csv", "killed run\n"}, {"old.csv", "killed run\n"}},
         "note: completed an ended run (pid PID) in @: its outputs stay, 1 earlier file(s) dropped\n"},
        {"a name removed in the run is put back",
         [](const tvtest::TempDir& d) {
             bool bRemoved = false;
             RemoveFileInRun(d.file("old.csv"), bRemoved);
         },
         nullptr, "1 file(s) put back, 0 removed", 0, {{"old.csv", "before\n"}}},
        // The same boot is the same kernel: a container of another host name
        // sharing the directory.
        {"a journal of another host in this boot",
         [](const tvtest::TempDir& d) { Put(d.file("old.csv"), "killed run\n"); },
         [&](const tvtest::TempDir& d) {
             rewriteOwner(d, "owner 1 1 " + uid + " " + boot + " elsewhere " + bootTime);
         },
         "1 file(s) put back, 0 removed", 1, {{"old.csv", "before\n"}}},
        {"a journal of another host and another boot is left",
         [](const tvtest::TempDir& d) { Put(d.file("old.csv"), "killed run\n"); },
         [&](const tvtest::TempDir& d) {
             rewriteOwner(d, "owner 1 1 " + uid + " 00000000-0000-0000-0000-000000000000 elsewhere 1000");
         },
         "", 0, {{"JOURNAL", ""}, {"CLAIM", ""}, {"CLAIM", ""}, {"KEPT", "before\n"}, {"old.csv", "killed run\n"}},
         "journal: it is a run of another host (elsewhere)" + clearByHand},
        {"an earlier build's journal of another boot is left",
         [](const tvtest::TempDir& d) { Put(d.file("old.csv"), "killed run\n"); },
         [&](const tvtest::TempDir& d) {
             rewriteOwner(d, "owner 1 1 " + uid + " 00000000-0000-0000-0000-000000000000");
         },
         "", 0, {{"JOURNAL", ""}, {"CLAIM", ""}, {"CLAIM", ""}, {"KEPT", "before\n"}, {"old.csv", "killed run\n"}},
         "journal: it names no host and is of another boot" + clearByHand},
        {"an earlier build's journal of another boot of this host is left",
         [](const tvtest::TempDir& d) { Put(d.file("old.csv"), "killed run\n"); },
         [&](const tvtest::TempDir& d) {
             rewriteOwner(d, "owner 1 1 " + uid + " 00000000-0000-0000-0000-000000000000 " + host);
         },
         "", 0, {{"JOURNAL", ""}, {"CLAIM", ""}, {"CLAIM", ""}, {"KEPT", "before\n"}, {"old.csv", "killed run\n"}},
         "journal: " + sameName},
        {"a journal of another boot of this host that began later is left",
         [](const tvtest::TempDir& d) { Put(d.file("old.csv"), "killed run\n"); },
         [&](const tvtest::TempDir& d) {
             rewriteOwner(d, "owner 1 1 " + uid + " 00000000-0000-0000-0000-000000000000 " + host + " " +
                                 std::to_string(ThisRunIdentity().bootTime + 1));
         },
         "", 0, {{"JOURNAL", ""}, {"CLAIM", ""}, {"CLAIM", ""}, {"KEPT", "before\n"}, {"old.csv", "killed run\n"}},
         "journal: " + sameName},
        {"a pid used again by another process",
         [](const tvtest::TempDir& d) { Put(d.file("old.csv"), "killed run\n"); },
         [&](const tvtest::TempDir& d) {
             rewriteOwner(d, "owner 1 " + std::to_string(ProcessStartTime(1) + 1) + " " + uid + " " + boot);
         },
         "1 file(s) put back, 0 removed", 1, {{"old.csv", "before\n"}}},
        // A host name proves no machine: an earlier boot time of another
        // boot of this host name is no proof that its run has ended.
        {"a journal of another boot of this host name that began earlier is left",
         [](const tvtest::TempDir& d) { Put(d.file("old.csv"), "killed run\n"); },
         [&](const tvtest::TempDir& d) {
             rewriteOwner(d, "owner " + std::to_string(getpid()) + " " + std::to_string(ThisRunOwner().startTime) +
                                 " " + uid + " 00000000-0000-0000-0000-000000000000 " + host + " " +
                                 std::to_string(ThisRunIdentity().bootTime - 1));
         },
         "", getpid(), {{"JOURNAL", ""}, {"CLAIM", ""}, {"CLAIM", ""}, {"KEPT", "before\n"}, {"old.csv", "killed run\n"}},
         "journal: " + sameName},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("old.csv"), "before\n");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            StartRunJournal();
            row.killedRun(dir);
            kill(getpid(), SIGKILL);
            _exit(1);
        }
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(st));
        ASSERT_FALSE(JournalFile(dir).empty()) << "no journal file on disk";
        if (row.meanwhile) row.meanwhile(dir);

        const std::string journal = fs::path(JournalFile(dir)).filename().string();
        testing::internal::CaptureStderr();
        StartRunJournal();
        Put(dir.file("next.txt"), "next\n");
        EXPECT_EQ(EndRunJournal(0), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        std::vector<std::pair<std::string, std::string>> files;
        std::string kept;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            std::string name = e.path().filename().string();
            if (name == "next.txt") continue;
            // A run that is left keeps its claims of the name with its
            // journal: this user's, and the earlier builds'.
            if (name.rfind(".old.csv.tarvelix-claim", 0) == 0) name = "CLAIM";
            const std::string bytes = name == journal || name == "CLAIM" ? "" : tvtest::ReadAll(e.path().string());
            if (name.rfind(".old.csv.old", 0) == 0) {
                kept = name;
                name = "KEPT";
            }
            files.emplace_back(name == journal ? "JOURNAL" : name, bytes);
        }
        std::sort(files.begin(), files.end());
        auto fill = [&](std::string text) {
            for (const auto& [from, to] :
                 {std::pair<std::string, std::string>{"@", fs::canonical(dir.path()).string()}, {"KEPT", kept},
                  {"PID", std::to_string(row.notedPid ? row.notedPid : pid)}, {"JOURNAL", journal}})
                for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                    text.replace(at, from.size(), to);
            return text;
        };
        if (row.before.rfind("journal: ", 0) == 0) {
            EXPECT_EQ(err, "note: left the journal " + fs::canonical(dir.path()).string() + "/" + journal + " of run " +
                               std::to_string(row.notedPid ? row.notedPid : 1) + " as it is: " + row.before.substr(9) +
                               "\n");
        } else if (row.note.empty()) {
            EXPECT_EQ(err, fill(row.before));
        } else {
            EXPECT_EQ(err, fill(row.before) + "note: undid an unfinished run (pid " +
                               std::to_string(row.notedPid ? row.notedPid : pid) + ") in " +
                               fs::canonical(dir.path()).string() + ": " + row.note + "\n");
        }
        auto after = row.after;
        std::sort(after.begin(), after.end());
        EXPECT_EQ(files, after);
    }
}

// A journal as the build before wrote it (no commit point named, the
// committed record in it where there was one) is still undone or
// completed.
TEST(RunJournal, AJournalOfTheBuildBeforeIsStillRecovered)
{
    std::uint64_t start = 0;
    const pid_t gone = EndedSleeper(start);
    ASSERT_GT(gone, 0);
    const RunIdentity me = ThisRunIdentity();
    for (const bool bCommitted : {false, true}) {
        SCOPED_TRACE(bCommitted ? "committed" : "not committed");
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file(".old.csv.oldQwErTy"), "before\n");
        tvtest::WriteAll(dir.file("old.csv"), "killed run\n");
        tvtest::WriteAll(dir.file(".new.csv.tmpAbCdEf"), "half");
        struct stat st{};
        ASSERT_EQ(stat(dir.file("old.csv").c_str(), &st), 0);
        const std::string id = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
                               std::to_string(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
        tvtest::WriteAll(dir.file(".tarvelix-run." + std::to_string(gone) + ".QwErTy"),
                         "tarvelix-run 1\nowner " + std::to_string(gone) + " " + std::to_string(start) + " " +
                             std::to_string(me.uid) + " " + me.boot + " " + me.host + "\ntag QwErTy\nT 0 0 0 .old.csv.tmpZzZzZz\nP " +
                             id + " old.csv .old.csv.oldQwErTy\nT 0 0 0 .new.csv.tmpAbCdEf\n" + (bCommitted ? "C\n" : ""));
        const std::string err = NextRun(dir);
        const std::string real = fs::canonical(dir.path()).string();
        EXPECT_EQ(err, bCommitted ? "note: completed an ended run (pid " + std::to_string(gone) + ") in " + real +
                                        ": its outputs stay, 1 earlier file(s) dropped, 1 removed\n"
                                  : "note: undid an unfinished run (pid " + std::to_string(gone) + ") in " + real +
                                        ": 1 file(s) put back, 1 removed\n");
        EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), bCommitted ? "killed run\n" : "before\n");
        EXPECT_TRUE(HiddenEntries(dir).empty());
    }
}

// A journal that an earlier build would misread (a run over two
// directories: its second journal names the commit point elsewhere, which
// an earlier build does not ask) carries a version that earlier builds leave
// alone: they read a journal only when its first line is "tarvelix-run 1"
// (kept here as they have it). This build undoes it, and still reads the
// earlier version (above).
TEST(RunJournal, AJournalEarlierBuildsWouldMisreadCarriesAVersionTheyLeaveAlone)
{
    auto earlierBuildReads = [](const std::string& text) { return text.substr(0, text.find('\n')) == "tarvelix-run 1"; };
    tvtest::TempDir first, second;
    tvtest::WriteAll(first.file("a.csv"), "before\n");
    tvtest::WriteAll(second.file("b.csv"), "before\n");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        StartRunJournal();
        Put(first.file("a.csv"), "killed run\n");
        Put(second.file("b.csv"), "killed run\n");
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    for (const tvtest::TempDir* dir : {&first, &second}) {
        const std::string journal = JournalFile(*dir);
        ASSERT_FALSE(journal.empty());
        EXPECT_FALSE(earlierBuildReads(tvtest::ReadAll(journal))) << tvtest::ReadAll(journal);
    }
    EXPECT_NE(NextRun(second), "");
    EXPECT_NE(NextRun(first), "");
    EXPECT_EQ(tvtest::ReadAll(first.file("a.csv")), "before\n");
    EXPECT_EQ(tvtest::ReadAll(second.file("b.csv")), "before\n");
    EXPECT_TRUE(HiddenEntries(first).empty());
    EXPECT_TRUE(HiddenEntries(second).empty());
}

// A file under a kept name of a killed run (one its journal names, or one
// carrying its tag) is the run's only when it is this user's: another
// user's planted file is never moved into place.
TEST(RunJournal, AnotherUsersFileUnderAKeptNameIsNotTaken)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's file";
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("old.csv"), "before\n");
    const pid_t pid = KilledRun(dir, "killed run\n");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    const std::string journal = JournalFile(dir);
    ASSERT_FALSE(journal.empty());
    const std::string text = tvtest::ReadAll(journal);
    const auto at = text.find("\ntag ") + 5;
    const std::string tag = text.substr(at, 6);
    // One named by the journal, one found by its tag.
    std::ofstream(journal, std::ios::app) << "P 0 0 0 named.csv .named.csv.old" << tag << "\n";
    for (const std::string& planted : {".named.csv.old" + tag, ".tagged.csv.old" + tag}) {
        tvtest::WriteAll(dir.file(planted), "planted\n");
        ASSERT_EQ(chown(dir.file(planted).c_str(), tvtest::kNobodyUid, tvtest::kNobodyGid), 0);
    }
    const std::string err = NextRun(dir);
    EXPECT_NE(err.find("1 file(s) put back, 0 removed"), std::string::npos) << err;
    EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "before\n");
    EXPECT_FALSE(fs::exists(dir.file("named.csv")));
    EXPECT_FALSE(fs::exists(dir.file("tagged.csv")));
    EXPECT_EQ(tvtest::ReadAll(dir.file(".named.csv.old" + tag)), "planted\n");
    EXPECT_EQ(tvtest::ReadAll(dir.file(".tagged.csv.old" + tag)), "planted\n");
}

// Root replacing another user's files (a container run over a user's
// directory): its kept copies are that user's, yet they are the run's own
// (the very files it kept), so a failed run puts them back, a killed one's
// next run does too, and a committed one's next run drops them; a temporary
// file given that user's owner goes with the run. Nothing stays hidden.
TEST(RunJournal, AnotherUsersFilesReplacedByRootComeBackWhole)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to replace another user's file";
    struct Case {
        const char* what;
        std::function<void(const tvtest::TempDir&)> run;
        const char* oldAfter;   // old.csv afterwards ("" : no file)
        const char* goneAfter;  // gone.csv afterwards
    };
    auto killedAfter = [](const std::function<void(const tvtest::TempDir&)>& work, bool bCommitted) {
        return [work, bCommitted](const tvtest::TempDir& dir) {
            const pid_t pid = fork();
            if (pid == 0) {
                StartRunJournal();
                work(dir);
                kill(getpid(), SIGKILL);
                _exit(1);
            }
            ASSERT_GT(pid, 0);
            ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
            if (bCommitted) std::ofstream(JournalFile(dir), std::ios::app) << "C\n";
            NextRun(dir);
            fs::remove(dir.file("next.txt"));
        };
    };
    auto replaceBoth = [](const tvtest::TempDir& dir) {
        Put(dir.file("old.csv"), "run\n");
        bool bRemoved = false;
        EXPECT_EQ(RemoveFileInRun(dir.file("gone.csv"), bRemoved), 0);
        EXPECT_TRUE(bRemoved);
    };
    auto tempOfTheUser = [](const tvtest::TempDir& dir) {
        std::string tmp;
        const int fd = CreateRunTempFile(dir.file("old.csv"), tmp);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchown(fd, tvtest::kNobodyUid, tvtest::kNobodyGid), 0);
        close(fd);
    };
    const std::vector<Case> cases = {
        {"a failed run",
         [&](const tvtest::TempDir& dir) {
             StartRunJournal();
             replaceBoth(dir);
             EXPECT_EQ(EndRunJournal(1), 1);
         },
         "before\n", "before gone\n"},
        {"a killed run", killedAfter(replaceBoth, false), "before\n", "before gone\n"},
        {"a run killed after its committed record", killedAfter(replaceBoth, true), "run\n", ""},
        {"a run killed while it writes a file", killedAfter(tempOfTheUser, false), "before\n", "before gone\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("old.csv"), "before\n");
        tvtest::WriteAll(dir.file("gone.csv"), "before gone\n");
        ASSERT_EQ(chown(dir.file("old.csv").c_str(), tvtest::kNobodyUid, tvtest::kNobodyGid), 0);
        ASSERT_EQ(chown(dir.file("gone.csv").c_str(), tvtest::kNobodyUid, tvtest::kNobodyGid), 0);
        c.run(dir);
        EXPECT_EQ(fs::exists(dir.file("old.csv")) ? tvtest::ReadAll(dir.file("old.csv")) : "", c.oldAfter);
        EXPECT_EQ(fs::exists(dir.file("gone.csv")) ? tvtest::ReadAll(dir.file("gone.csv")) : "", c.goneAfter);
        EXPECT_EQ(HiddenEntries(dir), std::vector<std::string>());
    }
}

// What the next run must not undo: the journal of a run still going, or of
// another user.
TEST(RunJournal, ALiveRunOrAnotherUsersRunIsNotUndone)
{
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("old.csv"), "before\n");
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t pid = StartKilledRun(dir, "live run\n", ready[1], release[0]);
    ASSERT_GE(pid, 0);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(NextRun(dir), "") << "a live run";
    EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "live run\n");
    (void)!write(release[1], &c, 1);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    if (geteuid() == 0) {
        const std::string journal = JournalFile(dir);
        ASSERT_FALSE(journal.empty());
        ASSERT_EQ(chown(journal.c_str(), tvtest::kNobodyUid, tvtest::kNobodyGid), 0);
        EXPECT_EQ(NextRun(dir), "") << "another user's run";
        EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "live run\n");
        ASSERT_EQ(chown(journal.c_str(), 0, 0), 0);
    }
    EXPECT_NE(NextRun(dir), "") << "the run has ended";
    EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "before\n");
    close(ready[0]);
    close(ready[1]);
    close(release[0]);
    close(release[1]);
}

// A run in a child that writes `bytes` under each of `names` in the
// directory, one after another, its standard error going to a pipe; before
// the write of names[i] (i > 0) it waits for a byte on `go`, and after the
// last, after a byte on `go` too, it ends as `end` says: 0 commits, 1 rolls
// back, -1 is killed outright. It exits 1 where a write fails (after its
// rollback).
struct RunInChild {
    pid_t pid = -1;
    int err = -1;  // its standard error
    int go = -1;   // a byte lets it go on

    RunInChild(const tvtest::TempDir& dir, const std::vector<std::string>& names, const std::string& bytes, int end)
    {
        int errPipe[2], goPipe[2];
        if (pipe(errPipe) != 0 || pipe(goPipe) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(errPipe[1], 2);
            close(errPipe[0]);
            close(goPipe[1]);
            StartRunJournal();
            char c = 0;
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (i > 0 && read(goPipe[0], &c, 1) != 1) _exit(3);
                std::string why;
                if (WriteFileAtomically(dir.file(names[i]), bytes, why) != AtomicWrite::Ok) {
                    std::cerr << "write failed: " << why << "\n";
                    EndRunJournal(1);
                    _exit(1);
                }
                std::cerr << "wrote " << names[i] << "\n";
            }
            (void)!read(goPipe[0], &c, 1);
            if (end < 0) kill(getpid(), SIGKILL);
            _exit(EndRunJournal(end));
        }
        close(errPipe[1]);
        close(goPipe[0]);
        err = errPipe[0];
        go = goPipe[1];
    }
    ~RunInChild()
    {
        if (err >= 0) close(err);
        if (go >= 0) close(go);
    }
    void Go() const
    {
        const char c = 'g';
        (void)!write(go, &c, 1);
    }
    // Its standard error up to the first line that holds `text` (all of it
    // when no line does, up to its end).
    // A bound that only catches a hang (a wait that never ends) ends the
    // reading too.
    std::string ReadUntil(const std::string& text) const
    {
        std::string got;
        char c = 0;
        pollfd ready{err, POLLIN, 0};
        while (poll(&ready, 1, 60000) == 1 && read(err, &c, 1) == 1) {
            got += c;
            if (c == '\n' && got.find(text) != std::string::npos) break;
        }
        return got;
    }
    // How it ended: its exit status, or 128 + the signal.
    int Wait() const
    {
        int st = 0;
        if (waitpid(pid, &st, 0) != pid) return -1;
        return WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st);
    }
};

// At most one unfinished run owns a name: a run about to replace a name that
// a live run has written and not committed waits for that run's end, saying
// so, and goes on from what it left, however it ended. Each set is whole
// afterwards, and after the next run nothing is hidden.
TEST(RunJournal, ARunWaitsForTheLiveRunThatOwnsAName)
{
    const struct Row {
        int firstEnds;   // 0 commits, 1 fails, -1 killed
        int secondEnds;  // 0 commits, -1 killed after its write, -2 killed while it waits
        const char* after;
    } rows[] = {
        {0, 0, "second\n"}, {1, 0, "second\n"}, {-1, 0, "second\n"},
        {0, -1, "first\n"}, {1, -1, "before\n"}, {-1, -1, "before\n"},
        {0, -2, "first\n"}, {1, -2, "before\n"}, {-1, -2, "before\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.firstEnds) + " then " + std::to_string(row.secondEnds));
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("old.csv"), "before\n");
        const RunInChild first(dir, {"old.csv"}, "first\n", row.firstEnds);
        ASSERT_GT(first.pid, 0);
        ASSERT_EQ(first.ReadUntil("wrote old.csv"), "wrote old.csv\n");
        const RunInChild second(dir, {"other.csv", "old.csv"}, "second\n", row.secondEnds == 0 ? 0 : -1);
        ASSERT_GT(second.pid, 0);
        ASSERT_EQ(second.ReadUntil("wrote other.csv"), "wrote other.csv\n");
        second.Go();
        const std::string real = fs::canonical(dir.path()).string();
        EXPECT_EQ(second.ReadUntil("waiting"), "note: waiting for the run (pid " + std::to_string(first.pid) +
                                                   ") writing " + real + "/old.csv to end\n");
        EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "first\n") << "replaced while its run is live";
        if (row.secondEnds == -2) {
            kill(second.pid, SIGKILL);
            EXPECT_EQ(second.Wait(), 128 + SIGKILL);
        }
        first.Go();
        EXPECT_EQ(first.Wait(), row.firstEnds < 0 ? 128 + SIGKILL : row.firstEnds);
        if (row.secondEnds != -2) {
            const std::string said = second.ReadUntil("wrote old.csv");
            EXPECT_NE(said.find("wrote old.csv\n"), std::string::npos) << said;
            second.Go();
            EXPECT_EQ(second.Wait(), row.secondEnds == 0 ? 0 : 128 + SIGKILL);
        }
        NextRun(dir);
        EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), row.after);
        EXPECT_TRUE(HiddenEntries(dir).empty());
    }
}

// A run that owns a name is found by one that started writing into the
// directory before it did (and has read the directory already).
TEST(RunJournal, ARunFindsTheOwnerOfANameThatStartedAfterIt)
{
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("old.csv"), "before\n");
    // Many entries, as a directory a run would not read again for each name.
    for (int i = 0; i < 200; ++i) tvtest::WriteAll(dir.file("f" + std::to_string(i)), "x");
    const RunInChild earlier(dir, {"other.csv", "old.csv"}, "earlier\n", 0);
    ASSERT_GT(earlier.pid, 0);
    ASSERT_EQ(earlier.ReadUntil("wrote"), "wrote other.csv\n");
    const RunInChild later(dir, {"old.csv"}, "later\n", 0);
    ASSERT_GT(later.pid, 0);
    ASSERT_EQ(later.ReadUntil("wrote"), "wrote old.csv\n");
    earlier.Go();
    EXPECT_EQ(earlier.ReadUntil("waiting"), "note: waiting for the run (pid " + std::to_string(later.pid) + ") writing " +
                                                fs::canonical(dir.path()).string() + "/old.csv to end\n");
    later.Go();
    EXPECT_EQ(later.Wait(), 0);
    EXPECT_EQ(earlier.ReadUntil("wrote"), "wrote old.csv\n");
    earlier.Go();
    EXPECT_EQ(earlier.Wait(), 0);
    EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "earlier\n");
    EXPECT_TRUE(HiddenEntries(dir).empty());
}

// Runs that wait for each other in a circle (two, three): exactly one gives
// way, the one started last (its write fails, naming the run it waited for,
// and it rolls back), and the others complete. Each name holds a file of a
// run that completed, and nothing is hidden.
TEST(RunJournal, NoCircleOfWaitingRunsWaitsForEver)
{
    const std::vector<std::string> names = {"x.csv", "y.csv", "z.csv"};
    for (const std::size_t n : {std::size_t{2}, std::size_t{3}}) {
        SCOPED_TRACE(n);
        tvtest::TempDir dir;
        for (std::size_t i = 0; i < n; ++i) tvtest::WriteAll(dir.file(names[i]), "before\n");
        std::vector<std::unique_ptr<RunInChild>> runs;
        for (std::size_t i = 0; i < n; ++i) {
            runs.push_back(std::make_unique<RunInChild>(dir, std::vector<std::string>{names[i], names[(i + 1) % n]},
                                                       std::string(1, static_cast<char>('a' + i)) + "\n", 0));
            ASSERT_GT(runs.back()->pid, 0);
            ASSERT_EQ(runs.back()->ReadUntil("wrote"), "wrote " + names[i] + "\n");
        }
        // Each goes on to its second name, then ends once it has written it.
        for (const auto& run : runs) run->Go();
        for (const auto& run : runs) run->Go();
        std::vector<int> status;
        std::vector<std::string> said;
        for (const auto& run : runs) {
            status.push_back(run->Wait());
            said.push_back(run->ReadUntil("\x01"));
        }
        const std::size_t loser = n - 1;
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(status[i], i == loser ? 1 : 0) << said[i];
        const std::string real = fs::canonical(dir.path()).string();
        EXPECT_NE(said[loser].find("note: the run (pid " + std::to_string(runs[0]->pid) + ") writing " + real + "/" +
                                   names[0] + " waits for this run: this run gives way\n"),
                  std::string::npos)
            << said[loser];
        for (std::size_t i = 0; i < n; ++i) {
            const std::string bytes = tvtest::ReadAll(dir.file(names[i]));
            EXPECT_TRUE(bytes.size() == 2 && bytes[0] >= 'a' && bytes[0] < static_cast<char>('a' + loser)) << bytes;
        }
        EXPECT_TRUE(HiddenEntries(dir).empty());
    }
}

// A run waiting for a stopped one (a suspended job) says that it is
// stopped, how it goes on, and its command; it goes on once that run does.
TEST(RunJournal, AWaitForAStoppedRunSaysSo)
{
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("old.csv"), "before\n");
    const RunInChild first(dir, {"old.csv"}, "first\n", 0);
    ASSERT_GT(first.pid, 0);
    ASSERT_EQ(first.ReadUntil("wrote"), "wrote old.csv\n");
    ASSERT_EQ(kill(first.pid, SIGSTOP), 0);
    const RunInChild second(dir, {"old.csv"}, "second\n", 0);
    ASSERT_GT(second.pid, 0);
    std::string command = tvtest::ReadAll("/proc/" + std::to_string(first.pid) + "/cmdline");
    while (!command.empty() && command.back() == '\0') command.pop_back();
    std::replace(command.begin(), command.end(), '\0', ' ');
    const std::string pid = std::to_string(first.pid), what = fs::canonical(dir.path()).string() + "/old.csv";
    EXPECT_EQ(second.ReadUntil("is stopped"), "note: waiting for the run (pid " + pid + ") writing " + what +
                                                  " to end\nnote: the run (pid " + pid + ") writing " + what +
                                                  " is stopped: this run waits until it is resumed (kill -CONT " + pid +
                                                  ") or ends; its command: " + command + "\n");
    kill(first.pid, SIGCONT);
    first.Go();
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.ReadUntil("wrote"), "wrote old.csv\n");
    second.Go();
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "second\n");
    EXPECT_TRUE(HiddenEntries(dir).empty());
}

// Waits for a child for as long as a bound that only catches a hang; its
// status, or -1 (it is killed) when it has not ended by then.
int WaitBounded(pid_t pid)
{
    for (int i = 0; i < 3000; ++i) {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) return WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st);
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// A run waiting for one of another pid namespace (a container sharing the
// directory and the kernel) names it as a user here can act on: its pid
// here, its pid there, and its command.
TEST(RunJournal, AWaitForARunOfAnotherPidNamespaceNamesItAsSeenHere)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a pid namespace";
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("old.csv"), "before\n");
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t outer = fork();
    ASSERT_GE(outer, 0);
    if (outer == 0) {
        close(ready[0]);
        close(release[1]);
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) _exit(2);
        const pid_t inner = fork();
        if (inner == 0) {
            // The first process of its namespace, with a /proc of its own.
            if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("proc", "/proc", "proc", 0, nullptr) != 0)
                _exit(3);
            StartRunJournal();
            std::string why;
            if (WriteFileAtomically(dir.file("old.csv"), "inner\n", why) != AtomicWrite::Ok) _exit(4);
            char c = 'r';
            (void)!write(ready[1], &c, 1);
            (void)!read(release[0], &c, 1);
            _exit(EndRunJournal(0));
        }
        int st = 0;
        waitpid(inner, &st, 0);
        _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 1);
    }
    close(ready[1]);
    close(release[0]);
    char c = 0;
    if (read(ready[0], &c, 1) != 1) {
        close(ready[0]);
        close(release[1]);
        const int why = WaitBounded(outer);
        GTEST_SKIP() << "no pid namespace to be had here (" << why << ")";
    }
    // Its pid here: the child of the outer process.
    pid_t inner = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string stat = tvtest::ReadAll(e.path().string() + "/stat");
        const auto close = stat.rfind(") ");
        long long parent = 0;
        char state = 0;
        if (close != std::string::npos && std::istringstream(stat.substr(close + 2)) >> state >> parent &&
            parent == outer)
            inner = static_cast<pid_t>(std::atoll(e.path().filename().c_str()));
    }
    ASSERT_GT(inner, 0);
    std::string command = tvtest::ReadAll("/proc/self/cmdline");
    while (!command.empty() && command.back() == '\0') command.pop_back();
    std::replace(command.begin(), command.end(), '\0', ' ');
    const RunInChild second(dir, {"old.csv"}, "second\n", 0);
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(second.ReadUntil("waiting"), "note: waiting for the run (pid " + std::to_string(inner) +
                                               ", pid 1 in its own pid namespace) writing " +
                                               fs::canonical(dir.path()).string() + "/old.csv to end: " + command +
                                               "\n");
    c = 'g';
    (void)!write(release[1], &c, 1);
    EXPECT_EQ(WaitBounded(outer), 0);
    EXPECT_EQ(second.ReadUntil("wrote"), "wrote old.csv\n");
    second.Go();
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "second\n");
    EXPECT_TRUE(HiddenEntries(dir).empty());
    close(ready[0]);
    close(release[1]);
}

// The claim of a run that has ended is taken over by the next run over its
// name, whether its journal is there (the run is undone with it) or was lost.
TEST(RunJournal, AClaimOfAnEndedRunIsTakenOver)
{
    for (const bool bJournalLost : {false, true}) {
        SCOPED_TRACE(bJournalLost ? "its journal lost" : "its journal there");
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("old.csv"), "before\n");
        const pid_t killed = KilledRun(dir, "killed run\n");
        ASSERT_GT(killed, 0);
        ASSERT_EQ(waitpid(killed, nullptr, 0), killed);
        ASSERT_TRUE(fs::exists(dir.file(".old.csv.tarvelix-claim." + std::to_string(geteuid()))));
        if (bJournalLost) fs::remove(JournalFile(dir));
        const pid_t next = fork();
        ASSERT_GE(next, 0);
        if (next == 0) {
            StartRunJournal();
            std::string why;
            if (WriteFileAtomically(dir.file("old.csv"), "next\n", why) != AtomicWrite::Ok) _exit(1);
            _exit(EndRunJournal(0));
        }
        EXPECT_EQ(WaitBounded(next), 0);
        EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "next\n");
        // A kept copy that no journal names any more stays, hidden.
        EXPECT_EQ(KeptCopies(dir).size(), bJournalLost ? 1u : 0u);
        EXPECT_FALSE(fs::exists(dir.file(".old.csv.tarvelix-claim." + std::to_string(geteuid()))));
        EXPECT_FALSE(fs::exists(dir.file(".old.csv.tarvelix-claim")));
        EXPECT_EQ(JournalFile(dir), "");
    }
}

// Nothing another user can make or hold in a shared (1777) directory delays
// or steers a run: that user holds the directory's locks, and under the
// earlier builds' claim names of the run's outputs (anyone's to make) it has
// put its own file (locked, one with a claim's words naming a live run of
// its own), a link to a file of this user, a FIFO and a directory, its own
// claims under its own claim names, and a journal file of its own. The run
// writes every output at once, saying nothing: its claims are under this
// user's names; nothing planted is followed, opened for writing or removed.
TEST(RunJournal, NothingAnotherUserMakesOrHoldsDelaysARun)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    tvtest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    tvtest::WriteAll(dir.file("target"), "this user's file\n");
    const char* const names[] = {"plain.csv", "claimlike.csv", "link.csv", "fifo.csv", "dir.csv"};
    for (const char* name : names) tvtest::WriteAll(dir.file(name), "earlier\n");
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        close(ready[0]);
        close(release[1]);
        if (setgroups(0, nullptr) != 0 || setgid(tvtest::kNobodyGid) != 0 || setuid(tvtest::kNobodyUid) != 0) _exit(2);
        std::vector<int> held;
        auto hold = [&](const std::string& path) {
            const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) flock(fd, LOCK_EX);
            struct flock record{};
            record.l_type = F_RDLCK;
            if (fd >= 0) fcntl(fd, F_SETLK, &record);
            held.push_back(fd);
        };
        hold(dir.path().string());
        const std::string me = RunIdentityText(ThisRunIdentity());
        const std::string claim =
            "tarvelix-claim 1\nowner " + me + "\nrun " + std::to_string(getpid()) + ".AbCdEf\ncommand x\n";
        tvtest::WriteAll(dir.file(".plain.csv.tarvelix-claim"), "x\n");
        tvtest::WriteAll(dir.file(".claimlike.csv.tarvelix-claim"), claim);
        for (const char* name : names)
            tvtest::WriteAll(dir.file(std::string(".") + name + ".tarvelix-claim." + std::to_string(getuid())), claim);
        tvtest::WriteAll(dir.file(".tarvelix-run." + std::to_string(getpid()) + ".AbCdEf"),
                         "tarvelix-run 2\nowner " + me + "\ntag AbCdEf\nK .plain.csv.tarvelix-claim\n");
        if (symlink(dir.file("target").c_str(), dir.file(".link.csv.tarvelix-claim").c_str()) != 0 ||
            mkfifo(dir.file(".fifo.csv.tarvelix-claim").c_str(), 0666) != 0 ||
            mkdir(dir.file(".dir.csv.tarvelix-claim").c_str(), 0777) != 0)
            _exit(3);
        for (const char* name : {".plain.csv.tarvelix-claim", ".claimlike.csv.tarvelix-claim", ".dir.csv.tarvelix-claim"})
            hold(dir.file(name));
        char c = 'r';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the other user's files were not made";
    int errPipe[2];
    ASSERT_EQ(pipe(errPipe), 0);
    const pid_t run = fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        dup2(errPipe[1], 2);
        StartRunJournal();
        for (const char* name : names) {
            std::string why;
            if (WriteFileAtomically(dir.file(name), "new\n", why) != AtomicWrite::Ok) _exit(1);
        }
        _exit(EndRunJournal(0));
    }
    close(errPipe[1]);
    const int status = WaitBounded(run);
    std::string said;
    for (ssize_t n = 0; (n = read(errPipe[0], &c, 1)) == 1;) said += c;
    close(errPipe[0]);
    c = 'g';
    (void)!write(release[1], &c, 1);
    EXPECT_EQ(WaitBounded(other), 0);
    close(ready[0]);
    close(release[1]);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "");
    for (const char* name : names) {
        EXPECT_EQ(tvtest::ReadAll(dir.file(name)), "new\n") << name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir.file(std::string(".") + name + ".tarvelix-claim")))) << name;
        EXPECT_TRUE(fs::exists(dir.file(std::string(".") + name + ".tarvelix-claim.65534"))) << name;
        EXPECT_FALSE(fs::exists(dir.file(std::string(".") + name + ".tarvelix-claim.0"))) << name;
    }
    EXPECT_EQ(tvtest::ReadAll(dir.file("target")), "this user's file\n");
    EXPECT_TRUE(fs::is_fifo(dir.file(".fifo.csv.tarvelix-claim")));
    EXPECT_EQ(tvtest::ReadAll(dir.file(".plain.csv.tarvelix-claim")), "x\n");
}

// Anything another user makes where this user's claim of a name goes (a
// file, one with a claim's words naming a live run, a link, a FIFO, a
// directory: anyone can make any name in a 1777 directory) ends the run at
// once, with one line naming it and its owner: never a wait, never a name
// written unclaimed, and nothing written.
TEST(RunJournal, AnotherUsersFileWhereThisUsersClaimGoesEndsTheRun)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const struct Row {
        const char* what;
        const char* why;
    } rows[] = {
        {"file", "a file of another user (uid 65534)"},
        {"claim", "a file of another user (uid 65534)"},
        {"link", "a symbolic link of uid 65534"},
        {"fifo", "an entry of another user (uid 65534)"},
        {"dir", "an entry of another user (uid 65534)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tvtest::TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
        tvtest::WriteAll(dir.file("first.csv"), "earlier\n");
        tvtest::WriteAll(dir.file("old.csv"), "earlier\n");
        const std::string planted = dir.file(".old.csv.tarvelix-claim." + std::to_string(geteuid()));
        const auto r = tvtest::RunUnprivileged([&]() -> std::string {
            const std::string what = row.what;
            if (what == "file") tvtest::WriteAll(planted, "x\n");
            if (what == "claim")
                tvtest::WriteAll(planted, "tarvelix-claim 1\nowner " + RunIdentityText(ThisRunIdentity()) +
                                              "\nrun 1.AbCdEf\ncommand x\n");
            if (what == "link" && symlink(dir.file("first.csv").c_str(), planted.c_str()) != 0) return "no link";
            if (what == "fifo" && mkfifo(planted.c_str(), 0666) != 0) return "no fifo";
            if (what == "dir" && mkdir(planted.c_str(), 0777) != 0) return "no directory";
            return "";
        });
        if (!r.bRan) GTEST_SKIP() << r.sWhy;
        ASSERT_EQ(r.sOut, "");
        testing::internal::CaptureStderr();
        StartRunJournal();
        Put(dir.file("first.csv"), "new\n");
        // Judged with the other refusals, before a byte is written (and so
        // before any computation of a command that judges its outputs up
        // front), with one line.
        std::string why, failure;
        const auto start = std::chrono::steady_clock::now();
        try {
            WriteFileAtomically(dir.file("old.csv"), "new\n", why);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "a wait";
        const std::string real = fs::canonical(dir.path()).string();
        EXPECT_EQ(failure, "error: cannot write " + dir.file("old.csv") + ": " + real +
                               "/.old.csv.tarvelix-claim.0 stands where this user's claim of " + real +
                               "/old.csv goes: " + row.why);
        EXPECT_EQ(ClaimNameRefusal(-1, "old.csv"), "");
        // The program ends with the failure: nothing is committed.
        EXPECT_EQ(EndRunJournal(1), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "");
        EXPECT_EQ(tvtest::ReadAll(dir.file("first.csv")), "earlier\n");
        EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "earlier\n");
        EXPECT_TRUE(fs::exists(fs::symlink_status(planted)));
        EXPECT_EQ(HiddenEntries(dir), std::vector<std::string>{".old.csv.tarvelix-claim.0"});
    }
}

// What a child run has said so far on its standard error, without waiting.
std::string SaidSoFar(const RunInChild& run, std::string& got)
{
    char buf[4096];
    pollfd ready{run.err, POLLIN, 0};
    while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
        const ssize_t n = read(run.err, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// The lease bound of the runs started while it lives (the children read it).
struct ShortLease {
    explicit ShortLease(const char* ms) { setenv("TARVELIX_TEST_LEASE_MS", ms, 1); }
    ~ShortLease() { unsetenv("TARVELIX_TEST_LEASE_MS"); }
};

// A claim of this user's name `base` in the directory naming a run of
// another host and boot, as a run there would leave it: with the bound
// `lease` (by default the test's, where one is set; none: an earlier
// build's claim).
std::string PlantForeignClaim(const tvtest::TempDir& dir, const std::string& base,
                              const char* lease = std::getenv("TARVELIX_TEST_LEASE_MS"))
{
    const std::string path = dir.file("." + base + ".tarvelix-claim." + std::to_string(geteuid()));
    tvtest::WriteAll(path, "tarvelix-claim 1\n" + (lease != nullptr ? "lease " + std::string(lease) + "\n" : std::string()) +
                               "owner 7 7 " + std::to_string(geteuid()) +
                               " 00000000-0000-0000-0000-000000000000 elsewhere 1000 4026531836\nrun 7.AbCdEf\n"
                               "command tarvelix -calc there\n");
    return path;
}

void Age(const std::string& path, int seconds)
{
    const timespec old[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW);
}

// A claim whose run cannot be judged (a run of another host, a file of this
// user that is not yet a whole claim) is a lease: a run waits for it while
// it is renewed, saying so once with how to clear it by hand, and takes it
// over once it has not been renewed for the bound, as this run's own clock
// watched it; the name is never written unclaimed meanwhile. A file that is
// no claim, where claims appear whole, is none in the making: no wait.
TEST(RunJournal, AClaimWhoseRunCannotBeJudgedIsALease)
{
    const struct Row {
        const char* what;
        bool bWhole;        // a whole claim of another host (else an empty file)
        int renewedMs;      // renewed for this long after the run starts (0: never)
        int ageSeconds;     // how old it is when the run starts
    } rows[] = {
        {"another host's claim, renewed for a while", true, 700, 0},
        {"another host's claim, lapsed long ago", true, 0, 3600},
        // Where claims appear whole (here: unnamed files linked), a file
        // that is no claim is none in the making: never waited for.
        {"a file that is no claim, just made", false, 0, 0},
    };
    // The other run's claim carries a short bound, which this run waits out;
    // this run's own claim carries the ordinary one, so that a stall of a
    // loaded machine never stops it while it waits to be let go.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("old.csv"), "before\n");
        const std::string claim =
            row.bWhole ? PlantForeignClaim(dir, "old.csv", "400") : dir.file(".old.csv.tarvelix-claim.0");
        if (!row.bWhole) tvtest::WriteAll(claim, "");
        if (row.ageSeconds > 0) Age(claim, row.ageSeconds);
        const auto start = std::chrono::steady_clock::now();
        const RunInChild run(dir, {"old.csv"}, "run\n", 0);
        ASSERT_GT(run.pid, 0);
        std::string said;
        // The other run's renewals: its claim touched every 30 ms.
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(row.renewedMs)) {
            utimensat(AT_FDCWD, claim.c_str(), nullptr, 0);
            usleep(30000);
            EXPECT_EQ(SaidSoFar(run, said).find("wrote"), std::string::npos) << "written under a live lease";
        }
        said += run.ReadUntil("wrote old.csv");
        const auto wrote = std::chrono::steady_clock::now() - start;
        const std::string real = fs::canonical(dir.path()).string();
        const std::string path = real + "/.old.csv.tarvelix-claim.0";
        // A lease lapses only once this run has watched it unchanged for the
        // bound, however old its file's time says it is.
        const std::string waiting =
            !row.bWhole ? ""
            : row.bWhole
                ? "note: waiting for the run (pid 7 of host elsewhere) writing " + real +
                      "/old.csv to end: it is a run of another host (elsewhere); it holds its claim " + path +
                      " while it renews it, and loses it once it has not for 400 ms; once that run has ended, remove "
                      "that file to clear it by hand; its command: tarvelix -calc there\n"
                : "note: waiting for " + path + " (not a claim file, made by a run not named) before " + real +
                      "/old.csv is written: it goes once it has not changed for 400 ms, or remove it by hand\n";
        EXPECT_EQ(said, waiting +
                            (row.bWhole ? "note: took over the claim " + path +
                                              " of the run (pid 7 of host elsewhere): it was not renewed for 400 ms\n"
                                        : "note: " + path +
                                              " holds no claim (not a claim file) where claims are whole from the "
                                              "moment they have their name: it is taken over\n") +
                            "wrote old.csv\n");
        if (row.bWhole) EXPECT_GE(wrote, std::chrono::milliseconds(row.renewedMs + 300));
        else EXPECT_LT(wrote, std::chrono::milliseconds(400));
        run.Go();
        EXPECT_EQ(run.Wait(), 0);
        EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "run\n");
        EXPECT_TRUE(HiddenEntries(dir).empty());
    }
}

// The lease is the owner's: a run with a short test lease in its
// environment, beside an ordinary claim of another host (60 s, carried in
// the file, or an earlier build's that carries no bound), waits for that
// claim's own bound, never for its own, and says so.
TEST(RunJournal, ARunWaitsForTheClaimsOwnBoundNotItsOwn)
{
    const ShortLease lease("100");
    for (const char* carried : {"60000", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(carried != nullptr ? carried : "none");
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("old.csv"), "before\n");
        const std::string claim = PlantForeignClaim(dir, "old.csv", carried);
        Age(claim, 3600);
        const RunInChild run(dir, {"old.csv"}, "run\n", 0);
        ASSERT_GT(run.pid, 0);
        std::string said = run.ReadUntil("waiting");
        EXPECT_NE(said.find("loses it once it has not for 60 s;"), std::string::npos) << said;
        // Six times the run's own bound.
        usleep(600000);
        SaidSoFar(run, said);
        EXPECT_EQ(said.find("took over"), std::string::npos) << said;
        EXPECT_EQ(said.find("wrote"), std::string::npos) << said;
        kill(run.pid, SIGKILL);
        EXPECT_EQ(run.Wait(), 128 + SIGKILL);
        EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "before\n");
        EXPECT_NE(tvtest::ReadAll(claim).find("run 7.AbCdEf\n"), std::string::npos);
    }
}

// A claim of a newer build (its first line a later version) is respected:
// never taken over nor removed, whatever its lease, and never waited for in
// silence. The run ends at once with one line naming the file and how to
// clear it, and writes nothing.
TEST(RunJournal, ANewerBuildsClaimEndsTheRunSayingHowToClearIt)
{
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("old.csv"), "before\n");
    const std::string claim = dir.file(".old.csv.tarvelix-claim." + std::to_string(geteuid()));
    const std::string newer = "tarvelix-claim 2\nlease 1\nowner as a later build writes it\n";
    tvtest::WriteAll(claim, newer);
    Age(claim, 3600);
    const RunInChild run(dir, {"old.csv"}, "run\n", 0);
    ASSERT_GT(run.pid, 0);
    // Its first line: a run that goes on is let go on, so that it ends.
    const std::string said = run.ReadUntil("");
    if (said.find("write failed") == std::string::npos) run.Go();
    EXPECT_EQ(run.Wait(), 1) << said;
    const std::string real = fs::canonical(dir.path()).string();
    EXPECT_EQ(said, "write failed: " + real + "/.old.csv.tarvelix-claim.0 is a claim of a newer build (tarvelix-claim 2), "
                    "which this build cannot read; once no run of that build writes " + real +
                    "/old.csv, remove that file to clear it, or run that build\n");
    EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "before\n");
    EXPECT_EQ(tvtest::ReadAll(claim), newer);
}

// The test controls change what a run promises (no syncs; a lease another
// run may take within a second), so a user's environment that names them
// without this build's key, or with another key, changes nothing.
TEST(TestControls, HoldOnlyBesideTheBuildsKey)
{
    const char* given = std::getenv("TARVELIX_TEST_KEY");
    ASSERT_NE(given, nullptr) << "the suite gives every test the build's key";
    const std::string key = given;
    setenv("TARVELIX_TEST_FSYNC", "0", 1);
    // A bound a loaded machine's stalls stay far within: the run below ends
    // well whichever bound holds.
    const ShortLease lease("30000");
    for (const std::string& now : {std::string(), std::string("0123456789abcdef0123456789abcdef"), key}) {
        SCOPED_TRACE(now.empty() ? "no key" : now);
        const bool bKey = now == key;
        if (now.empty()) unsetenv("TARVELIX_TEST_KEY");
        else setenv("TARVELIX_TEST_KEY", now.c_str(), 1);
        EXPECT_EQ(ClaimLeaseBoundNs(), bKey ? 30000000000LL : 60000000000LL);
        EXPECT_NE(ClaimFileText(ThisRunIdentity(), "1.Run", "tarvelix").find(bKey ? "\nlease 30000\n" : "\nlease 60000\n"),
                  std::string::npos);
        tvtest::TempDir dir;
        StartRunJournal();
        const std::uint64_t before = RunJournalSyncs();
        Put(dir.file("out.csv"), "bytes\n");
        EXPECT_EQ(EndRunJournal(0), 0);
        EXPECT_EQ(RunJournalSyncs() > before, !bKey);
    }
    setenv("TARVELIX_TEST_KEY", key.c_str(), 1);
}

// A run renews its claims while it lives, so that a run that cannot judge
// it (another host) waits for it; it checks right before its commit that
// each is still its own, and one taken over (while it was stopped past the
// bound) fails it with one line, rolled back, leaving the other run's file.
TEST(RunJournal, ARunRenewsItsClaimsAndFailsWhenOneWasTakenOver)
{
    // A renewal every 200 ms; the run must stop only once none has come for
    // 600 ms, which a loaded machine's stalls stay within.
    const ShortLease lease("2400");
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("old.csv"), "before\n");
    const RunInChild run(dir, {"old.csv"}, "run\n", 0);
    ASSERT_GT(run.pid, 0);
    ASSERT_EQ(run.ReadUntil("wrote"), "wrote old.csv\n");
    const std::string claim = dir.file(".old.csv.tarvelix-claim.0");
    struct stat first{};
    ASSERT_EQ(stat(claim.c_str(), &first), 0);
    auto mtimeNs = [](const struct stat& st) { return st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000LL; };
    struct stat renewed = first;
    for (int i = 0; i < 300 && mtimeNs(renewed) == mtimeNs(first); ++i) {
        usleep(10000);
        ASSERT_EQ(stat(claim.c_str(), &renewed), 0);
    }
    EXPECT_EQ(renewed.st_ino, first.st_ino);
    EXPECT_NE(mtimeNs(renewed), mtimeNs(first)) << "not renewed within 3 s";
    // Another run takes it over and writes the name.
    tvtest::WriteAll(dir.file("other"), "the other run\n");
    fs::rename(dir.file("other"), dir.file("old.csv"));
    const std::string planted = PlantForeignClaim(dir, "x");
    fs::rename(planted, claim);
    run.Go();
    EXPECT_EQ(run.Wait(), 1);
    const std::string real = fs::canonical(dir.path()).string();
    const std::string said = run.ReadUntil("\x01");
    EXPECT_NE(said.find("error: cannot commit the outputs in " + real + ": the claim " + real +
                        "/.old.csv.tarvelix-claim.0 of this run was taken by the run (pid 7 of host elsewhere) once "
                        "this run had not renewed it for 2400 ms; this run is rolled back, leaving that run's files\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "the other run\n");
    EXPECT_TRUE(fs::exists(claim));
}

// Runs that find one lapsed claim at once: exactly one takes it over, the
// others wait for that one, and each writes in turn. The lease is one that
// a loaded machine does not stall a run past (at 300 ms, a run that was not
// scheduled for that long lost the claim it had taken, as it must, and
// failed).
TEST(RunJournal, OneOfTheRunsFindingALapsedClaimTakesItOver)
{
    const ShortLease lease("1500");
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("old.csv"), "before\n");
    Age(PlantForeignClaim(dir, "old.csv"), 3600);
    std::vector<std::unique_ptr<RunInChild>> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(std::make_unique<RunInChild>(dir, std::vector<std::string>{"old.csv"},
                                                   std::string(1, static_cast<char>('a' + i)) + "\n", 0));
        ASSERT_GT(runs.back()->pid, 0);
    }
    std::vector<std::string> said(runs.size());
    std::vector<bool> done(runs.size(), false);
    for (std::size_t ended = 0; ended < runs.size(); ++ended) {
        // One, and only one, has written; the others wait.
        // Within 10 s: a loaded machine may schedule the runs late.
        std::size_t writer = runs.size();
        for (int i = 0; i < 1000 && writer == runs.size(); ++i) {
            usleep(10000);
            for (std::size_t k = 0; k < runs.size(); ++k)
                if (!done[k] && SaidSoFar(*runs[k], said[k]).find("wrote") != std::string::npos) writer = k;
        }
        ASSERT_LT(writer, runs.size()) << "none wrote: " << said[0] << "|" << said[1] << "|" << said[2] << "|" << said[3];
        usleep(100000);
        for (std::size_t k = 0; k < runs.size(); ++k) {
            if (k != writer && !done[k]) {
                EXPECT_EQ(SaidSoFar(*runs[k], said[k]).find("wrote"), std::string::npos) << said[k];
            }
        }
        runs[writer]->Go();
        EXPECT_EQ(runs[writer]->Wait(), 0) << said[writer] << runs[writer]->ReadUntil("\x01");
        done[writer] = true;
    }
    EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")).size(), 2u);
    EXPECT_TRUE(HiddenEntries(dir).empty());
}

// A run killed while it waited keeps its last wait record: a circle found
// through it is no circle, and no run gives way for it. D holds y.csv and
// waits for z.csv (R's); L holds x.csv and waits for y.csv (D's); D is
// killed and L stopped before it looks again; R, started last, then waits
// for x.csv: it does not give way, and all but D complete.
TEST(RunJournal, NoRunGivesWayForACircleThroughADeadRun)
{
    tvtest::TempDir dir;
    for (const char* name : {"x.csv", "y.csv", "z.csv"}) tvtest::WriteAll(dir.file(name), "before\n");
    const RunInChild dead(dir, {"y.csv", "z.csv"}, "d\n", 0);
    ASSERT_GT(dead.pid, 0);
    ASSERT_EQ(dead.ReadUntil("wrote"), "wrote y.csv\n");
    const RunInChild live(dir, {"x.csv", "y.csv"}, "l\n", 0);
    ASSERT_GT(live.pid, 0);
    ASSERT_EQ(live.ReadUntil("wrote"), "wrote x.csv\n");
    usleep(20000);  // R starts last: it would be the one to give way
    const RunInChild last(dir, {"z.csv", "x.csv"}, "r\n", 0);
    ASSERT_GT(last.pid, 0);
    ASSERT_EQ(last.ReadUntil("wrote"), "wrote z.csv\n");
    dead.Go();
    EXPECT_NE(dead.ReadUntil("waiting").find("waiting for the run (pid " + std::to_string(last.pid)), std::string::npos);
    live.Go();
    EXPECT_NE(live.ReadUntil("waiting").find("waiting for the run (pid " + std::to_string(dead.pid)), std::string::npos);
    ASSERT_EQ(kill(live.pid, SIGSTOP), 0);
    kill(dead.pid, SIGKILL);
    EXPECT_EQ(dead.Wait(), 128 + SIGKILL);
    last.Go();
    std::string said = last.ReadUntil("waiting");
    usleep(300000);
    SaidSoFar(last, said);
    EXPECT_EQ(said.find("gives way"), std::string::npos) << said;
    kill(live.pid, SIGCONT);
    EXPECT_NE(live.ReadUntil("wrote").find("wrote y.csv"), std::string::npos);
    live.Go();
    EXPECT_EQ(live.Wait(), 0);
    EXPECT_NE(last.ReadUntil("wrote").find("wrote x.csv"), std::string::npos);
    last.Go();
    EXPECT_EQ(last.Wait(), 0);
    EXPECT_EQ(tvtest::ReadAll(dir.file("x.csv")), "r\n");
    EXPECT_EQ(tvtest::ReadAll(dir.file("y.csv")), "l\n");
    EXPECT_EQ(tvtest::ReadAll(dir.file("z.csv")), "r\n");
}

// The one signal of a run's life is its process. A run's journal held open
// and locked by another process (a child that outlived the run) keeps
// nothing live; a running pid does, until it ends; a run killed but not yet
// reaped (a zombie) has ended. An earlier build's journal is judged by the
// lock that build held, as that build judges it.
TEST(RunJournal, ARunLivesWhileItsProcessRuns)
{
    // A child that waits to be killed: a live pid.
    std::uint64_t sleeperStart = 0;
    const pid_t sleeper = StartSleeper(sleeperStart);
    ASSERT_GE(sleeper, 0);
    const struct Row {
        const char* what;
        bool bLive;  // not undone by the next run
    } rows[] = {
        {"lock held, pid gone", false},
        {"pid alive", true},
        {"a zombie", false},
        {"an earlier build's journal, lock held, pid gone", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string what = row.what;
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("old.csv"), "before\n");
        const pid_t pid = KilledRun(dir, "killed run\n");
        ASSERT_GT(pid, 0);
        if (what != "a zombie") {
            ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
        } else {
            // Killed, not reaped.
            while (tvtest::ReadAll("/proc/" + std::to_string(pid) + "/stat").find(") Z") == std::string::npos) {
            }
        }
        const std::string journal = JournalFile(dir);
        ASSERT_FALSE(journal.empty());
        std::string text = tvtest::ReadAll(journal);
        if (what == "pid alive") {
            const auto from = text.find("\nowner ") + 7, to = text.find(' ', from);
            text.replace(from, text.find(' ', to + 1) - from, std::to_string(sleeper) + " " + std::to_string(sleeperStart));
        } else if (what.rfind("an earlier build", 0) == 0) {
            // Its first line and an owner with five fields.
            text.replace(0, text.find('\n'), "tarvelix-run 1");
            const auto from = text.find("\nowner ") + 1, to = text.find('\n', from);
            text.replace(from, to - from, text.substr(from, text.rfind(' ', text.rfind(' ', to - 1) - 1) - from));
        }
        std::ofstream(journal, std::ios::binary | std::ios::trunc) << text;
        int holder = -1;
        if (what.find("lock held") != std::string::npos) {
            holder = open(journal.c_str(), O_RDONLY);
            ASSERT_EQ(flock(holder, LOCK_EX), 0);
        }
        EXPECT_EQ(NextRun(dir).empty(), row.bLive);
        EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), row.bLive ? "killed run\n" : "before\n");
        if (what == "a zombie") waitpid(pid, nullptr, 0);
        if (!row.bLive) {
            if (holder >= 0) close(holder);
            continue;
        }
        if (holder >= 0) {
            close(holder);
        } else {
            kill(sleeper, SIGKILL);
            waitpid(sleeper, nullptr, 0);
        }
        EXPECT_NE(NextRun(dir), "") << "the run has ended";
        EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "before\n");
    }
}

// After its rollback the journal itself refuses every publication, removal
// and new temporary file, until a run starts again.
TEST(RunJournal, NothingIsPublishedAfterARollback)
{
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("old.csv"), "before\n");
    tvtest::WriteAll(dir.file("moved"), "moved\n");
    StartRunJournal();
    Put(dir.file("a.csv"), "a\n");
    AtomicFileWriter late(dir.file("late.csv"));
    ASSERT_TRUE(late.Write("late\n"));
    EXPECT_EQ(EndRunJournal(1), 1);
    EXPECT_FALSE(late.Commit());
    EXPECT_EQ(PublishFile(dir.file("moved"), dir.file("old.csv")), ECANCELED);
    bool bRemoved = true;
    EXPECT_EQ(RemoveFileInRun(dir.file("old.csv"), bRemoved), ECANCELED);
    EXPECT_FALSE(bRemoved);
    std::string why;
    EXPECT_EQ(WriteFileAtomically(dir.file("b.csv"), "b\n", why), AtomicWrite::CannotCreate);
    EXPECT_EQ(why, std::strerror(ECANCELED));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"moved", "old.csv"}));
    EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), "before\n");
    StartRunJournal();
    Put(dir.file("b.csv"), "b\n");
    EXPECT_EQ(EndRunJournal(0), 0);
    EXPECT_EQ(tvtest::ReadAll(dir.file("b.csv")), "b\n");
}

// A signal and the commit: once the committed record is written the run
// ends as a success with its outputs, saying so; a signal that came first
// stops the commit, and the run is rolled back and ends by the signal.
TEST(RunJournal, ASignalEndsTheRunAsTheCommittedRecordSays)
{
    const struct Row {
        const char* what;
        bool bCommitFirst;
        int status;
        const char* after;
        const char* said;
    } rows[] = {
        {"after the committed record", true, 0, "new\n", "note: the run had committed its outputs when signal 15 came\n"},
        {"before it", false, 128 + SIGTERM, "before\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tvtest::TempDir dir, io;
        tvtest::WriteAll(dir.file("old.csv"), "before\n");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            freopen(io.file("err").c_str(), "w", stderr);
            StartRunJournal();
            Put(dir.file("old.csv"), "new\n");
            if (row.bCommitFirst) {
                EndRunJournal(0);
                _exit(EndOnSignal(SIGTERM));
            }
            // The signal path, as the watching thread runs it, while the
            // commit is asked for.
            NoteRunInterrupted();
            std::thread([] {
                usleep(100000);
                std::fflush(stderr);
                _exit(EndOnSignal(SIGTERM));
            }).detach();
            EndRunJournal(0);
            _exit(99);
        }
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, row.status);
        EXPECT_EQ(tvtest::ReadAll(dir.file("old.csv")), row.after);
        EXPECT_TRUE(HiddenEntries(dir).empty());
        EXPECT_EQ(tvtest::ReadAll(io.file("err")), row.said);
    }
}

// What the journal syncs: the journal before the first file of a directory
// is replaced, the outputs in one pass at the commit, and the committed
// record before kept copies are dropped; nothing with TARVELIX_TEST_FSYNC=0.
TEST(RunJournal, SyncsProtectTheEarlierFilesInFewPasses)
{
    const struct Row {
        const char* what;
        int replaced;  // earlier files the run replaces
        int created;
        const char* fsyncVar;  // TARVELIX_TEST_FSYNC, or null
        std::uint64_t syncs;
    } rows[] = {
        {"new files only", 0, 8, nullptr, 1},
        {"replaced files", 8, 0, nullptr, 4},
        {"both", 8, 8, "1", 4},
        {"syncs off", 8, 8, "0", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tvtest::TempDir dir;
        for (int i = 0; i < row.replaced; ++i) tvtest::WriteAll(dir.file("old" + std::to_string(i)), "before\n");
        if (row.fsyncVar) setenv("TARVELIX_TEST_FSYNC", row.fsyncVar, 1);
        else unsetenv("TARVELIX_TEST_FSYNC");
        StartRunJournal();
        const std::uint64_t before = RunJournalSyncs();
        for (int i = 0; i < row.replaced; ++i) Put(dir.file("old" + std::to_string(i)), "new\n");
        for (int i = 0; i < row.created; ++i) Put(dir.file("new" + std::to_string(i)), "new\n");
        EXPECT_EQ(EndRunJournal(0), 0);
        EXPECT_EQ(RunJournalSyncs() - before, row.syncs);
        EXPECT_TRUE(HiddenEntries(dir).empty());
    }
    unsetenv("TARVELIX_TEST_FSYNC");
}

// The scratch directories a later run removes: those of its user whose run
// has ended by the one rule (their marker, locked by a live run), or by the
// name of one without a marker that is older than a minute, and nothing
// else.
TEST(ScratchDirs, ThoseOfEndedRunsAreRemoved)
{
    tvtest::TempDir base;
    // A pid that has ended: a child, reaped.
    std::uint64_t childStart = 0;
    const pid_t child = EndedSleeper(childStart);
    ASSERT_GE(child, 0);
    const RunIdentity me = ThisRunIdentity();
    auto tag = [](long long pid, std::uint64_t start) {
        return "tarvelix-" + std::to_string(pid) + "-" + std::to_string(start) + "-abcdef";
    };
    auto marker = [&](long long pid, std::uint64_t start, const std::string& host,
                      const std::string& boot = ThisRunIdentity().boot) {
        return "tarvelix-scratch 1\nowner " + std::to_string(pid) + " " + std::to_string(start) + " " +
               std::to_string(geteuid()) + " " + boot + " " + host + "\n";
    };
    enum class Kind { NoMarker, OldNoMarker, Marker, LockedMarker, File, OtherUsers };
    const struct Row {
        std::string name;
        Kind kind;
        std::string marker;
        bool bRemoved;
        bool bLive;
        bool bInside = false;  // the marker inside the directory, else beside it (an earlier build's)
    } rows[] = {
        {tag(child, childStart + 10), Kind::Marker, marker(child, childStart + 10, me.host), true, false, true},
        {tag(child, childStart + 11), Kind::LockedMarker, marker(child, childStart + 11, me.host), false, true, true},
        {tag(me.owner.pid, me.owner.startTime + 2), Kind::Marker, marker(me.owner.pid, me.owner.startTime, me.host),
         false, true, true},
        {tag(child, childStart + 12), Kind::Marker,
         marker(child, childStart + 12, "elsewhere", "00000000-0000-0000-0000-000000000000"), false, false, true},
        {tag(child, childStart + 13), Kind::OtherUsers, marker(child, childStart + 13, me.host), false, false, true},
        {tag(child, childStart), Kind::Marker, marker(child, childStart, me.host), true, false},
        {tag(me.owner.pid, me.owner.startTime + 1), Kind::Marker, marker(me.owner.pid, me.owner.startTime + 1, me.host),
         true, false},
        // A run in another pid namespace: its pid means nothing here, its lock is held.
        {tag(child, childStart + 2), Kind::LockedMarker, marker(child, childStart + 2, me.host), false, true},
        // Another host name in this boot: the same kernel, its lock decides.
        {tag(child, childStart + 3), Kind::Marker, marker(child, childStart + 3, "elsewhere"), true, false},
        {tag(child, childStart + 8), Kind::Marker,
         marker(child, childStart + 8, "elsewhere", "00000000-0000-0000-0000-000000000000"), false, false},
        {tag(child, childStart + 9), Kind::LockedMarker, marker(child, childStart + 9, "elsewhere"), false, true},
        {tag(me.owner.pid, me.owner.startTime), Kind::Marker, marker(me.owner.pid, me.owner.startTime, me.host), false,
         true},
        {tag(child, childStart + 4), Kind::OldNoMarker, "", true, false},
        {tag(child, childStart + 5), Kind::NoMarker, "", false, true},
        {tag(child, childStart + 6), Kind::OtherUsers, marker(child, childStart + 6, me.host), false, false},
        {tag(child, childStart) + "x", Kind::OldNoMarker, "", false, false},  // not a scratch directory's name
        {"tarvelix-abc", Kind::OldNoMarker, "", false, false},
        {tag(1, 1).replace(0, 8, "zendok"), Kind::OldNoMarker, "", false, false},
        {tag(child, childStart + 1), Kind::File, "", false, false},  // a file, not a directory
    };
    // Markers whose directory is gone: one of an ended run, and a file that
    // only looks like one.
    tvtest::WriteAll(base.file(tag(child, childStart + 7) + ".owner"), marker(child, childStart + 7, me.host));
    tvtest::WriteAll(base.file(tag(me.owner.pid, me.owner.startTime) + "-b.owner"), "");
    std::vector<int> locks;
    for (const Row& row : rows) {
        const std::string path = base.file(row.name);
        if (row.kind == Kind::File) {
            tvtest::WriteAll(path, "x");
            continue;
        }
        fs::create_directory(path);
        tvtest::WriteAll(path + "/inside", "x");
        const std::string markerPath = path + (row.bInside ? "/.owner" : ".owner");
        if (!row.marker.empty()) tvtest::WriteAll(markerPath, row.marker);
        if (row.kind == Kind::LockedMarker) {
            locks.push_back(open(markerPath.c_str(), O_RDONLY));
            ASSERT_EQ(flock(locks.back(), LOCK_EX), 0);
        }
        if (row.kind == Kind::OtherUsers) {
            if (geteuid() != 0) continue;
            ASSERT_EQ(chown(path.c_str(), tvtest::kNobodyUid, tvtest::kNobodyGid), 0);
            ASSERT_EQ(chown(markerPath.c_str(), tvtest::kNobodyUid, tvtest::kNobodyGid), 0);
        }
        if (row.kind == Kind::OldNoMarker) {
            const timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        }
    }
    int expected = 0;
    for (const Row& row : rows) expected += row.bRemoved ? 1 : 0;
    for (const Row& row : rows) EXPECT_EQ(IsLiveScratchDir(base.file(row.name)), row.bLive) << row.name;
    EXPECT_EQ(RemoveScratchOfEndedRuns(base.str()), expected);
    for (const Row& row : rows) EXPECT_EQ(fs::exists(base.path() / row.name), !row.bRemoved) << row.name;
    for (const Row& row : rows) {
        if (!row.marker.empty()) {
            EXPECT_EQ(fs::exists(base.file(row.name + (row.bInside ? "/.owner" : ".owner"))), !row.bRemoved)
                << row.name;
        }
    }
    EXPECT_FALSE(IsLiveScratchDir(base.file(tag(me.owner.pid, me.owner.startTime) + "/inside")));
    EXPECT_FALSE(fs::exists(base.file(tag(child, childStart + 7) + ".owner")));
    EXPECT_TRUE(fs::exists(base.file(tag(me.owner.pid, me.owner.startTime) + "-b.owner")));
    for (int fd : locks) close(fd);
    // A live ScratchDir of this process holds its marker's lock.
    ScratchDir live;
    const std::string root = fs::path(live.Path()).parent_path().string();
    EXPECT_TRUE(fs::is_empty(live.Path()));
    EXPECT_FALSE(fs::exists(root + ".owner"));
    const int fd = open((root + "/.owner").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
}

}  // namespace
