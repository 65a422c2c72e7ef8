// Every plot writer run through the real gnuplot: the picture is a
// 1024x768 PNG, gnuplot has nothing to complain about, hostile caller texts
// stay text, a missing gnuplot is said in one line, and threads drawing at
// once make the same pictures as one thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "output/gnuplot.h"
#include "output/plots.h"
#include "output/stats.h"
#include "lifecycle/process.h"
#include "lifecycle/scratch.h"
#include "e2e/stand_in_drawing.h"
#include "output/file_helpers.h"
#include "support/files.h"
#include "support/outputs.h"

namespace {

using outtest::ReadAll;
using outtest::WriteText;

namespace fs = std::filesystem;

// Width and height from the IHDR chunk, or {0, 0} when the bytes are no PNG.
std::pair<unsigned, unsigned> PngSize(const std::string& bytes)
{
    static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.size() < 24 || bytes.compare(0, 8, kSignature) != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](std::size_t at) {
        unsigned v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

// Data files of every kind the writers plot, written into `dir`.
void WriteFixtures(const std::string& dir)
{
    WriteText(dir + "/dist.csv", "Val,Freq\n1,10\n2,30\n3,25\n4,20\n5,10\n6,5\n");
    WriteText(dir + "/a.csv", "Val,Freq,Pcn\n1,4,20\n2,9,45\n3,5,25\n4,2,10\n");
    WriteText(dir + "/b.csv", "Val,Freq,Pcn\n1,2,10\n2,6,30\n3,9,45\n4,3,15\n");
    WriteText(dir + "/pair.csv", "Val,Freq1,Freq2\n1,10,5\n2,40,20\n3,30,45\n4,20,30\n");
    WriteText(dir + "/a.dat", "3 0 1 2 \n0 5 9 1 \n1 2 4 8 \n2 0 0 3 \n");
    WriteText(dir + "/b.dat", "3 0 1 2 \n0 1 2 1 \n1 2 4 3 \n2 0 0 3 \n");
    WriteText(dir + "/signed.dat", "3 0 1 2 \n0 5 -9 1 \n1 -2 4 8 \n2 0 0 -3 \n");
}

struct PlotJob {
    const char* name;
    // Draws into png, with text in every label, title and name.
    std::function<void(const std::string& dir, const std::string& png, const std::string& text)> draw;
};

std::vector<PlotJob> AllWriters()
{
    return {
        {"distribution", [](const std::string& d, const std::string& png,
                            const std::string& t) { PlotDistribution(d + "/dist.csv", 1, 2, t, t, png); }},
        {"two curves",
         [](const std::string& d, const std::string& png, const std::string& t) {
             PlotTwoCurves({d + "/a.csv", 1, 2}, {d + "/b.csv", 1, 2}, {t, "#FF8000"}, {t + "2", "#CD80FF"},
                           {t, t, png});
         }},
        {"two curves one file",
         [](const std::string& d, const std::string& png, const std::string& t) {
             PlotTwoCurvesOneFile(d + "/pair.csv", 1, 2, 3, {t, "#FF8000"}, {t + "2", "#CD80FF"}, {t, t, png});
         }},
        {"curves",
         [](const std::string& d, const std::string& png, const std::string& t) {
             PlotCurves({d + "/a.csv", d + "/b.csv", d + "/pair.csv"}, {1, 1, 1}, {3, 3, 2}, {t, "B", "C"},
                        {"#FF8000", "#CD80FF", "#00A000"}, t, t, png);
         }},
        {"two bars", [](const std::string&, const std::string& png,
                        const std::string& t) { PlotTwoBars(t, t + "2", "#FF8000", "#CD80FF", t, png, 10, 7); }},
        {"two bars err",
         [](const std::string&, const std::string& png, const std::string& t) {
             PlotTwoBarsErr({t, "#FF8000", 2, 0.5f}, {t + "2", "#CD80FF", 3, 1}, t, png);
         }},
        {"three bars",
         [](const std::string&, const std::string& png, const std::string& t) {
             PlotThreeBars({t, "#FF8000", 1}, {"Shared", "#00A000", 5}, {t + "2", "#CD80FF", 3}, t, png);
         }},
        {"bars",
         [](const std::string&, const std::string& png, const std::string& t) {
             PlotBars({4, 2, 9, 1500000}, {t, "b", "c", "d"}, {"#FF8000", "#00A000", "#CD80FF", "#0000FF"}, t,
                      png);
         }},
        {"map smooth", [](const std::string& d, const std::string& png,
                          const std::string& t) { PlotMatrixMap(d + "/a.dat", t, t, t, png, true, 0.0f); }},
        {"map cells", [](const std::string& d, const std::string& png,
                         const std::string& t) { PlotMatrixMap(d + "/a.dat", t, t, t, png, false, 0.0f); }},
        {"map signed", [](const std::string& d, const std::string& png,
                          const std::string& t) { PlotMatrixMap(d + "/signed.dat", t, t, t, png, true, 9.0f); }},
        {"side by side smooth",
         [](const std::string& d, const std::string& png, const std::string& t) {
             PlotTwoMatricesSideBySide(d + "/a.dat", d + "/b.dat", t, t + "2", {t, t, png}, {t, 9.0f, true});
         }},
        {"side by side cells",
         [](const std::string& d, const std::string& png, const std::string& t) {
             PlotTwoMatricesSideBySide(d + "/a.dat", d + "/b.dat", t, t + "2", {t, t, png}, {t, 9.0f, false});
         }},
        {"overlay",
         [](const std::string& d, const std::string& png, const std::string& t) {
             PlotTwoMatricesOverlay(d + "/signed.dat", t, t + "2", t, t, t, 9.0f, png);
         }},
    };
}

std::set<std::string> Listing(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// The real gnuplot first on PATH drawing on a quarter of the writers'
// canvas, for the tests of what it is handed (texts, names, threads) rather
// than of the picture itself: a script whose terminal line asks for 1024x768
// gets 512x384, any other is drawn as it stands (the writers' own size is
// drawn by EveryWriterDrawsA1024By768PngWithoutComplaint).
class QuarterCanvasGnuplot : public tvtest::RealGnuplotWrapped {
public:
    static constexpr std::pair<unsigned, unsigned> kSize{512, 384};

    QuarterCanvasGnuplot()
        : RealGnuplotWrapped([](const std::string& real) {
              return Filled("#!/bin/sh\nsed '/^set terminal /s/ size 1024,768 / size 512,384 /' | exec '@REAL@' \"$@\"\n",
                            real);
          })
    {
    }
};

TEST(GnuplotRuns, EveryWriterDrawsA1024By768PngWithoutComplaint)
{
    ScratchDir dir;
    WriteFixtures(dir.Path());
    for (const PlotJob& job : AllWriters()) {
        const std::string png = dir.File("plot.png");
        fs::remove(png);
        ::testing::internal::CaptureStderr();
        job.draw(dir.Path(), png, "Frames %");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << job.name;
        EXPECT_EQ(PngSize(ReadAll(png)), (std::pair<unsigned, unsigned>{1024, 768})) << job.name;
    }
}

TEST(GnuplotRuns, HostileCallerTextsStayText)
{
    ScratchDir dir;
    WriteFixtures(dir.Path());
    const std::set<std::string> before = Listing(dir.Path());
    const std::string text = "'it''s \"q\" $(touch pwned) `touch pwned2` \\ @x\nnext";
    const std::string png = "h'\"$(touch pwned3)`touch pwned4`.png";
    tvtest::InDirectory cwd(dir.Path());
    const QuarterCanvasGnuplot gnuplot;
    for (const PlotJob& job : AllWriters()) {
        fs::remove(png);
        ::testing::internal::CaptureStderr();
        job.draw(".", png, text);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << job.name;
        EXPECT_EQ(PngSize(ReadAll(png)), QuarterCanvasGnuplot::kSize) << job.name;
        std::set<std::string> expected = before;
        expected.insert(png);
        EXPECT_EQ(Listing("."), expected) << job.name;
    }
}

TEST(GnuplotRuns, QuotedCallerTextsReachGnuplotAsGiven)
{
    const std::string texts[] = {
        "plain", "it's", "''", "say \"hi\"", "back\\slash \\n", "`touch pwned`", "$(touch pwned) $HOME",
        "@macro", "a\nb", "%s %d", "tab\there", "\\140", "'", "'lead", "two''in a row", "'''", "\n'x",
    };
    ScratchDir dir;
    tvtest::InDirectory cwd(dir.Path());
    // One gnuplot prints them all, each text in both quotings, a line each
    // (gnuplot stops at the first line it cannot read).
    GnuplotScript prints;
    std::vector<std::string> expected;
    for (const std::string& text : texts) {
        std::string line = text;
        for (char& c : line)
            if (c == '\n') c = ' ';
        prints.push_back("print " + GnuplotString(text));
        prints.push_back("print \"" + GnuplotDoubleQuoted(text) + "\"");
        expected.insert(expected.end(), {line, line});
    }
    ProcessSpec spec;
    spec.argv = {"gnuplot"};
    spec.input = GnuplotInputText(prints);
    spec.bCaptureOut = true;
    spec.bCaptureErr = true;
    const ProcessResult result = RunProcess(spec);
    EXPECT_EQ(result.iStatus, 0) << result.sErr;
    const std::vector<std::string> printed = tvtest::Lines(result.sErr);
    EXPECT_TRUE(result.sErr.empty() || result.sErr.back() == '\n') << result.sErr;
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(k < printed.size() ? printed[k] : std::string("(nothing)"), expected[k])
            << texts[k / 2] << (k % 2 ? " in double quotes" : " in single quotes");
    EXPECT_EQ(printed.size(), expected.size()) << result.sErr;
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(GnuplotRuns, FileNamesAreReadAsFilesWhateverTheyHold)
{
    // Names that gnuplot would read as a command to run, as inline data, as a
    // data block or as shell text if they were not kept as plain file names.
    const std::pair<const char*, const char*> cases[] = {
        {"<touch pwned", "|touch pwned2"},
        {"  <touch pwned", "  |touch pwned2"},
        {"-", "-d.png"},
        {"$data", "$data.png"},
        {"it's $(touch pwned) `touch pwned2`.csv", "it's $(touch pwned) `touch pwned2`.png"},
        {"'lead''s \"q\".csv", "'lead''s \"q\".png"},
    };
    const QuarterCanvasGnuplot gnuplot;
    for (const auto& [csv, png] : cases) {
        ScratchDir dir;
        WriteFixtures(dir.Path());
        tvtest::InDirectory cwd(dir.Path());
        fs::copy_file("dist.csv", csv);
        const std::set<std::string> before = Listing(".");
        ::testing::internal::CaptureStderr();
        PlotDistribution(csv, 1, 2, "x", "y", png);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << csv;
        EXPECT_EQ(PngSize(ReadAll(png)), QuarterCanvasGnuplot::kSize) << png;
        std::set<std::string> expected = before;
        expected.insert(png);
        EXPECT_EQ(Listing("."), expected) << csv;
    }
}

TEST(GnuplotRuns, MissingGnuplotIsSaidInOneLineAndTheTablesAreStillWritten)
{
    ScratchDir dir;
    WriteFixtures(dir.Path());
    ScratchDir emptyPath;
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", emptyPath.Path().c_str(), 1);
    ::testing::internal::CaptureStderr();
    PlotDistribution(dir.File("dist.csv"), 1, 2, "Val", "Frames %", dir.File("d.png"));
    WriteStatsTable(dir.File("d_dist_info.csv"), dir.File("dist.csv"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(err.rfind("warning: unable to draw " + dir.File("d.png") + ": gnuplot ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_FALSE(fs::exists(dir.File("d.png")));
    EXPECT_EQ(ReadAll(dir.File("d_dist_info.csv")).rfind("Statistic,Value\nMinValue,1\n", 0), 0u);
}

TEST(GnuplotRuns, AChartOfZerosIsStillDrawn)
{
    ScratchDir dir;
    const std::string png = dir.File("zeros_hist.png");
    // Two zero bars: the y range would be [0:0], which gnuplot refuses.
    ::testing::internal::CaptureStderr();
    PlotTwoBars("net1", "net2", "#FF8000", "#CD80FF", "Number Of Hubs", png, 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(PngSize(ReadAll(png)), (std::pair<unsigned, unsigned>{1024, 768}));
}

TEST(GnuplotRuns, WarningsOfADrawnPictureArePassedOnAfterItsName)
{
    ScratchDir dir;
    // All counts 0: gnuplot widens the empty y range, says so and draws.
    WriteText(dir.File("zeros.csv"), "Val,Freq\n1,0\n2,0\n3,0\n");
    const std::string png = dir.File("zeros.png");
    ::testing::internal::CaptureStderr();
    PlotDistribution(dir.File("zeros.csv"), 1, 2, "Val", "Number Of Paths", png);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(PngSize(ReadAll(png)), (std::pair<unsigned, unsigned>{1024, 768}));
    EXPECT_EQ(err.find("warning: unable to draw"), std::string::npos) << err;
    EXPECT_NE(err.find(png + ": Warning: empty y range [0:0], adjusting to [0:1]\n"), std::string::npos) << err;
    // Every line is the picture's.
    for (std::size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) EXPECT_EQ(err.compare(at, png.size(), png), 0) << err;
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(dir.Path())) files.insert(e.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"zeros.csv", "zeros.png"}));
}

TEST(GnuplotRuns, AChartGnuplotRefusesLeavesNoEmptyPicture)
{
    ScratchDir dir;
    const std::string png = dir.File("missing_map.png");
    // The matrix file is missing: gnuplot gives up after it has opened the picture.
    ::testing::internal::CaptureStderr();
    PlotMatrixMap(dir.File("no_such.dat"), "X", "Y", "CB", png, false, 0.0f);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("warning: unable to draw " + png + ": gnuplot exited with status 1 (", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_FALSE(fs::exists(png));
}

TEST(GnuplotRuns, LegendNamesAreDrawnAsTheyStand)
{
    ScratchDir dir;
    WriteFixtures(dir.Path());
    const std::string png = dir.File("overlay.png");
    // Underscores and braces are markup in gnuplot's enhanced text; network
    // names in the legend must not be read as markup.
    const QuarterCanvasGnuplot gnuplot;
    ::testing::internal::CaptureStderr();
    PlotTwoMatricesOverlay(dir.File("signed.dat"), "adk_open}", "adk_{closed", "X", "Y", "CB", 9.0f, png);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(PngSize(ReadAll(png)), QuarterCanvasGnuplot::kSize);
}

TEST(GnuplotRuns, WritersGivenNothingToPlotSaySo)
{
    ScratchDir dir;
    const std::string png = dir.File("p.png");
    const std::vector<std::function<void()>> calls = {
        [&] { PlotCurves({"a.csv"}, {1}, {2}, {"A"}, {"red"}, "X", "Y", png); },
        [&] { PlotCurves({"a.csv", "b.csv"}, {1, 1}, {2, 2}, {"A"}, {"red", "blue"}, "X", "Y", png); },
        [&] { PlotBars({3}, {"a"}, {"red"}, "Y", png); },
        [&] { PlotBars({3, 4}, {"a", "b"}, {"red"}, "Y", png); },
    };
    for (const auto& call : calls) {
        ::testing::internal::CaptureStderr();
        call();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "warning: unable to draw " + png + ": gnuplot not run (nothing to plot)\n");
        EXPECT_FALSE(fs::exists(png));
    }
}

// The writers differ only in the script they hand the one drawing runner,
// which threads share: a writer of each kind of input (a table file, data
// in the script, a matrix file, two matrices in one picture) stands for
// them all, the maps drawn as cells (an interpolated map costs gnuplot a
// few times as long and hands the runner nothing else), on a quarter canvas.
TEST(GnuplotRuns, EightThreadsDrawTheSamePicturesAsOne)
{
    ScratchDir dir;
    WriteFixtures(dir.Path());
    const QuarterCanvasGnuplot gnuplot;
    std::vector<PlotJob> jobs;
    for (const PlotJob& job : AllWriters())
        for (const char* kind : {"distribution", "bars", "map cells", "side by side cells"})
            if (std::string(job.name) == kind) jobs.push_back(job);
    ASSERT_EQ(jobs.size(), 4u);
    // Thread t draws the writer t % 4: all eight draw at once, every writer
    // in two of them at the same time, different writers side by side.
    auto drawn = [](std::size_t t, std::size_t j) { return t % 4 == j; };
    auto drawAll = [&](const std::string& sub, const std::function<bool(std::size_t)>& which) {
        fs::create_directory(sub);
        for (std::size_t j = 0; j < jobs.size(); ++j)
            if (which(j)) jobs[j].draw(dir.Path(), sub + "/p" + std::to_string(j) + ".png", "Label");
    };
    drawAll(dir.File("one"), [](std::size_t) { return true; });
    ::testing::internal::CaptureStderr();
    RunJobsInThreads(8, [&](std::size_t t) {
        drawAll(dir.File("t" + std::to_string(t)), [&](std::size_t j) { return drawn(t, j); });
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const std::string reference = ReadAll(dir.File("one/p" + std::to_string(j) + ".png"));
        ASSERT_EQ(PngSize(reference), QuarterCanvasGnuplot::kSize) << jobs[j].name;
        for (std::size_t t = 0; t < 8; ++t)
            if (drawn(t, j)) {
                EXPECT_TRUE(ReadAll(dir.File("t" + std::to_string(t) + "/p" + std::to_string(j) + ".png")) == reference)
                    << jobs[j].name << " thread " << t;
            }
    }
}

// The colour range gnuplot used for each panel of the side-by-side maps,
// drawn as text on standard output (the range is the script's, not the
// terminal's; the pictures are drawn in the tests above).
std::string PanelColourRanges(const GnuplotScript& script)
{
    GnuplotScript probed;
    for (const std::string& line : script) {
        if (line.rfind("set terminal ", 0) == 0) {
            probed.push_back("set terminal dumb");
            continue;
        }
        if (line.rfind("set output ", 0) == 0) continue;
        probed.push_back(line);
        if (line.rfind("splot ", 0) == 0 || line.rfind("plot ", 0) == 0)
            probed.push_back("print GPVAL_CB_MIN, GPVAL_CB_MAX");
    }
    ProcessSpec spec;
    spec.argv = {"gnuplot"};
    spec.input = GnuplotInputText(probed);
    spec.bCaptureOut = true;
    spec.bCaptureErr = true;
    return RunProcess(spec).sErr;
}

TEST(GnuplotRuns, SideBySideMapsKeepTheirCommonColourRange)
{
    ScratchDir dir;
    WriteFixtures(dir.Path());  // a.dat peaks at 9, b.dat at 4
    for (const bool smooth : {true, false}) {
        const GnuplotScript script = PlotTwoMatricesSideBySideScript(
            dir.File("a.dat"), dir.File("b.dat"), "a", "b", {"x", "y", dir.File("two.png")}, {"z", 12.0f, smooth});
        EXPECT_EQ(PanelColourRanges(script), "0.0 12.0\n0.0 12.0\n") << smooth;
    }
}

}  // namespace
