// -calc checks what it is given before any work: the structure can be opened,
// its coordinates are numbers, the file names fit a network file, the Imin
// type is one zendok takes, and the ligand info file can be written beside
// the structure. A zendok that cannot run is reported as such, not as a fault
// of the structure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/own_tmpdir.h"
#include "support/run_binary.h"
#include "support/unprivileged.h"
#include "support/outputs.h"

namespace fs = std::filesystem;

namespace {

using tvtest::FilesIn;
using V = std::vector<std::string>;

const std::string kPdb = std::string(TV_TEST_DATA) + "/1a8o.pdb";
const std::string kTrjDir = std::string(TV_TEST_DATA) + "/trajectory";

// The shipped structure with the `field`-th coordinate field (0 x, 1 y, 2 z)
// of its `nth` atom record (counted from 0) replaced by `text` (8
// characters); `lineNo` is set to the number of the changed line.
std::string DamagedPdb(int nth, int field, const std::string& text, std::size_t& lineNo)
{
    std::string pdb = tvtest::ReadAll(kPdb);
    std::size_t pos = 0;
    lineNo = 1;
    for (int seen = -1;; ++lineNo) {
        if (pdb.compare(pos, 6, "ATOM  ") == 0 || pdb.compare(pos, 6, "HETATM") == 0) ++seen;
        if (seen == nth) break;
        pos = pdb.find('\n', pos) + 1;
    }
    pdb.replace(pos + 30 + 8 * static_cast<std::size_t>(field), 8, text);
    return pdb;
}

// Writes DamagedPdb into `path`; returns the number of the changed line.
std::size_t WriteDamagedPdb(const std::string& path, int nth, int field, const std::string& text)
{
    std::size_t lineNo = 0;
    tvtest::WriteAll(path, DamagedPdb(nth, field, text, lineNo));
    return lineNo;
}

// The number of the line that DamagedPdb changes.
std::string DamagedLine(int nth)
{
    std::size_t lineNo = 0;
    DamagedPdb(nth, 0, "        ", lineNo);
    return std::to_string(lineNo);
}

// A stand-in zendok that only records that it ran (in a directory anybody may
// write, so that a run as another user could leave its mark too).
std::string RecordingZendok(const tvtest::TempDir& dir)
{
    ::chmod(dir.str().c_str(), 0777);
    std::string path = dir.file("fake-zendok");
    tvtest::WriteAll(path, "#!/bin/sh\necho ran >> \"" + dir.file("ZENDOK_RAN") + "\"\nexit 0\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

std::string Script(const tvtest::TempDir& dir, const std::string& name, const std::string& body)
{
    std::string path = dir.file(name);
    tvtest::WriteAll(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

using CalcInputs = tvtest::OwnTmpDirTest;

// The refusal of a file name that a network file cannot hold.
std::string NameRefused(const std::string& what, const std::string& shown)
{
    return "error: the " + what + " file name ``" + shown +
           "'' holds a blank or a control character, which a network file cannot hold; rename the file or copy it "
           "under a name without them";
}

// Every refusal is one line, exit status 1, before zendok runs and before any
// file is written.
TEST_F(CalcInputs, RefusedBeforeAnyWork)
{
    const std::string trj = "adk_dims.dcd";
    struct Case {
        std::string what;
        std::function<void(const tvtest::TempDir&)> setup;
        V words;
        std::string message;
    } cases[] = {
        {"coordinate not a number",
         [](const tvtest::TempDir& w) { WriteDamagedPdb(w.file("bad.pdb"), 0, 0, " abc.def"); },
         {"-pdb", "bad.pdb"},
         "error: invalid atom record in bad.pdb: line " +
             DamagedLine(0) +
             ": the x field ``abc.def'' is not a finite number"},
        {"nan coordinate, on the trajectory road",
         [&](const tvtest::TempDir& w) {
             WriteDamagedPdb(w.file("bad.pdb"), 40, 2, "     nan");
             fs::copy_file(kTrjDir + "/" + trj, w.file(trj));
         },
         {"-pdb", "bad.pdb", "-trj", trj},
         "error: invalid atom record in bad.pdb: line " +
             DamagedLine(40) +
             ": the z field ``nan'' is not a finite number"},
        {"empty coordinate field",
         [](const tvtest::TempDir& w) { WriteDamagedPdb(w.file("bad.pdb"), 3, 1, "        "); },
         {"-pdb", "bad.pdb"},
         "error: invalid atom record in bad.pdb: line " +
             DamagedLine(3) + ": the y field is empty"},
        {"blank in the structure name", [](const tvtest::TempDir& w) { fs::copy_file(kPdb, w.file("a b.pdb")); },
         {"-pdb", "a b.pdb"},
         NameRefused("structure", "a b.pdb")},
        {"blank in the structure name, -name given",
         [](const tvtest::TempDir& w) { fs::copy_file(kPdb, w.file("a b.pdb")); },
         {"-pdb", "a b.pdb", "-name", "ab"},
         NameRefused("structure", "a b.pdb")},
        {"newline in the structure name", [](const tvtest::TempDir& w) { fs::copy_file(kPdb, w.file("a\nb.pdb")); },
         {"-pdb", "a\nb.pdb"},
         NameRefused("structure", "a\\nb.pdb")},
        {"tab and control character",
         [](const tvtest::TempDir& w) { fs::copy_file(kPdb, w.file("x\t\x01y.pdb")); },
         {"-pdb", "x\t\x01y.pdb"},
         NameRefused("structure", "x\\t\\x01y.pdb")},
        {"blank in the trajectory name",
         [&](const tvtest::TempDir& w) {
             fs::copy_file(kPdb, w.file("1a8o.pdb"));
             fs::copy_file(kTrjDir + "/" + trj, w.file("a b.dcd"));
         },
         {"-pdb", "1a8o.pdb", "-trj", "a b.dcd"},
         NameRefused("trajectory", "a b.dcd")},
        {"blank in the labels file name",
         [](const tvtest::TempDir& w) {
             fs::copy_file(kPdb, w.file("1a8o.pdb"));
             tvtest::WriteAll(w.file("a b.lab"), "A::L151 X1\n");
         },
         {"-pdb", "1a8o.pdb", "-labfile", "a b.lab"},
         NameRefused("labels", "a b.lab")},
        {"derived network name too long",
         [](const tvtest::TempDir& w) { fs::copy_file(kPdb, w.file(std::string(201, 'L') + ".pdb")); },
         {"-pdb", std::string(201, 'L') + ".pdb"},
         "error: the pdb file name gives an invalid network name: ``" + std::string(201, 'L') +
             "''; a network name is a file name without '/' or blanks, other than . and .., of at most 200 bytes"},
        {"missing structure", [](const tvtest::TempDir&) {}, {"-pdb", "missing.pdb"},
         "error: cannot open missing.pdb: No such file or directory"},
        {"missing structure, on the trajectory road",
         [&](const tvtest::TempDir& w) { fs::copy_file(kTrjDir + "/" + trj, w.file(trj)); },
         {"-pdb", "sub/missing.pdb", "-trj", trj}, "error: cannot open sub/missing.pdb: No such file or directory"},
        {"imintype not a number", [](const tvtest::TempDir& w) { fs::copy_file(kPdb, w.file("1a8o.pdb")); },
         {"-pdb", "1a8o.pdb", "-imintype", "abc"},
         "error: -imintype option needs AVGVAL or a finite number; abc passed"},
        {"imintype nan on the trajectory road",
         [&](const tvtest::TempDir& w) {
             fs::copy_file(kPdb, w.file("1a8o.pdb"));
             fs::copy_file(kTrjDir + "/" + trj, w.file(trj));
         },
         {"-pdb", "1a8o.pdb", "-trj", trj, "-imintype", "nan"},
         "error: -imintype option needs AVGVAL or a finite number; nan passed"},
        {"imintype with trailing text", [](const tvtest::TempDir& w) { fs::copy_file(kPdb, w.file("1a8o.pdb")); },
         {"-pdb", "1a8o.pdb", "-imintype", "2.5x"},
         "error: -imintype option needs AVGVAL or a finite number; 2.5x passed"},
        {"ligand info place is a directory",
         [](const tvtest::TempDir& w) {
             fs::copy_file(kPdb, w.file("1a8o.pdb"));
             fs::create_directory(w.file("1a8o.pdb.lig_info"));
         },
         {"-pdb", "1a8o.pdb"},
         "error: cannot write 1a8o.pdb.lig_info beside the structure: Is a directory; copy the structure into a "
         "writable directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tvtest::TempDir work, fake;
        c.setup(work);
        const std::set<std::string> before = FilesIn(work.str());
        V words = {"-calc", "-zendok", RecordingZendok(fake)};
        words.insert(words.end(), c.words.begin(), c.words.end());
        tvtest::RunResult r = tvtest::Tarvelix(words, work.str());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(FilesIn(work.str()), before);
        EXPECT_FALSE(fs::exists(fake.file("ZENDOK_RAN")));
    }
}

// Values the checks let pass reach zendok.
TEST_F(CalcInputs, AcceptedValuesGoOnToTheConversion)
{
    for (const V& extra : {V{"-imintype", "AVGVAL"}, V{"-imintype", "avgval"}, V{"-imintype", "2.5e-1"}, V{"-imintype", "0"}, V{}}) {
        tvtest::TempDir work, fake;
        fs::copy_file(kPdb, work.file("1a8o.pdb"));
        V words = {"-calc", "-zendok", RecordingZendok(fake), "-pdb", "1a8o.pdb"};
        words.insert(words.end(), extra.begin(), extra.end());
        tvtest::RunResult r = tvtest::Tarvelix(words, work.str());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find("-imintype"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::exists(fake.file("ZENDOK_RAN"))) << r.err;
    }
}

// zendok refuses a damaged coordinate in every structure it reads, naming the
// file and line, and writes nothing.
TEST(ZendokCoordinates, DamagedCoordinateRefused)
{
    tvtest::TempDir w;
    const std::size_t line = WriteDamagedPdb(w.file("bad.pdb"), 5, 0, " abc.def");
    fs::copy_file(kPdb, w.file("good.pdb"));
    const std::string fault =
        "zendok: error: invalid atom record in bad.pdb: line " + std::to_string(line) +
        ": the x field ``abc.def'' is not a finite number\n";
    for (const V& words : {V{"-conv", "-imol", "bad.pdb", "-omol", "out.pdb"},
                           V{"-avg", "-imol", "bad.pdb", "-itrj", "good.pdb", "-omol", "out.pdb"},
                           V{"-avg", "-imol", "good.pdb", "-itrj", "bad.pdb", "-omol", "out.pdb"}}) {
        SCOPED_TRACE(words[0] + " " + words[2]);
        tvtest::RunResult r = tvtest::Zendok(words, w.str());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, fault);
        EXPECT_FALSE(fs::exists(w.file("out.pdb")));
    }
}

// -checknf reads the same coordinates for its computed factors.
TEST_F(CalcInputs, CheckNfRefusesDamagedCoordinate)
{
    tvtest::TempDir work;
    const std::size_t line = WriteDamagedPdb(work.file("bad.pdb"), 2, 1, " 12.3.4 ");
    tvtest::RunResult r = tvtest::Tarvelix({"-checknf", "-pdb", "bad.pdb"}, work.str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: invalid atom record in bad.pdb: line " + std::to_string(line) +
                         ": the y field ``12.3.4'' is not a finite number\n");
    EXPECT_EQ(FilesIn(work.str()), std::set<std::string>{"bad.pdb"});
}

// A zendok that cannot start, or dies, is named as the cause; a zendok that
// refuses the structure still is reported against the structure.
TEST_F(CalcInputs, ZendokThatCannotRunIsNamed)
{
    tvtest::TempDir fake;
    const std::string loader = Script(fake, "loader",
                                      "echo \"$0: error while loading shared libraries: libopenblas.so.0: failed to "
                                      "map segment from shared object\" >&2\nexit 127\n");
    const std::string killed = Script(fake, "killed", "kill -9 $$\n");
    const std::string enmKilled =
        Script(fake, "enmkilled", "if [ \"$1\" = -conv ]; then cp \"$3\" \"$5\"; exit 0; fi\nkill -9 $$\n");
    const std::string refusing =
        Script(fake, "refusing", "echo \"zendok: error: no atom records in PDB file: $3\" >&2\nexit 1\n");
    const std::string noExec = fake.file("noexec");
    tvtest::WriteAll(noExec, "#!/bin/sh\nexit 0\n");
    ::chmod(noExec.c_str(), 0644);
    // The elastic-network run comes after the ligand info file, which a failed
    // run takes back like every other output.
    const std::set<std::string> none = {"1a8o.pdb"};
    struct Case {
        std::string zendok, message;
        std::set<std::string> files;
    } cases[] = {
        {loader, "error: unable to run zendok: " + loader + "\n" + loader +
                     ": error while loading shared libraries: libopenblas.so.0: failed to map segment from shared "
                     "object\n",
         none},
        {killed, "error: zendok run failed, ended by signal 9 (SIGKILL): " + killed + "\n", none},
        {enmKilled, "error: zendok run failed, ended by signal 9 (SIGKILL): " + enmKilled + "\n", none},
        {"/nonexistent/zendok", "error: zendok not found: /nonexistent/zendok\n", none},
        {noExec, "error: unable to run zendok: " + noExec + ": Permission denied\n", none},
        {refusing,
         "Error while processing input molecule 1a8o.pdb: zendok failed with exit status 1\nzendok: error: no atom "
         "records in PDB file: 1a8o.pdb\n",
         none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zendok);
        tvtest::TempDir work;
        fs::copy_file(kPdb, work.file("1a8o.pdb"));
        tvtest::RunResult r = tvtest::Tarvelix({"-calc", "-pdb", "1a8o.pdb", "-zendok", c.zendok}, work.str());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(FilesIn(work.str()), c.files);
    }
}

// A zendok that the limit of CPU time (ulimit -t) ends is said to have been
// ended by it: SIGKILL at the hard limit, SIGXCPU at the soft one; a zendok
// killed before it reached the limit is not.
struct CpuLimitCase {
    const char* what;
    const char* limits;  // ulimit words
    const char* zendok;  // its script
    const char* ending;  // of the error line
};

class CpuLimit : public tvtest::OwnTmpDirTest, public ::testing::WithParamInterface<CpuLimitCase> {};

TEST_P(CpuLimit, TheLimitThatEndedZendokIsNamed)
{
    const CpuLimitCase& c = GetParam();
    tvtest::TempDir fake, work;
    const std::string zendok = Script(fake, "zendok", c.zendok);
    fs::copy_file(kPdb, work.file("1a8o.pdb"));
    const std::string limited = std::string("ulimit -c 0; ulimit ") + c.limits + "; exec \"$@\"";
    const tvtest::RunResult r = tvtest::RunWithin(
        {"/bin/sh", "-c", limited, "sh", TV_TARVELIX_BIN, "-calc", "-pdb", "1a8o.pdb", "-zendok", zendok}, work.str(),
        std::chrono::seconds(60));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: zendok run failed, ended by " + std::string(c.ending) + ": " + zendok + "\n");
    EXPECT_EQ(FilesIn(work.str()), std::set<std::string>{"1a8o.pdb"});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CpuLimit,
    ::testing::Values(
        CpuLimitCase{"hard", "-t 1", "while :; do :; done\n",
                     "the CPU time limit of 1 s (ulimit -t) with signal 9 (SIGKILL)"},
        CpuLimitCase{"soft", "-St 1", "while :; do :; done\n",
                     "the CPU time limit of 1 s (ulimit -t) with signal 24 (SIGXCPU)"},
        CpuLimitCase{"killed before it", "-t 30", "kill -9 $$\n", "signal 9 (SIGKILL)"}),
    [](const ::testing::TestParamInfo<CpuLimitCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// A failed run shows its internal command line only under -debug.
TEST_F(CalcInputs, FailedRunCommandLineOnlyUnderDebug)
{
    tvtest::TempDir fake;
    const std::string failing = Script(fake, "failing",
                                       "if [ \"$1\" = -conv ]; then cp \"$3\" \"$5\"; exit 0; fi\n"
                                       "echo \"zendok: error: no atoms selected in ${18}\" >&2\nexit 3\n");
    tvtest::TempDir work;
    fs::copy_file(kPdb, work.file("1a8o.pdb"));
    tvtest::RunResult plain = tvtest::Tarvelix({"-calc", "-pdb", "1a8o.pdb", "-zendok", failing}, work.str());
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, "error: zendok run failed with exit status 3\nzendok: error: no atoms selected in 1a8o.pdb\n");
    tvtest::RunResult debug =
        tvtest::Tarvelix({"-debug", "yes", "-calc", "-pdb", "1a8o.pdb", "-zendok", failing}, work.str());
    EXPECT_EQ(debug.status, 1);
    EXPECT_NE(
        debug.err.find("error: zendok run failed with exit status 3; command line: " + failing + " -nopbc -ia enm "),
        std::string::npos)
        << debug.err;
    EXPECT_NE(debug.err.find("\nzendok: error: no atoms selected in 1a8o.pdb\n"), std::string::npos) << debug.err;
}

// Runs tarvelix with `words` in `cwd` as the ordinary user nobody (65534)
// when this process runs as root; as it is otherwise. `dropped` tells whether
// the run had an ordinary user's rights.
tvtest::RunResult RunAsOrdinaryUser(const V& words, const std::string& cwd, bool& dropped)
{
    const tvtest::UnprivilegedResult u = tvtest::RunUnprivileged([&] {
        const tvtest::RunResult run = tvtest::Tarvelix(words, cwd);
        return std::to_string(run.status) + '\n' + run.err;
    });
    dropped = u.bRan;
    tvtest::RunResult r;
    const std::size_t nl = u.sOut.find('\n');
    if (!dropped || nl == std::string::npos || u.sOut.rfind("exception: ", 0) == 0) {
        r.err = u.sOut;
        return r;
    }
    r.status = std::stoi(u.sOut.substr(0, nl));
    r.err = u.sOut.substr(nl + 1);
    return r;
}

// The ligand info file is written beside the structure: a read-only place
// there is found before the factors are computed.
TEST_F(CalcInputs, UnwritablePlaceBesideTheStructure)
{
    tvtest::TempDir top, fake;
    const std::string zendok = RecordingZendok(fake);
    ::chmod(top.str().c_str(), 0755);
    ::chmod(tmp.str().c_str(), 0777);
    const std::string wd = top.file("wd"), ro = top.file("ro"), rw = top.file("rw");
    for (const std::string& d : {wd, ro, rw}) fs::create_directory(d);
    fs::copy_file(kPdb, ro + "/1a8o.pdb");
    fs::copy_file(kPdb, rw + "/1a8o.pdb");
    tvtest::WriteAll(rw + "/1a8o.pdb.lig_info", "kept\n");
    ::chmod((rw + "/1a8o.pdb.lig_info").c_str(), 0444);
    ::chmod(wd.c_str(), 0777);
    ::chmod(rw.c_str(), 0777);
    ::chmod(ro.c_str(), 0555);
    struct Case {
        std::string pdb, message;
    } cases[] = {
        {"../ro/1a8o.pdb", "error: cannot write ../ro/1a8o.pdb.lig_info beside the structure: Permission denied; copy "
                           "the structure into a writable directory\n"},
        {"../rw/1a8o.pdb", "error: cannot write ../rw/1a8o.pdb.lig_info beside the structure: Permission denied; copy "
                           "the structure into a writable directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdb);
        bool dropped = false;
        tvtest::RunResult r = RunAsOrdinaryUser({"-calc", "-zendok", zendok, "-pdb", c.pdb}, wd, dropped);
        if (!dropped) GTEST_SKIP() << "cannot run as an ordinary user (setuid 65534 failed)";
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_TRUE(FilesIn(wd).empty());
        EXPECT_EQ(FilesIn(ro), std::set<std::string>{"1a8o.pdb"});
        EXPECT_EQ(FilesIn(rw), (std::set<std::string>{"1a8o.pdb", "1a8o.pdb.lig_info"}));
        EXPECT_EQ(tvtest::ReadAll(rw + "/1a8o.pdb.lig_info"), "kept\n");
        EXPECT_FALSE(fs::exists(fake.file("ZENDOK_RAN")));
    }
    ::chmod(ro.c_str(), 0755);
}

}  // namespace
