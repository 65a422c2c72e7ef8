// The option scan of the network difference: defaults of each network's
// kind, plain and numbered forms, and the message and status of bad values.
// The selector words "pdb" and "trj" stand for network files of those kinds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "compare/cmd_vgrdiff.h"
#include "support/files.h"
#include "util/error.h"
#include "util/globalenv.h"

namespace {

// One refused command line: the words added after a valid pair of -vgr1 and -vgr2 selectors, the
// whole expected message, and the status that the FatalError must carry.
struct BadCase {
    std::vector<std::string> words;
    std::string message;
    int status;
};

// Rows with two bad options show that the report follows the sorted option names and not their
// place on the line. With "-perttype both -gly maybe" the -gly error comes first, since "-gly"
// sorts before "-perttype". An unknown option takes its turn in the same order: -abc is reported
// before a bad -cons, but -zzz only after it.
TEST(VgrDiffOptions, BadValuesReportTheFirstWordInByteOrder)
{
    // The status depends on the exact word and not on the kind of error: a bad -gly2 gives 2 while
    // -gly and -gly1 give 1. In the row for a negative -pert, the "#4" of the message is the index
    // of that word counted from zero, after the four selector words.
    const std::vector<BadCase> cases = {
        {{"-gly2", "maybe"}, "error: invalid values passed to -gly2 option; ``maybe''", 2},
        {{"-gly1", "maybe"}, "error: invalid values passed to -gly1 option; ``maybe''", 1},
        {{"-gly", "maybe"}, "error: invalid values passed to -gly option; ``maybe''", 1},
        {{"-perttype", "both"},
         "error: invalid values passed to -perttype option; ``both''; valid values are: force (default), freq", 2},
        {{"-freq", "abc"}, "error: -freq needs a real number: ``abc`` passed", 1},
        {{"-freq2", "1e3"}, "error: -freq2 needs a real number: ``1e3`` passed", 1},
        {{"-cons1", "x"}, "error: -cons1 needs a real number: ``x`` passed", 1},
        {{"-pert", "p"}, "error: -pert needs a real number: ``p`` passed", 1},
        {{"-mergeclust2", "all"},
         "error: invalid value passed to -mergeclust2: ``all'', valid values are: no, freq, imin", 1},
        {{"-abc", "1", "-cons", "x"}, "error: unknown/invalid option passed: ``-abc''", 1},
        {{"-zzz", "1", "-cons", "x"}, "error: -cons needs a real number: ``x`` passed", 1},
        {{"-pdb", "a.pdb"}, "error: unknown/invalid option passed: ``-pdb''", 1},
        {{"-freq3", "1"}, "error: unknown/invalid option passed: ``-freq3''", 1},
        {{"-pert", "-5"}, "error: value for option #4 ``-pert'' must not be negative: ``-5'' passed", 1},
        {{"-perttype", "both", "-gly", "maybe"}, "error: invalid values passed to -gly option; ``maybe''", 1},
    };
    for (const BadCase& tc : cases) {
        std::vector<std::string> words = {"-vgr1", "pdb", "-vgr2", "trj"};
        words.insert(words.end(), tc.words.begin(), tc.words.end());
        try {
            ScanVgrDiffOptions(words);
            // A non-fatal failure, so the remaining rows still run when one bad value is accepted.
            ADD_FAILURE() << "accepted: " << tc.message;
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()), tc.message);
            EXPECT_EQ(e.Status(), tc.status) << tc.message;
        }
    }
}

// A numbered option beats the plain one in either order: 60 for -freq and 70 for -freq1 give 70
// and 60 whichever comes first. A repeated option keeps its last value, so -cons 5 followed by
// -cons 7 gives 7 for both networks.
TEST(VgrDiffOptions, KindsAndOverrides)
{
    // The fields ending in 1 belong to the first network, here of kind pdb, and those ending in 2
    // to the second, of kind trj. The row without words holds the bare defaults, which differ by
    // kind: 100 and "imin" against 50 and "imin2".
    struct Case {
        std::vector<std::string> words;
        float freq1, freq2, cons1, cons2;
        std::string merge1, merge2;
        bool gly1, gly2;
    };
    const std::vector<Case> cases = {
        {{}, 100, 50, 0, 0, "imin", "imin2", true, true},
        {{"-freq", "60", "-freq1", "70"}, 70, 60, 0, 0, "imin", "imin2", true, true},
        {{"-freq1", "70", "-freq", "60"}, 70, 60, 0, 0, "imin", "imin2", true, true},
        {{"-cons", "5", "-cons", "7"}, 100, 50, 7, 7, "imin", "imin2", true, true},
        {{"-mergeclust", "imin2"}, 100, 50, 0, 0, "imin2", "imin2", true, true},
        {{"-mergeclust2", "no", "-gly", "no", "-gly2", "true"}, 100, 50, 0, 0, "imin", "no", false, true},
        {{"-freq", "100", "-freq2", "+5"}, 100, 5, 0, 0, "imin", "imin2", true, true},
    };
    for (const Case& tc : cases) {
        std::vector<std::string> words = {"-vgr1", "pdb", "-vgr2", "trj"};
        words.insert(words.end(), tc.words.begin(), tc.words.end());
        const VgrDiffOptions o = ScanVgrDiffOptions(words).options;
        // The added words name the failing row, since all rows share the same checks.
        const std::string what = ::testing::PrintToString(tc.words);
        EXPECT_EQ(o.net[0].fMinFreq, tc.freq1) << what;
        EXPECT_EQ(o.net[1].fMinFreq, tc.freq2) << what;
        EXPECT_EQ(o.net[0].fMinCons, tc.cons1) << what;
        EXPECT_EQ(o.net[1].fMinCons, tc.cons2) << what;
        EXPECT_EQ(o.net[0].sMergeClust, tc.merge1) << what;
        EXPECT_EQ(o.net[1].sMergeClust, tc.merge2) << what;
        EXPECT_EQ(o.net[0].bGlyFlag, tc.gly1) << what;
        EXPECT_EQ(o.net[1].bGlyFlag, tc.gly2) << what;
    }
}

TEST(VgrDiffOptions, FilesNamesPertAndDrawingKeys)
{
    // The scan reads the drawing modes from the global vgrenv, so the old values are kept here and
    // put back before the checks; later tests in the same process then see what they had before.
    const std::string colour = vgrenv.sColorMode, size = vgrenv.sSizeMode;
    vgrenv.sColorMode = "force";
    vgrenv.sSizeMode = "auto";
    const VgrDiffOptions o =
        ScanVgrDiffOptions({"-vgr1", "pdb", "-vgr2", "pdb", "-name", "run1", "-pert", "0", "-outval", "v.txt",
                            "-outval2", "w.txt", "-labfile1", "l.lab", "-pdb2", "x.pdb", "-perttype", "freq"})
            .options;
    vgrenv.sColorMode = colour;
    vgrenv.sSizeMode = size;
    EXPECT_EQ(o.sDiffName, "run1");
    // Zero is the lowest value accepted for -pert; the table of bad values shows -5 refused.
    EXPECT_EQ(o.fMinPert, 0.0f);
    EXPECT_EQ(o.net[0].sOutValFile, "v.txt");
    // The plain -outval reaches both networks, and -outval2 then replaces it for the second one
    // only.
    EXPECT_EQ(o.net[1].sOutValFile, "w.txt");
    EXPECT_EQ(o.net[0].sLabFile, "l.lab");
    EXPECT_EQ(o.net[1].sLabFile, "");
    EXPECT_EQ(o.net[0].sMapPdb, "");
    EXPECT_EQ(o.net[1].sMapPdb, "x.pdb");
    EXPECT_EQ(o.sPertType, "freq");
    // With the colour mode at "force" and the size mode at "auto", the colour modes come out empty
    // while the sizes get the perturbation keys.
    EXPECT_EQ(o.sHubColorMode, "");
    EXPECT_EQ(o.sLinkColorMode, "");
    EXPECT_EQ(o.sHubSizeMode, "hpert");
    EXPECT_EQ(o.sLinkSizeMode, "lpert");
    // Both networks are of kind pdb here, so the default frequency of 100 applies to each.
    EXPECT_EQ(o.net[0].fMinFreq, 100.0f);

    const VgrDiffOptions p = ScanVgrDiffOptions({"-vgr1", "trj", "-vgr2", "pdb", "-pert", "+12.5"}).options;
    EXPECT_EQ(p.fMinPert, 12.5f);
    EXPECT_EQ(p.sDiffName, "vgrdiff");
    EXPECT_EQ(p.sPertType, "");  // chosen from the first network once it is loaded
}

// A file called "trj" in the working directory wins over the selector word of the same spelling:
// it is opened and fails as a network.
TEST(VgrDiffOptions, AFileNamedLikeASelectorIsReadForItsKind)
{
    // The process id keeps test processes that run at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("vgrdiff-kind-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        tvtest::InDirectory cwd(dir);
        {
            // The stream lives in a block of its own so that the text is flushed and the file
            // closed before the scan reads it.
            std::ofstream out("trj");
            out << "not a network\n";
        }
        try {
            ScanVgrDiffOptions({"-vgr1", "trj", "-vgr2", "pdb"});
            ADD_FAILURE();
        } catch (const FatalError& e) {
            // Searching backwards from position 0 can match only at the start, so this checks a
            // prefix and leaves the rest of the message free.
            EXPECT_EQ(std::string(e.what()).rfind("error: invalid or corrupted file: trj", 0), 0u) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

// The bad -freq value is on the line too, yet the file error is the one reported.
TEST(VgrDiffOptions, AMissingFileIsReportedBeforeBadValues)
{
    try {
        ScanVgrDiffOptions({"-vgr1", "/nonexistent/none.vgr", "-vgr2", "pdb", "-freq", "x"});
        ADD_FAILURE();
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "unable to open vgr file: /nonexistent/none.vgr: No such file or directory");
        EXPECT_EQ(e.Status(), 1);
    }
}

}  // namespace
