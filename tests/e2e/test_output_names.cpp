// Output names taken from a network's stored NAME, through the binary: the
// pictures of a network whose name begins with "$" (which gnuplot would take
// for a data block) and the base name of a NAME that holds a directory part.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "shipped_network.h"
#include "stand_in_drawing.h"
#include "support/outputs.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

using tvtest::FilesIn;

bool OnPath(const std::string& program) { return !tvtest::FindOnPath(program).empty(); }

// The PNG files of a directory whose names begin with `prefix`, without it.
std::set<std::string> Pictures(const std::string& dir, const std::string& prefix)
{
    std::set<std::string> out;
    for (const std::string& name : FilesIn(dir))
        if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
            out.insert(name.substr(prefix.size()));
    return out;
}

// The text of a file with every line "from" replaced by "to".
std::string WithLine(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out += (line == from ? to : line) + "\n";
    return out;
}

}  // namespace

TEST(OutputNames, ANameBeginningWithADollarKeepsItsPictures)
{
    if (!OnPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
    tvtest::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(tvtest::CalcNetwork(dir, "1a8o"));
    // The same network under a plain name and under "$net", each in a directory of its own.
    for (const std::string name : {"net", "$net"}) {
        fs::create_directory(dir.file(name));
        fs::copy_file(dir.file("1a8o.vgr"), dir.file(name + "/n.vgr"));
        const tvtest::RunResult r = tvtest::Tarvelix({"-chname", "n.vgr", name}, dir.file(name));
        ASSERT_EQ(r.status, 0) << r.err;
    }
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"-psg", "n.vgr"}, std::vector<std::string>{"-paths", "n.vgr"}}) {
        SCOPED_TRACE(command[0]);
        for (const std::string name : {"net", "$net"}) {
            // gnuplot itself reads the name that begins with "$" (and
            // plots it without its pixels); the pictures of the plain name,
            // which every drawing test reads, are put in place under their
            // names by a stand-in.
            std::optional<tvtest::StandInGnuplot> standIn;
            std::optional<tvtest::GnuplotWithoutPixels> reading;
            if (name[0] != '$')
                standIn.emplace();
            else
                reading.emplace();
            const tvtest::RunResult r = tvtest::Tarvelix(command, dir.file(name));
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("unable to draw"), std::string::npos) << name << ": " << r.err;
        }
        const std::set<std::string> plain = Pictures(dir.file("net"), "net_");
        EXPECT_FALSE(plain.empty());
        EXPECT_EQ(Pictures(dir.file("$net"), "$net_"), plain);
    }
}

TEST(OutputNames, TrajectoryPlotsTakeTheBaseNameOfTheStoredName)
{
    const std::string data = std::string(TV_TEST_DATA) + "/trjplots/";
    struct Case {
        std::string stored;  // NAME of the first network
        std::string stem;    // what the files of -tsplots begin with
        std::string diffStem;
    } cases[] = {
        {"../evil", "evil_tsplot_", "tsdiffplot_evil_vs_mut_"},
        {"/abs/path/evil", "evil_tsplot_", "tsdiffplot_evil_vs_mut_"},
        {"$wt", "$wt_tsplot_", "tsdiffplot_$wt_vs_mut_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // gnuplot itself reads the name that begins with "$" (and plots it
        // without its pixels); the pictures of the others are put in place
        // under their names by a stand-in.
        std::optional<tvtest::StandInGnuplot> standIn;
        std::optional<tvtest::GnuplotWithoutPixels> reading;
        if (c.stored[0] != '$')
            standIn.emplace();
        else
            reading.emplace();
        const bool drawn = OnPath("gnuplot");
        tvtest::TempDir dir;
        const std::string work = dir.file("work");
        fs::create_directory(work);
        tvtest::WriteAll(work + "/wt.vgr", WithLine(tvtest::ReadAll(data + "wt.vgr"), "NAME wt", "NAME " + c.stored));
        fs::copy_file(data + "mut.vgr", work + "/mut.vgr");
        tvtest::RunResult r = tvtest::Tarvelix({"-tsplots", "wt.vgr", "-dist", "Links", "-surf", "X,Y"}, work);
        ASSERT_EQ(r.status, 0) << r.err;
        r = tvtest::Tarvelix({"-tsdiffplots", "-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-dist", "Links"}, work);
        ASSERT_EQ(r.status, 0) << r.err;

        std::set<std::string> expected = {"wt.vgr", "mut.vgr"};
        for (const char* suffix : {"Links_dist.csv", "Links_dist_info.csv", "X_vs_Y_surfmat.dat",
                                   "X_vs_Y_surfmat_info.dat"})
            expected.insert(c.stem + suffix);
        for (const char* suffix : {"Links_dist.csv", "Links_dist_info.csv"}) expected.insert(c.diffStem + suffix);
        if (drawn) {
            expected.insert(c.stem + "Links_dist.png");
            expected.insert(c.stem + "X_vs_Y_surfmat.png");
            expected.insert(c.diffStem + "Links_dist.png");
        }
        EXPECT_EQ(FilesIn(work), expected);
        EXPECT_EQ(FilesIn(dir.str()), std::set<std::string>{"work"});  // nothing beside the working directory
    }
}
