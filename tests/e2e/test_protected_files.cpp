// A file the user made read-only is never replaced: run as an ordinary user
// in a directory of its own, each command refuses a protected output before
// it writes anything, and writes it once the file may be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/stand_in_drawing.h"
#include "support/access_list.h"
#include "support/attributes.h"
#include "support/run_binary.h"
#include "support/snapshot.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

const std::string kData = TV_TEST_DATA;

struct Row {
    const char* name;
    std::vector<std::string> words;
    std::string protectedFile;
    // The refusal when it is not the writer's own line.
    std::string message = {};
};

// Runs tarvelix as the ordinary user; "status\nstandard error".
std::string RunAsWorker(const std::vector<std::string>& words, const tvtest::TempDir& dir, bool& ran,
                        std::string& why)
{
    const auto r = tvtest::RunUnprivileged([&] {
        const tvtest::RunResult run = tvtest::Tarvelix(words, dir.str());
        return std::to_string(run.status) + "\n" + run.err;
    });
    ran = r.bRan;
    why = r.sWhy;
    return r.sOut;
}

// The picture of -psg is put in place as any output; what it shows is not
// looked at (the stand-in gnuplot).
TEST(ProtectedFiles, ReadOnlyOutputIsRefusedBeforeAnyWrite)
{
    tvtest::StandInGnuplot gnuplot;
    const std::string zendok = tvtest::WorkerProgram(TV_ZENDOK_BIN);
    const std::vector<Row> rows = {
        {"-psg, read-only table", {"-psg", "net.vgr"}, "net_info.csv"},
        {"-chname, read-only network", {"-chname", "net.vgr", "other"}, "net.vgr"},
        {"-vgrmod, read-only network", {"-vgrmod", "net.vgr", "name", "other"}, "net.vgr"},
        {"-calc, read-only network", {"-zendok", zendok, "-calc", "-pdb", "1a8o.pdb"}, "1a8o.vgr"},
        {"-calc, read-only ligand list",
         {"-zendok", zendok, "-calc", "-pdb", "1a8o.pdb"},
         "1a8o.pdb.lig_info",
         "error: cannot write 1a8o.pdb.lig_info beside the structure: Permission denied; copy the structure into a "
         "writable directory\n"},
        {"-checknf, read-only ligand list", {"-checknf", "-pdb", "1a8o.pdb"}, "1a8o.pdb.lig_info"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tvtest::TempDir dir;
        ASSERT_TRUE(tvtest::GiveToWorker(dir.str()));
        std::string net = tvtest::ReadAll(kData + "/netcmd/net.vgr");
        net.replace(net.find("NAME pdz3"), 9, "NAME net");
        tvtest::WriteAll(dir.file("net.vgr"), net);
        fs::copy_file(kData + "/1a8o.pdb", dir.file("1a8o.pdb"));
        if (!fs::exists(dir.file(row.protectedFile))) tvtest::WriteAll(dir.file(row.protectedFile), "keep\n");
        for (const auto& e : fs::directory_iterator(dir.path())) ASSERT_TRUE(tvtest::GiveToWorker(e.path().string()));
        const std::string target = dir.file(row.protectedFile);
        ASSERT_EQ(chmod(target.c_str(), 0444), 0);
        const tvtest::Snapshot before = tvtest::TakeSnapshot(dir.path(), true);

        bool ran = false;
        std::string why;
        const std::string refused = RunAsWorker(row.words, dir, ran, why);
        if (!ran) GTEST_SKIP() << "no ordinary user: " << why;
        const std::string message =
            row.message.empty() ? "error: cannot write " + row.protectedFile + ": Permission denied\n" : row.message;
        EXPECT_EQ(refused, "1\n" + message);
        EXPECT_EQ(tvtest::TakeSnapshot(dir.path(), true), before);

        // Once the user may write it, the same command replaces it.
        ASSERT_EQ(chmod(target.c_str(), 0644), 0);
        const std::string allowed = RunAsWorker(row.words, dir, ran, why);
        EXPECT_EQ(allowed.substr(0, 2), "0\n") << allowed;
        EXPECT_NE(tvtest::ReadAll(target), before.at(row.protectedFile).bytes);
    }
}

// An output that may not be renamed over (append-only, immutable) is
// refused with the others' line before anything is computed or written,
// root's runs included.
TEST(ProtectedFiles, AnOutputThatCannotBeRenamedOverIsRefusedBeforeAnyWrite)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root sets the attributes";
    tvtest::StandInGnuplot gnuplot;
    const std::vector<Row> rows = {
        {"-psg, append-only table", {"-psg", "net.vgr"}, "net_info.csv"},
        {"-calc, immutable network", {"-zendok", TV_ZENDOK_BIN, "-calc", "-pdb", "1a8o.pdb"}, "1a8o.vgr"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tvtest::AttributeDir dir;
        if (!dir.Unsupported().empty()) GTEST_SKIP() << dir.Unsupported();
        std::string net = tvtest::ReadAll(kData + "/netcmd/net.vgr");
        net.replace(net.find("NAME pdz3"), 9, "NAME net");
        tvtest::WriteAll(dir.file("net.vgr"), net);
        fs::copy_file(kData + "/1a8o.pdb", dir.file("1a8o.pdb"));
        tvtest::WriteAll(dir.file(row.protectedFile), "keep\n");
        const int flags = row.protectedFile == "net_info.csv" ? FS_APPEND_FL : FS_IMMUTABLE_FL;
        ASSERT_EQ(tvtest::SetKeptAttributes(dir.file(row.protectedFile), flags), "");
        const tvtest::Snapshot before = tvtest::TakeSnapshot(dir.path(), true);
        const tvtest::RunResult run = tvtest::Tarvelix(row.words, dir.str());
        EXPECT_EQ(std::to_string(run.status) + "\n" + run.err,
                  "1\nerror: cannot write " + row.protectedFile + ": Operation not permitted\n");
        EXPECT_EQ(tvtest::TakeSnapshot(dir.path(), true), before);
    }
}

// An access list decides like the mode, also on a kernel without the
// descriptor form of the check and with the real and effective ids apart
// (the user nobody run as under another real user), where the check cannot
// be handed to the kernel as it stands: a network whose list refuses the
// user what its group bits grant is refused, and one whose list grants what
// the others' bits refuse is replaced.
TEST(ProtectedFiles, AnAccessListDecidesWithTheCallMissingAndIdsApart)
{
    const std::string zendok = tvtest::WorkerProgram(TV_ZENDOK_BIN);
    // The launcher where the user can start it.
    tvtest::TempDir tools;
    ASSERT_EQ(chmod(tools.str().c_str(), 0755), 0);
    const std::string launcher = tools.file("old_kernel");
    fs::copy_file(TV_OLD_KERNEL, launcher);
    ASSERT_EQ(chmod(launcher.c_str(), 0755), 0);

    tvtest::TempDir dir;
    ASSERT_TRUE(tvtest::GiveToWorker(dir.str()));
    fs::copy_file(kData + "/1a8o.pdb", dir.file("1a8o.pdb"));
    ASSERT_TRUE(tvtest::GiveToWorker(dir.file("1a8o.pdb")));
    const std::string target = dir.file("1a8o.vgr");
    tvtest::WriteAll(target, "keep\n");
    // Root's file, of the user's group: the list gives the user read alone.
    ASSERT_EQ(chown(target.c_str(), 0, tvtest::kNobodyGid), 0);
    if (!tvtest::SetUserAccessList(target, 0664, tvtest::kNobodyUid, 4))
        GTEST_SKIP() << "this file system keeps no access lists";
    const tvtest::Snapshot before = tvtest::TakeSnapshot(dir.path(), true);

    auto run = [&](const std::string& profile) {
        const auto r = tvtest::RunUnprivileged(
            [&] {
                tvtest::WithLauncher with({launcher, profile});
                const tvtest::RunResult calc =
                    tvtest::Tarvelix({"-zendok", zendok, "-calc", "-pdb", "1a8o.pdb"}, dir.str());
                return std::to_string(calc.status) + "\n" + calc.err;
            },
            1000);
        if (!r.bRan) ADD_FAILURE() << "no ordinary user: " << r.sWhy;
        return r.sOut;
    };
    for (const char* profile : {"none", "enosys", "eperm"}) {
        SCOPED_TRACE(profile);
        EXPECT_EQ(run(profile), "1\nerror: cannot write 1a8o.vgr: Permission denied\n");
        EXPECT_EQ(tvtest::TakeSnapshot(dir.path(), true), before);
    }

    // Root's own group now, whose bits refuse the user as the others' do:
    // the list grants writing.
    ASSERT_EQ(chown(target.c_str(), 0, 0), 0);
    ASSERT_TRUE(tvtest::SetUserAccessList(target, 0664, tvtest::kNobodyUid, 6));
    const std::string allowed = run("enosys");
    EXPECT_EQ(allowed.substr(0, 2), "0\n") << allowed;
    EXPECT_NE(tvtest::ReadAll(target), "keep\n");
}

}  // namespace
