/*
 * Calls ZendokMain in the test process with argument lists that must fail, and compares the status
 * and the exact text left on standard error. The first test walks a table of bad command lines and
 * writes no input files. The second puts small PDB structures, a two-model trajectory and a serial
 * list into a temporary directory, builds command lines with one lambda for each kind of run, and
 * also checks that named output files do not exist afterwards. Messages are compared whole, so
 * rewording one in the program means changing its string here too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_binary.h"
#include "zendok/zendok_cli.h"

namespace {

// Every error of a run ends at ZendokMain as one "zendok: error: " line on
// standard error and status 1, whether raised while scanning the options or
// inside the run.
TEST(ZendokBoundary, ErrorsEndAsOneLineAndStatusOne)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The order of the checks matters here: the --CORREL, --ABSCORR, --ENMCUTOFF and --THREADS
    // cases lack -imol as well, yet expect the complaint about their value, so values must be
    // checked before required options. Only the last case, with nothing else wrong, gets the -imol
    // line. The -2 after --ENMCUTOFF must be taken as its value although it starts with a dash.
    const std::vector<Case> cases = {
        {{}, "zendok: error: no run given (see zendok --help)\n"},
        {{"-frobnicate"}, "zendok: error: unknown option or run `-frobnicate'\n"},
        {{"-conv", "-head", "x"}, "zendok: error: more than one run given: -conv and -head\n"},
        {{"-ia", "nonsense"}, "zendok: error: unknown run -ia nonsense\n"},
        {{"-conv", "-imol", "/nonexistent/x.pdb", "-omol", "o.pdb"},
         "zendok: error: unable to read file: /nonexistent/x.pdb\n"},
        {{"-F", "x"}, "zendok: error: -F needs an integer, `x' given\n"},
        {{"-ia", "enm", "--CORREL", "3-1"}, "zendok: error: --CORREL needs a mode range like 1-10, `3-1' given\n"},
        {{"-ia", "enm", "--ABSCORR", "maybe"}, "zendok: error: --ABSCORR needs yes or no, `maybe' given\n"},
        {{"-ia", "enm", "--ENMCUTOFF", "-2"}, "zendok: error: --ENMCUTOFF needs a positive distance\n"},
        {{"-ia", "enm", "--THREADS", "0"}, "zendok: error: --THREADS needs a count from 1 to 1024\n"},
        // The count rule of tarvelix's -tnum: digits alone.
        {{"-ia", "enm", "--THREADS", "+4"}, "zendok: error: --THREADS needs a count from 1 to 1024\n"},
        {{"-ia", "enm", "--THREADS", " 4"}, "zendok: error: --THREADS needs a count from 1 to 1024\n"},
        {{"-ia", "enm", "--THREADS", "1.5"}, "zendok: error: --THREADS needs a count from 1 to 1024\n"},
        {{"-ia", "enm"}, "zendok: error: this run needs the option -imol\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = ZendokMain(c.args);
        // Both captures end before the first EXPECT, so that a failure report is printed to the
        // real output instead of being swallowed.
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The first case has no arguments, so args[0] may be read only after the empty check.
        const std::string what = c.args.empty() ? "(none)" : c.args[0] + " ...";
        EXPECT_EQ(status, 1) << what;
        EXPECT_EQ(err, c.err) << what;
        EXPECT_EQ(out, "") << what;
    }
}

// A structure that cannot be read ends every run that reads it with the same
// line, whichever run reads it: no atom, no atom in the first model, a
// damaged coordinate or residue number (named by file and line), and a serial
// of the fit's list that the structure of a round does not hold (named by
// the file of that round's average).
TEST(ZendokBoundary, BadStructuresEndEveryRunWithTheirLine)
{
    tvtest::TempDir dir;
    auto atom = [](int serial, const char* number, const char* x) {
        // PDB fields sit in fixed columns: serial 7-11, residue number 23-26, x 31-38. An argument
        // wider than its field (5, 4 and 8 characters) would shift the fields after it. A line
        // that keeps to the widths has 66 characters and fits the buffer.
        char line[96];
        std::snprintf(line, sizeof line, "ATOM  %5d  CA  ALA A%4s    %8s   2.000   3.000  1.00  0.00", serial, number, x);
        return std::string(line) + "\n";
    };
    std::string good, other;
    for (int a = 1; a <= 4; ++a) good += atom(a, std::to_string(a).c_str(), std::to_string(a).c_str());
    // Serials 11 to 14 on the same residues and coordinates as `good`, so a lookup of serial 1,
    // the first in sel.txt, fails although the structure itself reads well.
    for (int a = 1; a <= 4; ++a) other += atom(a + 10, std::to_string(a).c_str(), std::to_string(a).c_str());
    const std::string bad = good + atom(5, "5", "  1.2abc");
    const std::map<std::string, std::string> files = {
        {"good.pdb", good},
        {"other.pdb", other},
        {"empty.pdb", "REMARK nothing\nEND\n"},
        {"models.pdb", "MODEL 1\nENDMDL\nMODEL 2\n" + good + "ENDMDL\n"},
        {"bad.pdb", bad},
        {"number.pdb", good + atom(5, " 5x", "1.0")},
        {"traj.pdb", "MODEL 1\n" + good + "ENDMDL\nMODEL 2\n" + good + "ENDMDL\n"},
        {"sel.txt", "1\n2\n3\n"},
    };
    for (const auto& [name, text] : files) tvtest::WriteAll(dir.file(name), text);
    // File names are appended straight to this prefix, so it has to end in a path separator.
    const std::string d = dir.file("");
    // `more` goes after the common options; the average-structure cases use it to add --AVGOUT,
    // --AVGMOL and --ROUNDS.
    auto rmsd = [&](const std::string& mol, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"-nopbc", "-ia", "rmsd", "--SELE", d + "sel.txt", "-imol", d + mol,
                                         "-itrj", d + "traj.pdb", "-otxt", d + "rmsd.txt", "--TRJOUT", d + "fit.dcd"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    auto vgr = [&](const std::string& mol) {
        return std::vector<std::string>{"-nopbc", "-otxt", d + "vgr.txt", "-imol", d + mol, "-itrj", d + "traj.pdb",
                                        "-ia", "VGR", "--TITLE", d + "net", "--SELE", "/*/*/*"};
    };
    auto conv = [&](const std::string& mol) {
        return std::vector<std::string>{"-conv", "-imol", d + mol, "-omol", d + "out.pdb"};
    };
    const std::string noAtoms = "zendok: error: no atom records in PDB file: " + d + "empty.pdb\n";
    const std::string noFirst = "zendok: error: no atom records in the first model of PDB file: " + d + "models.pdb\n";
    const std::string badX = "zendok: error: invalid atom record in " + d +
                             "bad.pdb: line 5: the x field ``1.2abc'' is not a finite number\n";
    // The field is quoted with its padding: " 5x" printed through %4s becomes "  5x". The x field
    // above is quoted without its two leading blanks.
    const std::string badNumber = "zendok: error: invalid atom record in " + d +
                                  "number.pdb: line 5: the residue number field ``  5x'' is not a residue number\n";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"rmsd, no atom", rmsd("empty.pdb"), noAtoms},
        {"VGR, no atom", vgr("empty.pdb"), noAtoms},
        {"conversion, no atom", conv("empty.pdb"), noAtoms},
        {"rmsd, an empty first model", rmsd("models.pdb"), noFirst},
        {"VGR, an empty first model", vgr("models.pdb"), noFirst},
        {"conversion, an empty first model", conv("models.pdb"), noFirst},
        {"rmsd, a damaged coordinate", rmsd("bad.pdb"), badX},
        {"VGR, a damaged coordinate", vgr("bad.pdb"), badX},
        {"conversion, a damaged coordinate", conv("bad.pdb"), badX},
        {"rmsd, a damaged residue number", rmsd("number.pdb"), badNumber},
        {"conversion, a damaged residue number", conv("number.pdb"), badNumber},
        {"rmsd, a damaged average structure",
         rmsd("good.pdb", {"--AVGOUT", d + "avg.pdb", "--AVGMOL", d + "bad.pdb"}), badX},
        {"rmsd, a serial the structure does not hold", rmsd("other.pdb"),
         "zendok: error: atom serial `1' of " + d + "sel.txt is not in " + d + "other.pdb\n"},
        {"rmsd, a serial the average of a round does not hold",
         rmsd("good.pdb", {"--AVGOUT", d + "avg.pdb", "--AVGMOL", d + "other.pdb", "--ROUNDS", "2"}),
         "zendok: error: atom serial `1' of " + d + "sel.txt is not in " + d + "avg.pdb\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = ZendokMain(c.args);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, c.err);
        // The directory is shared and not emptied between cases, so a file left by one case fails
        // the later ones too. The last case names avg.pdb in its message, yet that file must not
        // exist either.
        for (const char* out : {"out.pdb", "fit.dcd", "avg.pdb", "rmsd.txt"})
            EXPECT_FALSE(std::filesystem::exists(d + out)) << out;
    }
}

}  // namespace
