// A run that fails leaves the directory as it was: when one output of a
// command cannot be replaced (a read-only file, or a directory of that name)
// or written (a full disk), every output the command put into place before
// it is put back, and the same
// command succeeds once the obstacle is gone. Every failure names its file
// and the system's reason.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/made_once.h"
#include "support/run_binary.h"
#include "support/snapshot.h"
#include "support/unprivileged.h"
#include "stand_in_drawing.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

const std::string kData = TV_TEST_DATA;

// The zendok the runs of these tests name: the copy that the ordinary user
// can start too.
std::string ZendokPath() { return tvtest::WorkerProgram(TV_ZENDOK_BIN); }

// The serial numbers of the CA atoms of a structure, one a line: a --SELE list.
std::string CaSerials(const std::string& pdb)
{
    std::ifstream in(pdb);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("ATOM", 0) != 0 || line.size() < 16) continue;
        std::string name = line.substr(12, 4);
        name.erase(0, name.find_first_not_of(' '));
        if (name.rfind("CA", 0) != 0 || (name.size() > 2 && name[2] != ' ')) continue;
        std::string serial = line.substr(6, 5);
        serial.erase(0, serial.find_first_not_of(' '));
        out += serial + '\n';
    }
    return out;
}

// The inputs of every command, in one directory: the trajectory (some
// megabytes, copied and then read by each snapshot) only for a command that
// names it.
void PutInputs(const std::string& dir, const Words& argv)
{
    const fs::path to(dir);
    std::string net = tvtest::ReadAll(kData + "/netcmd/net.vgr");
    const auto at = net.find("NAME pdz3");
    std::string other = net;
    tvtest::WriteAll(to / "net.vgr", net.replace(at, 9, "NAME net"));
    tvtest::WriteAll(to / "other.vgr", other.replace(at, 9, "NAME other"));
    for (const char* f : {"trjplots/wt.vgr", "trjplots/mut.vgr", "1a8o.pdb"})
        fs::copy_file(kData + "/" + f, to / fs::path(f).filename());
    tvtest::WriteAll(to / "ca.txt", CaSerials(to / "1a8o.pdb"));
    if (std::find(argv.begin(), argv.end(), "adk_dims.dcd") != argv.end()) {
        for (const char* f : {"trajectory/adk_open.pdb", "trajectory/adk_dims.dcd"})
            fs::copy_file(kData + "/" + f, to / fs::path(f).filename());
        tvtest::WriteAll(to / "adkca.txt", CaSerials(to / "adk_open.pdb"));
    }
    const std::string atom = "ATOM      1  CA  MET A   1       1.000   2.000   3.000  1.00  0.00      PROA\n";
    tvtest::WriteAll(to / "p.pdb", atom);
    tvtest::WriteAll(to / "q.pdb", atom);
    tvtest::WriteAll(to / "defs", "p.pdb A:PROA:M1 A:PROA:M1 Met 1\nq.pdb A:PROA:M1 A:PROA:M1 Met 1\n");
}

struct Command {
    const char* name;
    Words argv;          // program and words
    std::string middle;  // an output written in the middle of the run ("" when it has none)
    std::string last;    // the last output it writes that is not a picture
};

std::vector<Command> Commands()
{
    const std::string tv = TV_TARVELIX_BIN, zd = ZendokPath();
    return {
        {"-psg", {tv, "-psg", "net.vgr"}, "net_links.vmd", "net_hubs.pml"},
        {"-paths", {tv, "-paths", "net.vgr"}, "net_metapath.vmd", "net_paths.log"},
        {"-mpdet", {tv, "-mpdet", "net.vgr", "-linkcmb", "2"}, "net_metapath.pml", "net_mpdet.csv"},
        {"-pathsdiff", {tv, "-pathsdiff", "-vgr1", "net.vgr", "-vgr2", "other.vgr"}, "other_pathstable.csv",
         "pathsdiff_mpdiff_tab.csv"},
        {"-psgdiff", {tv, "-psgdiff", "-vgr1", "net.vgr", "-vgr2", "other.vgr"}, "vgrdiff_net1_vs_net2_hubsdiff.pml",
         "vgrdiff_net2_all_pertlinks_in_net1.pml"},
        {"-vgrdiff", {tv, "-vgrdiff", "-vgr1", "net.vgr", "-vgr2", "other.vgr"}, "vgrdiff_links_tab.csv",
         "vgrdiff_pertlinks_tab.csv"},
        {"-cons", {tv, "-cons", "-vgr", "net.vgr", "-vgr", "other.vgr", "-info", "yes", "-name", "c"}, "c.vgr",
         "c_cons.info"},
        {"-tsplots", {tv, "-tsplots", "wt.vgr", "-dist", "Links", "-surf", "Links,Hubs", "-name", "t"},
         "t_tsplot_Links_dist_info.csv", "t_tsplot_Links_vs_Hubs_surfmat_info.dat"},
        {"-tsdiffplots",
         {tv, "-tsdiffplots", "-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-dist", "Links", "-surf", "Links,Hubs", "-name",
          "t"},
         "t_tsdiffplot_Links_vs_Hubs_net1_surfmat.dat", "t_tsdiffplot_Links_vs_Hubs_diff_surfmat.dat"},
        {"-shell2d", {tv, "-shell2d", "net.vgr", "-root", "A:A:K1"}, "", "net_shell2d.csv"},
        {"-shell2ddiff", {tv, "-shell2ddiff", "-vgr1", "net.vgr", "-vgr2", "other.vgr", "-root", "A:A:K1", "-pert", "5"},
         "", "shell2ddiff.csv"},
        {"-genlabs", {tv, "-genlabs", "defs"}, "p.lab", "q.lab"},
        {"-checknf", {tv, "-checknf", "-pdb", "1a8o.pdb"}, "", "1a8o.pdb.lig_info"},
        {"-calc", {tv, "-zendok", zd, "-calc", "-pdb", "1a8o.pdb"}, "1a8o.pdb.lig_info", "1a8o.vgr"},
        {"zendok -ia enm",
         {zd, "-nopbc", "-ia", "enm", "--TITLE", "e", "--INTYPE", "kovacs", "--CORREL", "1-10", "--PRINT", "--ABSCORR",
          "yes", "--RESCALECORR", "no", "--SELE", "ca.txt", "-imol", "1a8o.pdb", "-itrj", "1a8o.pdb"},
         "e-eigval_fr1.txt", "selection_mol.pdb"},
        {"zendok -ia rmsd",
         {zd, "-nopbc", "-ia", "rmsd", "--SELE", "adkca.txt", "--TRJOUT", "fit.dcd", "-imol", "adk_open.pdb", "-itrj",
          "adk_dims.dcd", "-otxt", "rmsd.txt"},
         "fit.dcd", "rmsd.txt"},
    };
}

// Runs the command line in dir, as the ordinary user when asked: "status\n"
// and standard error.
std::string RunIn(const Words& argv, const tvtest::TempDir& dir, bool asWorker, bool& ran, std::string& why)
{
    auto run = [&] {
        Words line = argv;
        if (asWorker) line[0] = tvtest::WorkerProgram(line[0]);
        const tvtest::RunResult r = tvtest::Run(line, dir.str());
        return std::to_string(r.status) + "\n" + r.err;
    };
    ran = true;
    if (!asWorker) return run();
    const auto r = tvtest::RunUnprivileged(run);
    ran = r.bRan;
    why = r.sWhy;
    return r.sOut;
}

// The directory of the command's inputs after a run of it there, made once
// for every row of the command in a run of the suite; "" when the run failed.
std::string FirstRun(const Command& cmd)
{
    return tvtest::MadeOnce(std::string("all_or_nothing_") + cmd.name, [&cmd](const std::string& dir) {
        PutInputs(dir, cmd.argv);
        const tvtest::RunResult r = tvtest::Run(cmd.argv, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0;
    });
}

enum class Obstacle { ReadOnly, Directory, FullDisk };

// One obstacle in the way of one output of a command.
struct ObstacleCase {
    Command cmd;
    const char* tag;   // the case in the test's name
    const char* what;
    std::string file;
    Obstacle obstacle;
};

void PrintTo(const ObstacleCase& c, std::ostream* os) { *os << c.cmd.name << ", " << c.what; }

std::vector<ObstacleCase> ObstacleCases()
{
    std::vector<ObstacleCase> cases;
    for (const Command& cmd : Commands()) {
        if (!cmd.middle.empty())
            cases.push_back({cmd, "ReadOnlyMiddle", "read-only output in the middle", cmd.middle, Obstacle::ReadOnly});
        cases.push_back({cmd, "ReadOnlyLast", "read-only last output", cmd.last, Obstacle::ReadOnly});
        cases.push_back(
            {cmd, "DirectoryLast", "a directory in place of the last output", cmd.last, Obstacle::Directory});
        // A read-only file or a directory may be seen before the first
        // output is written; a full disk shows only when it is written, after
        // every other output.
        cases.push_back({cmd, "FullDiskLast", "the last output on a full disk", cmd.last, Obstacle::FullDisk});
    }
    return cases;
}

// The pictures are outputs like the others, drawn through the same
// temporary files; what they show is not looked at (gnuplot's charts and
// graphviz's shell drawings alike).
class AllOrNothing : public ::testing::TestWithParam<ObstacleCase> {
protected:
    const tvtest::StandInDrawing drawing_{"gnuplot", "dot", "neato"};
};

TEST_P(AllOrNothing, AnOutputThatCannotBeReplacedLeavesEveryOtherAsItWas)
{
    const ObstacleCase& c = GetParam();
    const Command& cmd = c.cmd;
    SCOPED_TRACE(std::string(cmd.name) + ", " + c.what + ": " + c.file);
    // Read-only files are seen only by an ordinary user (root may
    // write any file); a directory is in the way of anyone.
    const bool asWorker = c.obstacle == Obstacle::ReadOnly;
    tvtest::TempDir dir;
    // The directory after a first run, which leaves the outputs that the
    // failing run would replace: one run for every row of the command.
    const std::string first = FirstRun(cmd);
    ASSERT_FALSE(first.empty()) << "the first run failed";
    tvtest::CopyFiles(first, dir.str());
    if (asWorker) {
        ASSERT_TRUE(tvtest::GiveToWorker(dir.str()));
        for (const auto& e : fs::directory_iterator(dir.path())) ASSERT_TRUE(tvtest::GiveToWorker(e.path().string()));
    }
    bool ran = false;
    std::string why;
    ASSERT_TRUE(fs::is_regular_file(dir.file(c.file))) << "not an output of the command";
    const std::string target = dir.file(c.file);
    if (c.obstacle == Obstacle::ReadOnly) {
        ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    } else if (c.obstacle == Obstacle::FullDisk) {
        fs::remove(target);
        fs::create_symlink("/dev/full", target);
    } else {
        fs::remove(target);
        fs::create_directory(target);
        tvtest::WriteAll(target + "/inside", "kept\n");
    }
    const tvtest::Snapshot before = tvtest::TakeSnapshot(dir.path(), false);

    const std::string failed = RunIn(cmd.argv, dir, asWorker, ran, why);
    if (!ran) GTEST_SKIP() << "no ordinary user: " << why;
    EXPECT_EQ(failed.substr(0, 2), "1\n") << failed;
    EXPECT_NE(failed.find(c.file), std::string::npos) << "the message names the file: " << failed;
    EXPECT_EQ(tvtest::TakeSnapshot(dir.path(), false), before);

    // Once the obstacle is gone the same command succeeds.
    if (c.obstacle == Obstacle::ReadOnly)
        ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    else
        fs::remove_all(target);
    const std::string again = RunIn(cmd.argv, dir, asWorker, ran, why);
    EXPECT_EQ(again.substr(0, 2), "0\n") << again;
    EXPECT_TRUE(fs::is_regular_file(target));
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, AllOrNothing, ::testing::ValuesIn(ObstacleCases()),
                         [](const ::testing::TestParamInfo<ObstacleCase>& info) {
                             std::string name;
                             for (char ch : std::string(info.param.cmd.name))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name + "_" + info.param.tag;
                         });

// A structure named through a symlinked directory (link/.. is the parent of
// the link's target): the ligand list written beside it goes back in place
// when the run fails later.
TEST(AllOrNothingNames, AFailedRunPutsBackWhatItWroteThroughASymlinkedDirectory)
{
    tvtest::TempDir dir;
    fs::create_directories(dir.path() / "real" / "deep");
    fs::create_symlink("real/deep", dir.path() / "link");
    fs::copy_file(kData + "/1a8o.pdb", dir.path() / "real" / "1a8o.pdb");
    tvtest::WriteAll(dir.file("real/1a8o.pdb.lig_info"), "an earlier ligand list\n");
    fs::create_directory(dir.path() / "1a8o.vgr");  // the network cannot be written
    const tvtest::Snapshot before = tvtest::TakeSnapshot(dir.path() / "real", false);
    const tvtest::RunResult r =
        tvtest::Run({TV_TARVELIX_BIN, "-zendok", ZendokPath(), "-calc", "-pdb", "link/../1a8o.pdb"}, dir.str());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(tvtest::TakeSnapshot(dir.path() / "real", false), before) << r.err;
}

// A write that fails says which file and why, after the command's own words.
TEST(WriteFailures, NameTheFileAndTheSystemsReason)
{
    enum class Way { FullDisk, Directory, ReadOnly };
    const struct Row {
        const char* what;
        Words argv;
        std::string file;
        Way way;
        std::string err;
    } rows[] = {
        {"-calc, ligand list on a full disk", {TV_TARVELIX_BIN, "-zendok", ZendokPath(), "-calc", "-pdb", "1a8o.pdb"},
         "1a8o.pdb.lig_info", Way::FullDisk,
         "unable to write file: 1a8o.pdb.lig_info: No space left on device\n"},
        {"-calc, network name a directory", {TV_TARVELIX_BIN, "-zendok", ZendokPath(), "-calc", "-pdb", "1a8o.pdb"},
         "1a8o.vgr", Way::Directory, "error: unable to write file: 1a8o.vgr: Is a directory\n"},
        {"-bin2txt on a full disk", {TV_TARVELIX_BIN, "-bin2txt", "net_bin.vgr"}, "pdz3_txt.vgr", Way::FullDisk,
         "unable to write file: pdz3_txt.vgr: No space left on device\n"},
        {"-cons, read-only information file",
         {TV_TARVELIX_BIN, "-cons", "-vgr", "net.vgr", "-vgr", "other.vgr", "-info", "yes", "-name", "c"},
         "c_cons.info", Way::ReadOnly, "unable to open text file: c_cons.info: Permission denied\n"},
        {"-shell2d, read-only table", {TV_TARVELIX_BIN, "-shell2d", "net.vgr", "-root", "A:A:K1"}, "net_shell2d.csv",
         Way::ReadOnly, "unable to create a shell2D representation: net_shell2d.csv: Permission denied\n"},
        {"-shell2ddiff, read-only table",
         {TV_TARVELIX_BIN, "-shell2ddiff", "-vgr1", "net.vgr", "-vgr2", "other.vgr", "-root", "A:A:K1", "-pert", "5"},
         "shell2ddiff.csv", Way::ReadOnly,
         "unable to create a shell2D diff representation: shell2ddiff.csv: Permission denied\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tvtest::TempDir dir;
        PutInputs(dir.str(), row.argv);
        fs::copy_file(kData + "/netcmd/net_bin.vgr", dir.file("net_bin.vgr"));
        const std::string target = dir.file(row.file);
        const bool asWorker = row.way == Way::ReadOnly;
        if (row.way == Way::FullDisk) fs::create_symlink("/dev/full", target);
        if (row.way == Way::Directory) fs::create_directory(target);
        if (asWorker) {
            tvtest::WriteAll(target, "old\n");
            ASSERT_EQ(chmod(target.c_str(), 0444), 0);
            ASSERT_TRUE(tvtest::GiveToWorker(dir.str()));
            for (const auto& e : fs::directory_iterator(dir.path())) ASSERT_TRUE(tvtest::GiveToWorker(e.path().string()));
        }
        bool ran = false;
        std::string why;
        const std::string result = RunIn(row.argv, dir, asWorker, ran, why);
        if (!ran) GTEST_SKIP() << "no ordinary user: " << why;
        EXPECT_EQ(result, "1\n" + row.err);
    }
}

}  // namespace
