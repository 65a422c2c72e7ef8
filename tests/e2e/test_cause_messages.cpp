// The message table: command lines that fail, each with the one message that
// names what failed and why (the option value's true fault, the program that
// failed and how it ended, the system's reason for a file that cannot be
// read or written), exit status 1 and the directory left as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "shipped_network.h"
#include "stand_in_drawing.h"
#include "support/files.h"
#include "support/outputs.h"
#include "support/run_binary.h"

namespace {

namespace fs = std::filesystem;
using tvtest::FilesIn;
using tvtest::RunResult;
using tvtest::Tarvelix;
using tvtest::TempDir;
using Words = std::vector<std::string>;

// How a row prepares an output name before its run (and clears it after):
// a link to /dev/full, where every write fails for want of space, or a
// directory in the way.
enum class Planted { Full, Dir };

// A network whose NAME is longer than any file name may be.
constexpr std::size_t kLongName = 1000;

class CauseMessages : public ::testing::Test {
protected:
    // A network and its structure, the network with a long NAME, two
    // trajectory networks, a structure with its labels definition and
    // alignment, a dangling link, directories of input names, and three
    // stand-ins for zendok: one that ends with status 3 and says nothing, one
    // that a signal ends after its error line, one that crashes silently.
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        tvtest::CalcNetwork(*dir_, "1a8o");
        ASSERT_EQ(Tarvelix({"-bin2txt", "1a8o.vgr"}, dir_->str()).status, 0);
        std::string text = tvtest::ReadAll(dir_->file("1a8o_txt.vgr"));
        const std::size_t name = text.find("\nNAME 1a8o_txt\n");
        ASSERT_NE(name, std::string::npos);
        text.replace(name, 15, "\nNAME " + std::string(kLongName, 'x') + "\n");
        tvtest::WriteAll(dir_->file("longname.vgr"), text);
        fs::remove(dir_->file("1a8o_txt.vgr"));
        for (const char* trj : {"wt.vgr", "mut.vgr"})
            fs::copy_file(std::string(TV_TEST_DATA) + "/trjplots/" + trj, dir_->file(trj));
        tvtest::WriteAll(dir_->file("p.pdb"),
                         "ATOM      1  CA  MET A   1       1.000   2.000   3.000  1.00  0.00      PROA\n");
        tvtest::WriteAll(dir_->file("defs"), "p.pdb A:PROA:M1 A:PROA:M1 Met 1\n");
        tvtest::WriteAll(dir_->file("aln"), ">s\nM\n");
        // A structure of two models (its scratch copy holds the first), and
        // the shipped trajectory's structure with the first two frames of
        // its trajectory under a header that gives 3000 atoms for 3341.
        const std::string pdb = tvtest::ReadAll(std::string(TV_TEST_DATA) + "/1a8o.pdb");
        tvtest::WriteAll(dir_->file("models.pdb"), "MODEL        1\n" + pdb + "ENDMDL\nMODEL        2\n" + pdb + "ENDMDL\n");
        fs::copy_file(std::string(TV_TEST_DATA) + "/trajectory/adk_open.pdb", dir_->file("adk.pdb"));
        std::string dcd = tvtest::ReadAll(std::string(TV_TEST_DATA) + "/trajectory/adk_dims.dcd");
        std::int32_t titleBytes = 0;
        std::memcpy(&titleBytes, dcd.data() + 92, 4);
        const std::size_t atomCount = 92 + 4 + static_cast<std::size_t>(titleBytes) + 4 + 4;
        const std::int32_t wrong = 3000;
        std::memcpy(dcd.data() + atomCount, &wrong, 4);
        dcd.resize(atomCount + 8 + 2 * 3 * (8 + 4 * 3341));
        tvtest::WriteAll(dir_->file("damaged.dcd"), dcd);
        fs::create_directory(dir_->file("adir.dcd"));
        fs::create_symlink("nowhere.vgr", dir_->file("dangling.vgr"));
        fs::create_directory(dir_->file("adir.vgr"));
        fs::create_directory(dir_->file("adir.pdb"));
        fs::create_directory(dir_->file("adir"));
        for (const auto& [name, body] : {std::pair<std::string, std::string>{"zendok3", "exit 3"},
                                         {"zendokterm", "echo 'zendok: error: out of frames' >&2\nkill -TERM $$"},
                                         {"zendoksegv", "kill -SEGV $$"}}) {
            tvtest::WriteAll(dir_->file(name), "#!/bin/sh\n" + body + "\n");
            ::chmod(dir_->file(name).c_str(), 0755);
        }
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static const TempDir& Dir() { return *dir_; }

private:
    static TempDir* dir_;
};

TempDir* CauseMessages::dir_ = nullptr;

// Runs the program with its files limited to `bytes` (ulimit -f) and SIGXFSZ
// ignored, as both are inherited: a write past the limit fails with EFBIG.
RunResult RunWithFileLimit(const Words& argv, const std::string& cwd, rlim_t bytes)
{
    TempDir io;
    rlimit old{};
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const rlimit small{bytes, old.rlim_max};
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const pid_t pid = tvtest::Start(argv, cwd, io.file("out"), io.file("err"));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    RunResult r;
    if (pid < 0) return r;
    r.status = tvtest::WaitFor(pid);
    r.out = tvtest::ReadAll(io.file("out"));
    r.err = tvtest::ReadAll(io.file("err"));
    return r;
}

TEST_F(CauseMessages, EachFailureNamesItsCause)
{
    const tvtest::StandInGnuplot gnuplot;  // the runs fail; what they drew before is not looked at
    const std::string tnum = "error: invalid value passed to global option ``-tnum''; valid values are: integer "
                             "numbers from 1 to 1024; ``";
    const std::string exponent = " passed: write the number in plain digits, without an exponent";
    const std::string m2 = "-lcsprof needs a float number >= 0 as second parameter; ";
    const std::string m3 = "as third parameter, -lcsprof needs a float number > than the second parameter; ";
    const std::string m4 = "-lcsprof needs a float number > 0 as fourth parameter; ";
    const std::string huge = "1" + std::string(300, '0');
    const std::string tiny = "0." + std::string(50, '0') + "1";
    const std::string tooLarge = " passed, which is too large to use: the largest is 3.40282e+38";
    const std::string missing = ": No such file or directory";
    const std::string vgr = "unable to open vgr file: ";
    const std::string zendok3 = Dir().file("zendok3"), zendokTerm = Dir().file("zendokterm"),
                      zendokSegv = Dir().file("zendoksegv"), zendok = tvtest::ProgramToRun(TV_ZENDOK_BIN);
    const std::string full = ": No space left on device";
    const std::string here = fs::canonical(Dir().path()).string();
    struct Case {
        Words words;
        std::string err;
        std::vector<std::pair<std::string, Planted>> planted = {};
        rlim_t fileLimit = 0;  // bytes a file may hold (0: no limit)
        bool bZendok = false;  // the words are zendok's, not tarvelix's
    };
    const std::vector<Case> cases = {
        // Thread counts: whole numbers in digits, zendok's --THREADS rule.
        {{"-tnum", "1.5", "-version"}, tnum + "1.5'' passed"},
        {{"-tnum", "+4", "-version"}, tnum + "+4'' passed"},
        {{"-tnum", "4.0", "-mpdet", "1a8o.vgr"}, tnum + "4.0'' passed"},
        // A stride that is a whole number but too large.
        {{"-paths", "1a8o.vgr", "-pairstep", "99999999999"},
         "error: -pairstep needs an integer number >= 0: ``99999999999`` passed, which is too large: the largest "
         "stride is 2147483647"},
        {{"-pathsdiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-pairstep1", "2147483648"},
         "error: -pairstep1 needs an integer number >= 0: ``2147483648`` passed, which is too large: the largest "
         "stride is 2147483647"},
        // -lcsprof: the exponent form, and values single precision cannot hold.
        {{"-lcsprof", "1a8o.vgr", "0", "1", "1e300"}, m4 + "1e300" + exponent},
        {{"-lcsprof", "1a8o.vgr", "0", "1e9", "1e-9"}, m3 + "1e9" + exponent},
        {{"-lcsprof", "1a8o.vgr", "1e308", "1e308", "1e300"}, m2 + "1e308" + exponent},
        {{"-lcsprof", "1a8o.vgr", "0", "1", huge}, m4 + huge + tooLarge},
        {{"-lcsprof", "1a8o.vgr", "0", huge, "1"}, m3 + huge + tooLarge},
        {{"-lcsprof", "1a8o.vgr", huge, huge, "1"}, m2 + huge + tooLarge},
        {{"-lcsprof", "1a8o.vgr", "0", "1", tiny},
         m4 + tiny + " passed, which is too small to use: the smallest is 1.4013e-45"},
        {{"-lcsprof", "1a8o.vgr", "0", "1", "1e"}, m4 + "1e passed"},
        // zendok's failures name zendok and how it ended.
        {{"-zendok", zendok3, "-calc", "-pdb", "1a8o.pdb", "-name", "z"},
         "Error while processing input molecule 1a8o.pdb: zendok failed with exit status 3"},
        {{"-zendok", zendokTerm, "-calc", "-pdb", "1a8o.pdb", "-name", "z"},
         "Error while processing input molecule 1a8o.pdb: zendok failed, ended by signal 15 (SIGTERM)\n"
         "zendok: error: out of frames"},
        // A zendok that a signal ends without a word: how it ended, in the
        // form above, and the program.
        {{"-zendok", zendokSegv, "-calc", "-pdb", "1a8o.pdb", "-name", "z"},
         "error: zendok run failed, ended by signal 11 (SIGSEGV): " + zendokSegv},
        // zendok's own prefix is not doubled by a message of the code it
        // shares with tarvelix.
        {{"-ia", "VGR", "--TITLE", "t", "--SELE", "/Z/*/*", "-imol", "1a8o.pdb", "-itrj", "1a8o.pdb"},
         "zendok: error: selection string: /Z/* does not select any residues in file: 1a8o.pdb",
         {},
         0,
         true},
        // A negative number is refused as negative, not as a missing value.
        {{"-paths", "1a8o.vgr", "-pairstep", "-1"},
         "error: value for option #1 ``-pairstep'' must not be negative: ``-1'' passed"},
        {{"-psg", "1a8o.vgr", "-freq", "-5"}, "error: value for option #1 ``-freq'' must not be negative: ``-5'' passed"},
        // Outputs that cannot be written: the file and the system's reason.
        {{"-psg", "1a8o.vgr"},
         "unable to write file: 1a8o_hubs.pml" + full,
         {{"1a8o_hubs.pml", Planted::Full}}},
        {{"-psgdiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr"},
         "unable to open file: vgrdiff_net1_vs_net2_hubsdiff.pml in writing mode: Is a directory",
         {{"vgrdiff_net1_vs_net2_hubsdiff.pml", Planted::Dir}}},
        // Two pairs (every 10000th) are enough to reach the table's name.
        {{"-mpdet", "1a8o.vgr", "-pairstep", "10000"},
         "unable to open file: 1a8o_mpdet.csv: Is a directory",
         {{"1a8o_mpdet.csv", Planted::Dir}}},
        {{"-netsimil", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr"},
         "error: unable to write file: netsimil.dat" + full,
         {{"netsimil.dat", Planted::Full}}},
        {{"-tsplots", "wt.vgr", "-dist", "Links", "-name", "t"},
         "error: unable to write t_tsplot_Links_dist.csv file" + full,
         {{"t_tsplot_Links_dist.csv", Planted::Full}}},
        {{"-tsdiffplots", "-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-dist", "Links", "-name", "d"},
         "unable to write to file: d_tsdiffplot_Links_dist_info.csv" + full,
         {{"d_tsdiffplot_Links_dist_info.csv", Planted::Full}}},
        {{"-genlabs", "defs"}, "error: unable to write labels file p.lab" + full, {{"p.lab", Planted::Full}}},
        {{"-msa2labs", "-msa", "aln", "-seq2pdb", "s:p.pdb"},
         "error: unable to write file: p.lab" + full,
         {{"p.lab", Planted::Full}}},
        {{"-msa2labs", "-msa", "aln", "-seq2pdb", "s:p.pdb"},
         "error: unable to write file: msa_to_labs_summary.csv" + full,
         {{"msa_to_labs_summary.csv", Planted::Full}}},
        {{"-lcsprof", "1a8o.vgr", "0", "1", "0.5"},
         "unable to write file: 1a8o_lcs_profile.csv" + full,
         {{"1a8o_lcs_profile.csv", Planted::Full}}},
        // A disk that fills up while the table is written (the file limit
        // stands for it): the temporary file was made, its write fails.
        {{"-lcsprof", "1a8o.vgr", "0", "20", "0.001"},
         "unable to write file: 1a8o_lcs_profile.csv: File too large",
         {},
         4096},
        {{"-getguide"}, "error: unable to write tarvelix_ug.pdf file: File too large", {}, 10240},
        // A NAME longer than a file name may be is refused by the loader and
        // shown cut, as the loader shows a long field.
        {{"-psg", "longname.vgr"},
         "error: invalid or corrupted file: longname.vgr: line 5: the NAME " + std::string(32, 'x') + "... (" +
             std::to_string(kLongName) +
             " bytes) is not a network name: the outputs are named after its part after the last '/', a file name "
             "without blanks, other than . and .., of at most 200 bytes"},
        // Inputs that cannot be read, with the system's reason.
        {{"-checknf", "-pdb", "missing.pdb"}, "unable to read file: missing.pdb" + missing},
        {{"-checknf", "-pdb", "adir.pdb"}, "error: unable to read file: adir.pdb: Is a directory"},
        {{"-psg", "missing.vgr"}, vgr + "missing.vgr" + missing},
        {{"-psg", "dangling.vgr"}, vgr + "dangling.vgr" + missing},
        {{"-psg", "adir.vgr"}, vgr + "adir.vgr: Is a directory"},
        {{"-paths", "missing.vgr"}, vgr + "missing.vgr" + missing},
        {{"-paths", "dangling.vgr"}, vgr + "dangling.vgr" + missing},
        {{"-mpdet", "missing.vgr"}, vgr + "missing.vgr" + missing},
        {{"-pathsdiff", "-vgr1", "1a8o.vgr", "-vgr2", "dangling.vgr"}, vgr + "dangling.vgr" + missing},
        {{"-cons", "-vgr", "1a8o.vgr", "-vgr", "missing.vgr"}, vgr + "missing.vgr" + missing},
        {{"-vgrdiff", "-vgr1", "missing.vgr", "-vgr2", "1a8o.vgr"}, vgr + "missing.vgr" + missing},
        {{"-netsimil", "-vgr1", "1a8o.vgr", "-vgr2", "adir.vgr"}, vgr + "adir.vgr: Is a directory"},
        {{"-tsplots", "missing.vgr", "-dist", "Links"}, vgr + "missing.vgr" + missing},
        {{"-tsdiffplots", "-vgr1", "1a8o.vgr", "-vgr2", "missing.vgr", "-dist", "Links"},
         vgr + "missing.vgr" + missing},
        {{"-shell2d", "missing.vgr", "-root", "A:A:M1"}, vgr + "missing.vgr" + missing},
        {{"-vgrinfo", "dangling.vgr"}, vgr + "dangling.vgr" + missing},
        {{"-lcsprof", "missing.vgr", "0", "1", "0.5"}, vgr + "missing.vgr" + missing},
        {{"-bin2txt", "missing.vgr"}, vgr + "missing.vgr" + missing},
        {{"-netsimil", "-vgr1", "1a8o.vgr", "-vgr2", "missing.trj"},
         "error: unable to open trj file: missing.trj" + missing},
        {{"-genlabs", "missing.def"}, "error: unable to read labels definition file missing.def" + missing},
        {{"-genlabs", "adir"}, "error: unable to read labels definition file adir: Is a directory"},
        {{"-msa2labs", "-msa", "missing.aln"}, "error: unable to open msa file missing.aln" + missing},
        {{"-psg", "1a8o.vgr", "-labfile", "missing.lab"}, "unable to open lab file: missing.lab" + missing},
        {{"-psg", "1a8o.vgr", "-labfile", "adir"}, "unable to open lab file: adir: Is a directory"},
        {{"-zendok", zendok, "-calc", "-pdb", "1a8o.pdb", "-labfile", "missing.lab", "-name", "z"},
         "unable to open lab file: missing.lab" + missing},
        {{"-zendok", zendok, "-calc", "-pdb", "1a8o.pdb", "-corrfile", "missing.txt", "-name", "z"},
         "error: unable to open corr file: missing.txt" + missing},
        {{"-psg", "1a8o.vgr", "-outval", "missing.txt"}, "unable to open outval file: missing.txt" + missing},
        // A trajectory that cannot be read is refused before any work, as
        // the structure is.
        {{"-zendok", zendok, "-calc", "-pdb", "1a8o.pdb", "-trj", "missing.dcd", "-name", "z"},
         "error: cannot open missing.dcd" + missing},
        {{"-zendok", zendok, "-calc", "-pdb", "1a8o.pdb", "-trj", "adir.dcd", "-name", "z"},
         "error: unable to read file: adir.dcd: Is a directory"},
        // A trajectory header that does not give the atoms of its records.
        {{"-zendok", zendok, "-calc", "-pdb", "adk.pdb", "-trj", "damaged.dcd", "-name", "z"},
         tvtest::ForceFieldNamesWarning("HSD (HIS)") + "error: zendok run failed with exit status 1\nzendok: error: dcd file " + here +
             "/damaged.dcd: the header gives 3000 atoms where the coordinate records hold 3341: the header is "
             "damaged\nthe structure adk.pdb holds 3341 atoms"},
        // The scratch copy of the structure, whole or its first model, past
        // the file size limit: the reason of the write that failed.
        {{"-zendok", zendok, "-calc", "-pdb", "1a8o.pdb", "-name", "z"},
         "error: cannot copy 1a8o.pdb into the scratch directory: File too large",
         {},
         4096},
        {{"-zendok", zendok, "-calc", "-pdb", "models.pdb", "-name", "z"},
         "note: models.pdb holds 2 models; the first is used\n"
         "error: cannot copy models.pdb into the scratch directory: File too large",
         {},
         4096},
    };
    for (const Case& c : cases) {
        const std::string what = ::testing::PrintToString(c.words);
        for (const auto& [name, how] : c.planted) {
            if (how == Planted::Full) fs::create_symlink("/dev/full", Dir().file(name));
            if (how == Planted::Dir) fs::create_directory(Dir().file(name));
        }
        const std::set<std::string> before = FilesIn(Dir().str());
        Words argv{tvtest::ProgramToRun(c.bZendok ? TV_ZENDOK_BIN : TV_TARVELIX_BIN)};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        const RunResult r = c.fileLimit > 0 ? RunWithFileLimit(argv, Dir().str(), c.fileLimit)
                                            : tvtest::Run(argv, Dir().str());
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, c.err + "\n") << what;
        EXPECT_EQ(FilesIn(Dir().str()), before) << what;
        for (const auto& planted : c.planted) fs::remove(Dir().file(planted.first));
    }
}

// A scratch directory on a file system with no room left: the copy of the
// structure says so. The file system is a small tmpfs mounted for the run
// alone (a mount namespace of its own), so the test needs root where mounts
// are allowed; elsewhere it is skipped.
TEST_F(CauseMessages, FullScratchDirectorySaysNoSpace)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const TempDir mount;
    const std::string script =
        "mount -t tmpfs -o size=32k tmpfs \"$0\" 2>/dev/null || exit 77\nTMPDIR=\"$0\" exec \"$@\"";
    const RunResult r = tvtest::Run({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, mount.str(),
                                     tvtest::ProgramToRun(TV_TARVELIX_BIN), "-zendok",
                                     tvtest::ProgramToRun(TV_ZENDOK_BIN), "-calc", "-pdb", "1a8o.pdb", "-name", "z"},
                                    Dir().str());
    if (r.status == 77 || r.err.rfind("unshare:", 0) == 0) GTEST_SKIP() << "no mount namespace here: " << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: cannot copy 1a8o.pdb into the scratch directory: No space left on device\n");
}

}  // namespace
