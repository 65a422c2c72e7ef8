// End-to-end runs of -calc and -lcsprof.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/own_tmpdir.h"
#include "support/run_binary.h"
#include "support/outputs.h"

namespace fs = std::filesystem;

namespace {

using tvtest::FilesIn;

// Goes through the bytes instead of fs::copy_file, which would carry the source's permissions over
// to the copy as well.
void CopyStructure(const std::string& from, const std::string& to)
{
    tvtest::WriteAll(to, tvtest::ReadAll(from));
}

// A stand-in zendok that only records that it ran.
std::string RecordingZendok(const tvtest::TempDir& dir)
{
    // The caller passes a directory other than the run's working directory, so neither the script
    // nor its marker shows up when a test lists the files of the run.
    std::string path = dir.file("fake-zendok");
    // The marker's path is written into the script when it is made, so the record lands beside the
    // script whatever directory zendok is started in. The script exits 0 without writing a result;
    // a test looks for ZENDOK_RAN to learn whether it was started.
    tvtest::WriteAll(path, "#!/bin/sh\necho ran >> \"" + dir.file("ZENDOK_RAN") + "\"\nexit 0\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Scratch files of tarvelix go under TMPDIR; each test points it at a
// directory of its own and checks that nothing is left there.
class CalcRun : public tvtest::OwnTmpDirTest {
protected:
    // Googletest builds a new fixture object for each test, so tests do not see each other's files
    // here. Within one test the directory is shared by all its runs, and files from an earlier run
    // are still there for the later ones.
    tvtest::TempDir work;
};

// Follows one structure through three runs in the same directory: -calc with its default network
// format, -vgrinfo reading that network back, and -calcvgr writing a text network under another
// name.
TEST_F(CalcRun, SingleStructureWritesNetworkAndLigandInfoOnly)
{
    const std::string pdb = std::string(TV_TEST_DATA) + "/1hvr.pdb";
    CopyStructure(pdb, work.file("1hvr.pdb"));
    tvtest::RunResult r = tvtest::Tarvelix({"-calc", "-pdb", "1hvr.pdb"}, work.str());
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole listing is compared, so a scratch file left in the working directory fails the
    // test just as a missing output does.
    EXPECT_EQ(FilesIn(work.str()), (std::set<std::string>{"1hvr.pdb", "1hvr.pdb.lig_info", "1hvr.vgr"}));
    // The user's structure must come out byte for byte as it went in.
    EXPECT_EQ(tvtest::ReadAll(work.file("1hvr.pdb")), tvtest::ReadAll(pdb));
    // The ligand of 1hvr is not in the built-in table: its factor is computed.
    EXPECT_NE(r.out.find("was/were calculated using passed pdb file: 1hvr.pdb"), std::string::npos);

    // Reading the network back through the program checks the default format without the test
    // having to know its layout.
    tvtest::RunResult info = tvtest::Tarvelix({"-vgrinfo", "1hvr.vgr"}, work.str());
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("1hvr"), std::string::npos);

    // The text form holds the header the calculation set.
    tvtest::RunResult txt =
        tvtest::Tarvelix({"-calcvgr", "-pdb", "1hvr.pdb", "-name", "pdz", "-fmt", "txt"}, work.str());
    ASSERT_EQ(txt.status, 0) << txt.err;
    // The -name value replaces the structure's own name throughout: the file is pdz.vgr, and MOL
    // and TRJ say pdz.pdb although the input was 1hvr.pdb.
    std::string vgr = tvtest::ReadAll(work.file("pdz.vgr"));
    // Each entry is looked for on its own, so their order is not checked. The closing newline pins
    // the end of a value: "NFR 1\n" does not match a count of 10. BEG CORR has none, so text may
    // follow it on its line.
    for (const char* line : {"NAME pdz\n", "TYPE VGR\n", "MOL pdz.pdb\n", "TRJ pdz.pdb\n", "NFR 1\n", "SELE /*/*\n",
                             "LAB -\n", "BEG CORR"})
        EXPECT_NE(vgr.find(line), std::string::npos) << line;
}

// Runs -calc on the .pdb files directly inside the test data directory; the iterator does not go
// into subdirectories, so a structure added at the top level is covered without a change here.
TEST_F(CalcRun, EveryShippedStructure)
{
    const std::string dir = std::string(TV_TEST_DATA);
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".pdb") continue;
        // A new directory for every structure keeps the listing below to the files of one run.
        tvtest::TempDir w;
        const std::string base = e.path().filename().string();
        const std::string stem = e.path().stem().string();
        CopyStructure(e.path().string(), w.file(base));
        tvtest::RunResult r = tvtest::Tarvelix({"-calc", "-pdb", base}, w.str());
        EXPECT_EQ(r.status, 0) << base << ": " << r.err;
        // The failure is already recorded with the file's name; going on avoids a second round of
        // failures about missing outputs and still tries the remaining structures.
        if (r.status != 0) continue;
        // The two outputs are named differently: the ligand list appends to the full file name,
        // the network replaces the extension. For 1a8o.pdb they are 1a8o.pdb.lig_info and
        // 1a8o.vgr.
        EXPECT_EQ(FilesIn(w.str()), (std::set<std::string>{base, base + ".lig_info", stem + ".vgr"})) << base;
        EXPECT_EQ(tvtest::ReadAll(w.file(base)), tvtest::ReadAll(e.path().string())) << base;
    }
}

// Every row must be refused while the options are examined: status 1, the expected message, no new
// file, and no start of the recording zendok.
TEST_F(CalcRun, OptionErrorsWriteNothingAndRunNoZendok)
{
    tvtest::TempDir fake;
    const std::string zendok = RecordingZendok(fake);
    CopyStructure(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("1a8o.pdb"));
    using V = std::vector<std::string>;
    // Some rows hold two mistakes and so fix the order of the checks. With -trj run.xtc and
    // -deltrj maybe, the message is about -deltrj; with -aaa and -trj x.xtc, it is about the
    // unknown option. Reordering the checks in the program changes which message these rows get.
    struct Case {
        V words;
        // Only the beginning of the error text, so a row may stop before the part it does not pin
        // down, as the -name rows do after "a network name".
        std::string message;
    } cases[] = {
        {{}, "error: -calc needs at very least 1 arguments, a pdb file"},
        {{"-name", "x"}, "error: -calc needs at very least 1 arguments, a pdb file"},
        {{"-pdb"}, "error: missing value for option #"},
        {{"pdb", "1a8o.pdb"}, "error: invalid option #"},
        {{"-pdb", "1a8o.ent"}, "error: -pdb option needs a pdb file as values, 1a8o.ent passed"},
        {{"-pdb", "1a8o.Pdb"}, "error: -pdb option needs a pdb file as values, 1a8o.Pdb passed"},
        {{"-pdb", "1a8o.pdb", "-trj", "run.xtc"}, "error: -trj option needs a dcd file as values, run.xtc passed"},
        {{"-pdb", "1a8o.pdb", "-trj", "run.xtc", "-deltrj", "maybe"},
         "error: invalid option passed to -deltrj: valid values are: yes, true, no or false; maybe passed"},
        {{"-pdb", "1a8o.pdb", "-calctrjstat", "YES"},
         "error: invalid option passed to -calctrjstat: valid values are: yes, true, no or false; YES passed"},
        {{"-pdb", "1a8o.pdb", "-trjstatsampling", "0"},
         "error: -trjstatsampling option needs a numerical value > 0; 0 passed"},
        {{"-pdb", "1a8o.pdb", "-trjstatsampling", "abc"},
         "error: -trjstatsampling option needs a numerical value > 0; abc passed"},
        {{"-pdb", "1a8o.pdb", "-param", "RET:148,"},
         "error: -param option needs a value formatted as lig_name1:lig_param1,lig_name2:lig_param2, (i.e. "
         "RET:148,GDP:250)"},
        {{"-pdb", "1a8o.pdb", "-trjstatsampling", "99999999999"},
         "error: -trjstatsampling option needs a value giving a frame step from 1 to 2147483647 (at least "
         "0.0000000005); 99999999999 passed"},
        {{"-pdb", "1a8o.pdb", "-param", "RET:abc"},
         "error: -param option needs a value formatted as lig_name1:lig_param1,lig_name2:lig_param2, (i.e. "
         "RET:148,GDP:250)"},
        {{"-pdb", "1a8o.pdb", "-param", "RET:148,XK2:-5"},
         "error: -param option needs a finite number > 0 as lig_param; XK2:-5 passed"},
        {{"-pdb", "1a8o.pdb", "-param", "XK2:0"}, "error: -param option needs a finite number > 0 as lig_param; XK2:0 passed"},
        {{"-pdb", "1a8o.pdb", "-param", "XK2:nan"},
         "error: -param option needs a finite number > 0 as lig_param; XK2:nan passed"},
        {{"-pdb", "1a8o.pdb", "-param", "XK2:inf"},
         "error: -param option needs a finite number > 0 as lig_param; XK2:inf passed"},
        {{"-pdb", "1a8o.pdb", "-bogus", "1"}, "error: unknown/invalid option passed: ``-bogus''"},
        {{"-pdb", "1a8o.pdb", "-aaa", "1", "-trj", "x.xtc"}, "error: unknown/invalid option passed: ``-aaa''"},
        {{"-pdb", "dir/.pdb"}, "error: the pdb file name gives an empty network name: ``dir/.pdb''"},
        {{"-pdb", "1a8o.pdb", "-name", "out/"}, "error: -name gives an invalid network name: ``out/''; a network name"},
        {{"-pdb", "1a8o.pdb", "-name", "."}, "error: -name gives an invalid network name: ``.''; a network name"},
        {{"-pdb", "1a8o.pdb", "-name", ".."}, "error: -name gives an invalid network name: ``..''; a network name"},
        {{"-pdb", "1a8o.pdb", "-name", "../x"}, "error: -name gives an invalid network name: ``../x''; a network name"},
        {{"-pdb", "1a8o.pdb", "-name", "a b"}, "error: -name gives an invalid network name: ``a b''; a network name"},
        {{"-pdb", "1a8o.pdb", "-name", std::string(201, 'L')},
         "error: -name gives an invalid network name: ``" + std::string(201, 'L') + "''; a network name"},
    };
    for (const auto& c : cases) {
        // The recording zendok is named before the row's own words, so even the empty row runs
        // with -zendok set and must still be told that a pdb file is needed.
        V words = {"-calc", "-zendok", zendok};
        words.insert(words.end(), c.words.begin(), c.words.end());
        tvtest::RunResult r = tvtest::Tarvelix(words, work.str());
        EXPECT_EQ(r.status, 1) << c.message;
        // Taking a prefix from position 0 is valid even when the error text is shorter than the
        // message; the comparison then fails and shows what was printed.
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
        // The directory is shared by all rows, so a file left behind by one row also fails the
        // rows after it.
        EXPECT_EQ(FilesIn(work.str()), std::set<std::string>{"1a8o.pdb"}) << c.message;
        EXPECT_FALSE(fs::exists(fake.file("ZENDOK_RAN"))) << c.message;
    }
}

TEST_F(CalcRun, ParamOverridesEchoedInDebugMode)
{
    CopyStructure(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("1a8o.pdb"));
    // -param is examined before -trj, which then ends the run.
    tvtest::RunResult r = tvtest::Tarvelix(
        {"-debug", "yes", "-calc", "-trj", "run.xtc", "-pdb", "1a8o.pdb", "-param", "RET:148,GDP:250.5,RET:7,X y:1:2"},
        work.str());
    EXPECT_EQ(r.status, 1);
    // The whole text is compared, which fixes how the list is read: split at commas, each entry
    // echoed in order. The repeated RET is echoed twice, 148 and then 7; a name may hold a blank,
    // as "X y" does; and of "X y:1:2" only the 1 before the second colon is taken.
    EXPECT_EQ(r.err,
              "{CmdCalc} -param RET = 148\n{CmdCalc} -param GDP = 250.5\n{CmdCalc} -param RET = 7\n"
              "{CmdCalc} -param X y = 1\nerror: -trj option needs a dcd file as values, run.xtc passed\n");
}

TEST_F(CalcRun, SelectionMessages)
{
    CopyStructure(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("1a8o.pdb"));
    // The first selection is well formed but matches no residue; the other three are malformed, in
    // the segments field, in the positions field and as a whole, and each gets a message of its
    // own.
    struct Case {
        std::string sele;
        std::string message;
    } cases[] = {
        {"/A/05", "error: selection string: /A/05 does not select any residues in file: 1a8o.pdb\n"},
        {"/(A|B)/*", "error: invalid segments field (A|B) in passed selection string: /(A|B)/*\n"},
        {"/*/1-2-3", "error: invalid positions field 1-2-3 in passed selection string: /*/1-2-3\n"},
        {"/A", "error: invalid selection string: /A\n"},
    };
    for (const auto& c : cases) {
        tvtest::RunResult r = tvtest::Tarvelix({"-calc", "-pdb", "1a8o.pdb", "-sele", c.sele}, work.str());
        EXPECT_EQ(r.status, 1);
        // Exact comparison: the message must be the only thing on standard error.
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(FilesIn(work.str()), std::set<std::string>{"1a8o.pdb"}) << c.sele;
    }
    // A valid selection restricts the nodes.
    tvtest::RunResult ok =
        tvtest::Tarvelix({"-calc", "-pdb", "1a8o.pdb", "-sele", "/*/151-180", "-fmt", "txt", "-corrfile", "/dev/null"},
                         work.str());
    // Here /dev/null serves as an empty pairs file, so the run is expected to succeed with no
    // correlations at all.
    ASSERT_EQ(ok.status, 0) << ok.err;
    std::string vgr = tvtest::ReadAll(work.file("1a8o.vgr"));
    // The selection is stored in the header word for word, as the user typed it.
    EXPECT_NE(vgr.find("SELE /*/151-180\n"), std::string::npos);
}

// A pairs file whose correlation is no finite number is refused with its
// name and line on both roads, a binary network's and a text network's,
// before anything is written: no network a loader would refuse is made, and
// the earlier outputs stay as they were.
TEST_F(CalcRun, APairsFileOfNoFiniteCorrelationIsRefusedOnBothRoads)
{
    CopyStructure(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("1a8o.pdb"));
    // Recognizable old contents under both output names let the comparison below notice an output
    // that was replaced or removed, as well as one that was newly made.
    tvtest::WriteAll(work.file("1a8o.vgr"), "earlier network\n");
    tvtest::WriteAll(work.file("1a8o.pdb.lig_info"), "earlier ligand list\n");
    // Taken before n.corr exists, which is why that name is erased from the later listing before
    // the two are compared.
    const tvtest::DirFiles before = tvtest::FilesWithBytes(work.str());
    // The C library's strtod accepts these spellings as numbers, so a check that only asks whether
    // the text parses would let them through.
    for (const char* value : {"inf", "-inf", "nan", "NaN"}) {
        for (const char* form : {"bin", "txt"}) {
            SCOPED_TRACE(std::string(value) + ", " + form);
            tvtest::WriteAll(work.file("n.corr"), std::string("# i j node_i node_j corr\n1 2 A::D152 A::I153 0.5\n") +
                                                      "2 3 A::I153 A::R154 " + value + "\n3 1 A::R154 A::D152 0.25\n");
            const tvtest::RunResult r =
                tvtest::Tarvelix({"-fmt", form, "-calc", "-pdb", "1a8o.pdb", "-corrfile", "n.corr"}, work.str());
            EXPECT_EQ(r.status, 1);
            // The value is quoted as the file spells it, so nan and NaN give different messages.
            EXPECT_EQ(r.err, std::string("error: invalid or corrupted file: n.corr: line 3: the correlation ") +
                                 value + " is not a number\n");
            tvtest::DirFiles after = tvtest::FilesWithBytes(work.str());
            after.erase("n.corr");
            EXPECT_TRUE(after == before);
        }
    }
}

TEST_F(CalcRun, ShellMetacharactersInFileName)
{
    // If this name were pasted into a shell command inside single quotes, its own quote would end
    // the quoting and the substitution would run touch, with ${IFS} standing for the blank. A file
    // PWNED in the working directory would show that this happened.
    const std::string name = "a'$(touch${IFS}PWNED);.pdb";
    CopyStructure(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file(name));
    tvtest::RunResult r = tvtest::Tarvelix({"-calc", "-pdb", name}, work.str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(work.file("PWNED")));
    // The odd characters are kept in both output names; only the .pdb ending is exchanged for the
    // network.
    EXPECT_EQ(FilesIn(work.str()), (std::set<std::string>{name, name + ".lig_info", "a'$(touch${IFS}PWNED);.vgr"}));
}

// Goes through the ways zendok can fail, in one working directory: not there at all, exiting 0
// without results in the first or in a later call, and exiting with an error of its own.
TEST_F(CalcRun, ZendokFailures)
{
    CopyStructure(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("1a8o.pdb"));
    tvtest::RunResult r = tvtest::Tarvelix({"-calc", "-pdb", "1a8o.pdb", "-zendok", "/nonexistent/zendok"}, work.str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: zendok not found: /nonexistent/zendok\n");
    // A missing zendok must be noticed before any output is put in place.
    EXPECT_EQ(FilesIn(work.str()), std::set<std::string>{"1a8o.pdb"});

    // A zendok that exits 0 but writes nothing: the conversion result is missing.
    tvtest::TempDir fake;
    std::string lazy = fake.file("lazy");
    // Exit status 0 alone is not taken as success; the results have to exist.
    tvtest::WriteAll(lazy, "#!/bin/sh\nexit 0\n");
    ::chmod(lazy.c_str(), 0755);
    r = tvtest::Tarvelix({"-calc", "-pdb", "1a8o.pdb", "-zendok", lazy}, work.str());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: zendok run failed without writing its results (exit status 0)\n"), std::string::npos)
        << r.err;

    // Converts, but the elastic-network run writes no pairs file; a stale one in
    // the working directory is never read.
    std::string convOnly = fake.file("convonly");
    tvtest::WriteAll(convOnly, "#!/bin/sh\nif [ \"$1\" = -conv ]; then cp \"$3\" \"$5\"; fi\nexit 0\n");
    ::chmod(convOnly.c_str(), 0755);
    // A well-formed pairs file under the name an enm run would give its own, so that reading it by
    // mistake would let the run succeed and write a network.
    tvtest::WriteAll(work.file("1a8o-corrpairs_fr1.txt"), "1 2 A::A1 A::A2 0.9\n");
    r = tvtest::Tarvelix({"-calc", "-pdb", "1a8o.pdb", "-zendok", convOnly}, work.str());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: zendok run failed without writing its results (exit status 0)\n"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(work.file("1a8o.vgr")));
    // The leftover belongs to the user: it must be neither read nor removed.
    EXPECT_TRUE(fs::exists(work.file("1a8o-corrpairs_fr1.txt")));

    // A failing elastic-network run: its own first error line follows ours,
    // naming the user's file rather than the scratch copy zendok was handed.
    std::string failing = fake.file("failing");
    // Counted in the word order of the enm command in test_all_or_nothing.cpp, word 18 is the
    // value of -imol, the structure. The braces are needed, since the shell reads $18 as $1
    // followed by an 8. The line 'reading structure' comes first so that the error line is not
    // simply the first line zendok prints.
    tvtest::WriteAll(failing,
                     "#!/bin/sh\nif [ \"$1\" = -conv ]; then cp \"$3\" \"$5\"; exit 0; fi\n"
                     "echo 'reading structure' >&2\necho \"zendok: error: no atoms selected in ${18}\" >&2\nexit 3\n");
    ::chmod(failing.c_str(), 0755);
    r = tvtest::Tarvelix({"-calc", "-pdb", "1a8o.pdb", "-zendok", failing}, work.str());
    EXPECT_EQ(r.status, 1);
    const std::string first = "error: zendok run failed with exit status 3\n";
    std::size_t at = r.err.find(first);
    ASSERT_NE(at, std::string::npos) << r.err;
    // The search starts at our own line, so zendok's must come after it. The leading newline
    // demands a whole line and may be the very one that ends ours, so the two may be adjacent.
    EXPECT_NE(r.err.find("\nzendok: error: no atoms selected in 1a8o.pdb\n", at), std::string::npos) << r.err;
}

TEST_F(CalcRun, UnreadableStructureNamedByItsOwnName)
{
    tvtest::TempDir fake;
    std::string zendok = RecordingZendok(fake);
    // A directory passes the check of the .pdb ending, so the error has to come from the attempt
    // to read it and carry the system's reason.
    fs::create_directory(work.file("d.pdb"));
    tvtest::RunResult r = tvtest::Tarvelix({"-calc", "-zendok", zendok, "-pdb", "d.pdb"}, work.str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: unable to read file: d.pdb: Is a directory\n");
    EXPECT_EQ(FilesIn(work.str()), std::set<std::string>{"d.pdb"});
    EXPECT_FALSE(fs::exists(fake.file("ZENDOK_RAN")));

    // An empty structure is refused before zendok runs.
    tvtest::WriteAll(work.file("empty.pdb"), "");
    // The recording zendok shows who refuses: tarvelix itself finds that there are no atom
    // records.
    r = tvtest::Tarvelix({"-calc", "-zendok", zendok, "-pdb", "empty.pdb"}, work.str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: no atom records in PDB file: empty.pdb\n");
    EXPECT_FALSE(fs::exists(fake.file("ZENDOK_RAN")));

    // zendok's complaint about the structure names the user's file.
    std::string picky = fake.file("picky");
    // Fails on whatever call comes first and quotes its third word, the path of the structure it
    // was handed.
    tvtest::WriteAll(picky, "#!/bin/sh\necho \"zendok: error: no atom records in PDB file: $3\" >&2\nexit 1\n");
    ::chmod(picky.c_str(), 0755);
    CopyStructure(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("s.pdb"));
    r = tvtest::Tarvelix({"-calc", "-zendok", picky, "-pdb", "s.pdb"}, work.str());
    EXPECT_EQ(r.status, 1);
    // Comparing the whole text shows that the path in zendok's line was replaced by s.pdb, with no
    // trace of the scratch copy's path.
    EXPECT_EQ(r.err,
              "Error while processing input molecule s.pdb: zendok failed with exit status 1\nzendok: error: no "
              "atom records in PDB file: s.pdb\n");
}

// Every progress line ends before the output of the run it announces.
TEST_F(CalcRun, ProgressLinesEndBeforeZendokSpeaks)
{
    CopyStructure(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("1a8o.pdb"));
    tvtest::TempDir fake;
    std::string enm = fake.file("enm");
    // In the call after the conversion, the fifth word is the prefix of the result files, so the
    // pairs file is written where tarvelix looks for it. One pair is enough for the run to
    // succeed.
    tvtest::WriteAll(enm,
                     "#!/bin/sh\nif [ \"$1\" = -conv ]; then cp \"$3\" \"$5\"; exit 0; fi\n"
                     "echo 'zendok summary'\necho '1 2 A::L151 A::E152 0.5' > \"$5-corrpairs_fr1.txt\"\nexit 0\n");
    ::chmod(enm.c_str(), 0755);
    tvtest::RunResult r = tvtest::Tarvelix({"-calc", "-pdb", "1a8o.pdb", "-zendok", enm}, work.str());
    ASSERT_EQ(r.status, 0) << r.err;
    // Standard output that is not a terminal is buffered in full by the C library, so a progress
    // line not flushed before zendok starts would come out after zendok's text. Searching for the
    // three lines as one string pins both their order and that nothing stands between them.
    EXPECT_NE(r.out.find("please wait, elastic network calculation in progress ...\nzendok summary\n"
                         "please wait, reading elastic network correlations ...\n"),
              std::string::npos)
        << r.out;
}

// The table is named after the stored network name, in the working
// directory even when that name leads out of it.
TEST_F(CalcRun, LcsProfileOfANameOutsideTheWorkingDirectory)
{
    fs::create_directory(work.file("sub"));
    CopyStructure(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("1a8o.pdb"));
    // The network is made under a plain name because -name refuses one with a path such as ../x;
    // the text format then lets the test edit the stored name.
    ASSERT_EQ(tvtest::Tarvelix({"-fmt", "txt", "-calc", "-pdb", "1a8o.pdb", "-name", "escaped", "-corrfile",
                                "/dev/null"},
                               work.str())
                  .status,
              0);
    std::string text = tvtest::ReadAll(work.file("escaped.vgr"));
    const auto at = text.find("\nNAME escaped\n");
    ASSERT_NE(at, std::string::npos);
    // Replaces the 14 characters of the line found: two newlines, NAME, a blank and the 7 letters
    // of escaped. The newlines keep the match to a whole line.
    text.replace(at, 14, "\nNAME ../escaped\n");
    tvtest::WriteAll(work.file("escaped.vgr"), text);
    // Started one level down, so that following the stored name ../escaped would put the table in
    // the parent directory, which is still inside the test's own.
    tvtest::RunResult r = tvtest::Tarvelix({"-lcsprof", "../escaped.vgr", "0", "1", "0.5"}, work.file("sub"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(work.file("sub/escaped_lcs_profile.csv")));
    EXPECT_FALSE(fs::exists(work.file("escaped_lcs_profile.csv")));
}

TEST_F(CalcRun, LcsProfile)
{
    CopyStructure(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("1a8o.pdb"));
    // The profile needs a network to read, not its correlations, so an empty pairs file stands in
    // for the elastic network result.
    ASSERT_EQ(tvtest::Tarvelix({"-calc", "-pdb", "1a8o.pdb", "-name", "cap", "-corrfile", "/dev/null"}, work.str()).status,
              0);
    tvtest::RunResult r = tvtest::Tarvelix({"-lcsprof", "cap.vgr", "0", "5", "0.01"}, work.str());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string table = tvtest::ReadAll(work.file("cap_lcs_profile.csv"));
    EXPECT_EQ(table.substr(0, 10), "Imin,Pop%\n");
    // From 0 to 5 in steps of 0.01 there are 500 steps and so 501 rows, both ends included; the
    // heading makes 502 lines.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 502);
    // The comma directly after 4.99 demands a threshold printed without rounding noise, even after
    // some 499 steps.
    EXPECT_NE(table.find("\n4.99,"), std::string::npos);
    EXPECT_NE(table.find("\n0,"), std::string::npos);

    // The row with -1 and abc is wrong in two places and gets the message about the third
    // parameter, which is therefore examined before the second. The row 2, 2 shows that an empty
    // range is refused: the end must be greater than the start. An empty word is quoted as it is,
    // hence the two blanks before "passed".
    struct Case {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"cap.vgr", "0", "1"}, "-lcsprof needs 4 parameters: vgr_file   first_imin   last_imin   step_imin; 3 passed\n"},
        {{"cap.vgr", "0", "1", "1", "1"},
         "-lcsprof needs 4 parameters: vgr_file   first_imin   last_imin   step_imin; 5 passed\n"},
        {{"cap.vgr", "-1", "1", "1"}, "-lcsprof needs a float number >= 0 as second parameter; -1 passed\n"},
        {{"cap.vgr", "", "1", "1"}, "-lcsprof needs a float number >= 0 as second parameter;  passed\n"},
        {{"cap.vgr", ".", "1", "1"}, "-lcsprof needs a float number >= 0 as second parameter; . passed\n"},
        {{"cap.vgr", "-1", "abc", "1"},
         "as third parameter, -lcsprof needs a float number > than the second parameter; abc passed\n"},
        {{"cap.vgr", "2", "2", "1"},
         "as third parameter, -lcsprof needs a float number > than the second parameter; 2 passed\n"},
        {{"cap.vgr", "0", "1", "1e-3"},
         "-lcsprof needs a float number > 0 as fourth parameter; 1e-3 passed: write the number in plain digits, "
         "without an exponent\n"},
        {{"cap.vgr", "0", "1", "-0.5"}, "-lcsprof needs a float number > 0 as fourth parameter; -0.5 passed\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"-lcsprof"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        tvtest::RunResult e = tvtest::Tarvelix(words, work.str());
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.err, c.message);
    }
    tvtest::RunResult missing = tvtest::Tarvelix({"-lcsprof", "none.vgr", "0", "1", "1"}, work.str());
    EXPECT_EQ(missing.status, 1);
    // A network that cannot be read must not leave a table behind, not even one with only the
    // heading.
    EXPECT_FALSE(fs::exists(work.file("none_lcs_profile.csv")));
}

}  // namespace
