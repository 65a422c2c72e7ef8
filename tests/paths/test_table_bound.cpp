// The byte bound of the paths table under -writeptable auto: below it the
// table is the one written without a bound, past it the rows are left out
// (the blank notice, no temporary file left, one line on standard output)
// while the count, the statistics and the pool stay those of the whole run.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "paths/cmd_paths.h"
#include "paths_fixtures.h"
#include "util/globalenv.h"

namespace {

using pathtest::InDir;

// A 4 x 6 grid of nodes: many shortest paths between most pairs.
VGRClass GridNet()
{
    std::vector<std::pair<std::string, std::string>> links;
    auto id = [](int r, int c) { return "A:A:K" + std::to_string(r * 10 + c); };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) {
            if (c + 1 < 6) links.emplace_back(id(r, c), id(r, c + 1));
            if (r + 1 < 4) links.emplace_back(id(r, c), id(r + 1, c));
        }
    VGRClass net = pathtest::LinksNet(links);
    net.sName = "grid";
    return net;
}

struct TableRun {
    std::string table, info, out;
    std::int64_t paths = 0;
    std::vector<std::string> pathLinks;
    std::set<std::string> files;  // what the run left in its directory
};

TableRun RunGrid(const PathsSearchOptions& base, int threads)
{
    VGRClass net = GridNet();
    PathsFilter f = pathtest::DefaultFilter();
    f.sCorrMode = "a1t";
    f.fMinCorr = 0.0f;  // every inner node counts as correlated
    f.iPairStep = 1;
    net.fMinCorr = f.fMinCorr;
    PathsSearchOptions o = base;
    o.bDrawPlots = false;
    o.iThreads = threads;
    InDir dir;
    testing::internal::CaptureStdout();
    CalcPathsRun(net, f, o);
    TableRun r;
    r.out = testing::internal::GetCapturedStdout();
    r.table = dir.Read("grid_pathstable.csv");
    r.info = dir.Read("grid_pathstable_info.csv");
    r.paths = net.iNumOfPaths;
    r.pathLinks = net.vsPathsLinks;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) r.files.insert(e.path().filename());
    return r;
}

PathsSearchOptions Bound(std::int64_t maxBytes)
{
    PathsSearchOptions o;
    o.bBoundTable = true;
    o.iTableMaxBytes = maxBytes;
    return o;
}

const char* const kBlank = "\n*** this file has been intentionally left blank ***\n\n";

}  // namespace

TEST(PathsTableBound, RowsStayWithinTheBoundOrAreAllLeftOut)
{
    SetDefaultEnv();
    const TableRun whole = RunGrid(PathsSearchOptions{}, 1);
    const std::int64_t size = static_cast<std::int64_t>(whole.table.size());
    ASSERT_GT(whole.paths, 200);
    ASSERT_EQ(whole.out, "");

    // A table of exactly the bound, and any below the production bound, is
    // the table written without one, byte for byte.
    for (const std::int64_t bound : {size, kAutoPathsTableMaxBytes}) {
        const TableRun r = RunGrid(Bound(bound), 1);
        EXPECT_EQ(r.table, whole.table) << bound;
        EXPECT_EQ(r.out, "") << bound;
    }

    // One byte less, a bound passed in the middle of the rows (on one and on
    // four threads) and one the header alone passes.
    struct Case {
        std::int64_t bound;
        int threads;
        std::string figure;
    } cases[] = {
        {size - 1, 1, std::to_string(size - 1) + " bytes"},
        {size / 3, 4, std::to_string(size / 3) + " bytes"},
        {10, 1, "10 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bound);
        const TableRun r = RunGrid(Bound(c.bound), c.threads);
        EXPECT_EQ(r.table, kBlank);
        EXPECT_EQ(r.out, std::to_string(whole.paths) + " paths found: the rows of grid_pathstable.csv are left out, "
                                                       "as they would pass " + c.figure +
                             "; -writeptable yes writes them\n");
        EXPECT_EQ(r.paths, whole.paths);
        EXPECT_EQ(r.info, whole.info);
        EXPECT_EQ(r.pathLinks, whole.pathLinks);
        EXPECT_EQ(r.files, whole.files);  // no temporary file left behind
    }
}

// Rows that -writeptable auto leaves out for the size of the network are
// named on standard output as rows past the byte bound are; a table mode
// that asks for no rows says nothing.
TEST(PathsTableBound, RowsLeftOutForTheNetworkSizeAreNamed)
{
    SetDefaultEnv();
    const TableRun whole = RunGrid(PathsSearchOptions{}, 1);
    struct Case {
        std::string mode;
        bool bSmall;
        std::string out;
    } cases[] = {
        {"auto", false,
         std::to_string(whole.paths) + " paths found: the rows of grid_pathstable.csv are left out, as the network "
                                       "has 700 nodes or more; -writeptable yes writes them\n"},
        {"auto", true, ""},
        {"false", false, ""},
        {"true", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + (c.bSmall ? " small" : " large"));
        PathsSearchOptions o;
        ChoosePathsTable(o, c.mode, c.bSmall, false);
        const TableRun r = RunGrid(o, 2);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.table, o.bWritePathsTable ? whole.table : std::string(kBlank));
        EXPECT_EQ(r.paths, whole.paths);
    }
}

TEST(PathsTableBound, OnlyTheAutoModeIsBound)
{
    SetDefaultEnv();
    const TableRun whole = RunGrid(PathsSearchOptions{}, 1);
    struct Case {
        std::string mode;
        bool bSmall, bRanked;
        bool bRows, bBound;
    } cases[] = {
        {"auto", true, false, true, true},    {"auto", false, false, false, true},
        {"auto", true, true, true, false},    {"auto", false, true, true, false},
        {"true", true, false, true, false},   {"true", false, true, true, false},
        {"false", true, false, false, false}, {"false", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + (c.bSmall ? " small" : " large") + (c.bRanked ? " ranked" : ""));
        PathsSearchOptions o = Bound(100);
        testing::internal::CaptureStderr();
        ChoosePathsTable(o, c.mode, c.bSmall, c.bRanked);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(o.bWritePathsTable, c.bRows);
        EXPECT_EQ(o.bBoundTable, c.bBound);
        // "-writeptable yes" writes every row past the same small bound.
        if (c.mode == "true") {
            EXPECT_EQ(RunGrid(o, 2).table, whole.table);
        }
    }
}
