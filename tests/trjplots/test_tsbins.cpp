// Bins, grids and cell values of the trajectory statistics plots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "output/matrix.h"
#include "trjplots/tsbins.h"
#include "util/error.h"
#include "util/format.h"

namespace {

// The single table gets one fixed entry, so networks made here differ in their range alone.
VGRClass NetWithRange(const std::string& stat, std::vector<float> range)
{
    VGRClass net;
    net.mTrjStatsRange[stat] = std::move(range);
    net.mTrjStatsSingle[stat][0.0f] = 100.0f;
    return net;
}

// Each number is followed by a space, the last one too, so the expected texts end in a space and
// an empty list gives an empty text.
std::string Joined(const std::vector<float>& values)
{
    std::string out;
    for (float v : values) {
        AppendNumber(out, v);
        out.push_back(' ');
    }
    return out;
}

// The cell rule as the bins by index define it, one cell at a time: every
// stored value pair whose two indexes are those of the cell adds to it.
float LiteralCellValue(const VGRClass& net, const StoredPair& pair, const SurfAxis& x, const SurfAxis& y,
                       std::size_t ix, std::size_t iy)
{
    const TrjStatPairs::MapForm pairs = net.mTrjStatsPair.ToMap();
    const auto it = pairs.find(pair.key);
    if (it == pairs.end()) return 0.0f;
    float sum = 0.0f;
    for (const auto& [values, pcn] : it->second) {
        // The stored pair keeps its own order. When it was asked for the other way round, its
        // second value belongs to the x axis.
        const float vx = pair.bTransposed ? values.second : values.first;
        const float vy = pair.bTransposed ? values.first : values.second;
        // Both values become double before the subtraction, so that no float rounding is added to
        // the quotient that picks the bin.
        const double kx = std::round((double(vx) - double(x.fOrigin)) / double(x.fStep));
        const double ky = std::round((double(vy) - double(y.fOrigin)) / double(y.fStep));
        // The indexes are compared as doubles, so a negative or very large one matches no cell and
        // needs no cast. Several stored values can round to the same cell, hence the sum.
        if (kx == double(ix) && ky == double(iy)) sum += pcn;
    }
    return sum;
}

}  // namespace

TEST(SurfAxis, RunsFromTheMinimumToTheMaximumIncluded)
{
    struct Case {
        StatRange range;
        std::string bins;
    } cases[] = {
        {{0, 10, 1}, "0 1 2 3 4 5 6 7 8 9 10 "},  // stopping below the maximum would end at 9
        {{100, 110, 1}, "100 101 102 103 104 105 106 107 108 109 110 "},
        {{5, 5, 1}, "5 "},  // a constant statistic has its one cell
        {{0, 0.5f, 0.1f}, "0 0.1 0.2 0.3 0.4 0.5 "},
        {{-2, 2, 2}, "-2 0 2 "},
        {{3, 2, 1}, ""},  // a minimum above the maximum: no bin
    };
    for (const Case& c : cases) {
        const SurfAxis axis = MakeSurfAxis(c.range);
        EXPECT_EQ(Joined(axis.vfBins), c.bins) << c.range.fMin << ".." << c.range.fMax;
        // Origin and step are kept as given even when there is no bin, as for the range 3 to 2.
        EXPECT_EQ(axis.fOrigin, c.range.fMin);
        EXPECT_EQ(axis.fStep, c.range.fStep);
    }
}

TEST(SurfAxis, KeepsTheAccumulatedBinsOfTheRangeBelowTheMaximum)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> lo(-50.0f, 50.0f);
    std::uniform_int_distribution<int> span(0, 40);
    const float steps[] = {1.0f, 0.5f, 0.25f, 0.1f, 0.2f, 0.05f};
    for (int i = 0; i < 500; ++i) {
        const float step = steps[i % 6];
        const float min = std::round(lo(rng));
        // max lies a whole number of steps above min, from 0 to 40, so the last bin should meet it
        // up to float rounding.
        const float max = min + step * static_cast<float>(span(rng));
        const SurfAxis axis = MakeSurfAxis({min, max, step});
        const std::vector<float> accumulated = MakeRange(false, min, max, step);
        // The quotient is rounded and not cut off, as float error can leave it just below a whole
        // number. A range of 0 to 0.5 by 0.1 has 5 steps and so 6 bins.
        ASSERT_EQ(axis.vfBins.size(), static_cast<std::size_t>(std::llround((max - min) / step)) + 1);
        // The bins must be equal to the last bit, not just close. The two lists can differ in
        // length, so only the part they share is compared.
        for (std::size_t k = 0; k < accumulated.size() && k < axis.vfBins.size(); ++k)
            EXPECT_EQ(axis.vfBins[k], accumulated[k]);
        // Bins of fractional steps drift from the exact maximum, so the last one is allowed a
        // thousandth of a step.
        EXPECT_NEAR(axis.vfBins.back(), max, step * 1e-3f);
    }
}

TEST(BinIndex, RoundsToTheNearestBinAndRefusesValuesOutside)
{
    // Halves round away from zero: 1.5 goes to bin 2. -0.4 rounds to 0 and is accepted although it
    // lies below the origin, while 4 with origin 5 would be bin -1 and is refused. With one bin, 6
    // is already past the end. NaN and infinity get -1 as well.
    struct Case {
        float value, origin, step;
        std::size_t count;
        long long index;
    } cases[] = {
        {0.3f, 0.0f, 0.1f, 4, 3},  {0.1f, 0.0f, 0.1f, 4, 1},   {5.0f, 5.0f, 1.0f, 1, 0},
        {6.0f, 5.0f, 1.0f, 1, -1}, {4.0f, 5.0f, 1.0f, 3, -1},  {1.5f, 0.0f, 1.0f, 3, 2},
        {-0.4f, 0.0f, 1.0f, 3, 0}, {NAN, 0.0f, 1.0f, 3, -1},   {INFINITY, 0.0f, 1.0f, 3, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(BinIndex(c.value, c.origin, c.step, c.count), c.index) << c.value;
}

TEST(DistTable, OneNetworkWorkedExample)
{
    const StatRange range{120, 123, 1};
    const std::map<float, float> table{{120, 25}, {121, 50}, {123, 25}};
    const std::vector<float> edges = DistEdges(range);
    // The edges run from two steps below the minimum to one step above the maximum: 120 to 123
    // gives 118 to 124. Edges without a stored value are written with 0.
    EXPECT_EQ(FormatDistTable(edges, {DistColumn(table, range, edges)}),
              "Val,Freq\n118,0\n119,0\n120,25\n121,50\n122,0\n123,25\n124,0\n");
}

TEST(DistTable, TwoNetworksOnTheCommonRange)
{
    // The common range reaches from the smaller minimum to the larger maximum, 120 to 124. Both
    // columns use its edges, so a value that one network lacks is a 0 in its column.
    const StatRange range = CommonRange({120, 123, 1}, {121, 124, 1});
    const std::vector<float> edges = DistEdges(range);
    const std::map<float, float> one{{120, 25}, {121, 50}, {123, 25}};
    const std::map<float, float> two{{121, 40}, {122, 60}};
    EXPECT_EQ(FormatDistTable(edges, {DistColumn(one, range, edges), DistColumn(two, range, edges)}),
              "Val,Freq1,Freq2\n118,0,0\n119,0,0\n120,25,0\n121,50,40\n122,0,60\n123,25,0\n124,0,0\n125,0,0\n");

    // Steps 1 and 2 over 2..10 and 0..8: the bins step by 1 from -2 to 11.
    const StatRange mixed = CommonRange({2, 10, 1}, {0, 8, 2});
    EXPECT_EQ(mixed.fMin, 0.0f);
    EXPECT_EQ(mixed.fMax, 10.0f);
    EXPECT_EQ(mixed.fStep, 1.0f);
    const std::vector<float> mixedEdges = DistEdges(mixed);
    EXPECT_EQ(Joined(mixedEdges), "-2 -1 0 1 2 3 4 5 6 7 8 9 10 11 ");
    // The smaller step wins, so the network that steps by 2 fills every other bin at most. With
    // two edges below the minimum, value v is at position v + 2: 0, 2 and 8 land at 2, 4 and 10.
    const std::vector<float> even = DistColumn({{0, 20}, {2, 30}, {8, 50}}, mixed, mixedEdges);
    EXPECT_EQ(Joined(even), "0 0 20 0 30 0 0 0 0 0 50 0 0 0 ");
}

TEST(DistTable, FractionalStepsLandInTheirBins)
{
    // Accumulated edges of 0.1 drift from the stored values: by index every
    // stored percentage is found, so the column sums to the stored 100.
    const StatRange range{0.1f, 0.7f, 0.1f};
    const std::map<float, float> table{{0.1f, 10}, {0.3f, 20}, {0.6f, 30}, {0.7f, 40}};
    const std::vector<float> edges = DistEdges(range);
    const std::vector<float> column = DistColumn(table, range, edges);
    // The sum shows that nothing is lost or counted twice; the loop after it shows that each
    // percentage is in the right bin.
    float sum = 0.0f;
    for (float f : column) sum += f;
    EXPECT_FLOAT_EQ(sum, 100.0f);
    for (std::size_t k = 0; k < edges.size(); ++k) {
        for (const auto& [value, pcn] : table) {
            // 0.01 is a tenth of the step: wide enough for the drift of the edges, yet too narrow
            // for an edge to match two stored values.
            if (std::fabs(edges[k] - value) < 0.01f) {
                EXPECT_EQ(column[k], pcn) << edges[k];
            }
        }
    }
}

TEST(SurfMatrix, WorkedExampleLayout)
{
    VGRClass net;
    net.mTrjStatsPair = TrjStatPairs::FromMap({{{"X", "Y"}, {{{10, 5}, 25}, {{11, 6}, 50}, {{12, 5}, 25}}}});
    const SurfAxis x = MakeSurfAxis({10, 12, 1});
    const SurfAxis y = MakeSurfAxis({5, 6, 1});
    const SurfGrid straight = BuildSurfGrid(net, FindStoredPair(net, "X", "Y"), x, y);
    // The callable holds the grid by reference, so the grid has to be a named variable that
    // outlives the call.
    auto cells = [](const SurfGrid& g) {
        return [&g](std::size_t ix, std::size_t iy) { return GetSurfCellValue(g, ix, iy); };
    };
    // The leading 2 is the number of rows. Rows are y bins and columns are x bins, so the 50
    // stored for (11, 6) stands in the second row under 11.
    EXPECT_EQ(FormatSurfMatrix(x.vfBins, y.vfBins, cells(straight)), "2 10 11 12 \n5 25 0 25 \n6 0 50 0 \n");

    // Asked the other way round: read transposed from the stored pair.
    const StoredPair swapped = FindStoredPair(net, "Y", "X");
    // The key stays in its stored order X, Y; only the flag tells that the values must be swapped.
    // The axes are then passed in the order asked for, y first.
    EXPECT_TRUE(swapped.bTransposed);
    EXPECT_EQ(swapped.key, (std::pair<std::string, std::string>{"X", "Y"}));
    const SurfGrid transposed = BuildSurfGrid(net, swapped, y, x);
    EXPECT_EQ(FormatSurfMatrix(y.vfBins, x.vfBins, cells(transposed)), "3 5 6 \n10 25 0 \n11 0 50 \n12 25 0 \n");

    // A pair stored in neither order: zeros.
    const SurfGrid none = BuildSurfGrid(net, FindStoredPair(net, "X", "X"), x, x);
    EXPECT_EQ(FormatSurfMatrix(x.vfBins, x.vfBins, cells(none)), "3 10 11 12 \n10 0 0 0 \n11 0 0 0 \n12 0 0 0 \n");

    // Without rows or without columns.
    EXPECT_EQ(FormatSurfMatrix({}, y.vfBins, cells(none)), "2 \n5 \n6 \n");
    EXPECT_EQ(FormatSurfMatrix(x.vfBins, {}, cells(none)), "0 10 11 12 \n");
}

TEST(SurfGrid, EqualsTheCellByCellRuleOnRandomNetworks)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        const float steps[] = {1.0f, 0.5f, 0.1f, 2.0f};
        // The two indexes run through all 16 pairs of steps every 16 rounds.
        const float sx = steps[round % 4], sy = steps[(round / 4) % 4];
        // The maximum of 0 is not used. The axes below take only the minimum and the step from
        // these ranges.
        const StatRange rx{float(int(rng() % 20)) - 10.0f, 0, sx};
        const StatRange ry{float(int(rng() % 20)), 0, sy};
        const int nx = int(rng() % 12), ny = int(rng() % 12);
        const SurfAxis x = MakeSurfAxis({rx.fMin, rx.fMin + sx * float(nx), sx});
        const SurfAxis y = MakeSurfAxis({ry.fMin, ry.fMin + sy * float(ny), sy});
        VGRClass net;
        const bool storedSwapped = rng() % 2 == 0;
        TrjStatPairs::MapForm pairs;
        auto& table = pairs[storedSwapped ? std::pair<std::string, std::string>{"b", "a"}
                                          : std::pair<std::string, std::string>{"a", "b"}];
        // The bins are drawn from two below the first to two above the last, so some values lie
        // outside the grid and must add to no cell.
        std::uniform_int_distribution<int> kx(-2, nx + 2), ky(-2, ny + 2);
        // A jitter of at most 0.3 steps stays well away from the half step, where float rounding
        // could decide between two bins.
        std::uniform_real_distribution<float> jitter(-0.3f, 0.3f), pcn(0.0f, 40.0f);
        for (int n = 0; n < 30; ++n) {
            const float vx = rx.fMin + sx * (float(kx(rng)) + jitter(rng));
            const float vy = ry.fMin + sy * (float(ky(rng)) + jitter(rng));
            if (storedSwapped) {
                table[{vy, vx}] = pcn(rng);
            } else {
                table[{vx, vy}] = pcn(rng);
            }
        }
        net.mTrjStatsPair = TrjStatPairs::FromMap(pairs);
        const StoredPair pair = FindStoredPair(net, "a", "b");
        ASSERT_EQ(pair.bTransposed, storedSwapped);
        const SurfGrid grid = BuildSurfGrid(net, pair, x, y);
        ASSERT_EQ(grid.nx, x.vfBins.size());
        ASSERT_EQ(grid.ny, y.vfBins.size());
        // Several values can share a cell, so the sums are compared with a few units of rounding
        // allowed and not for equality.
        for (std::size_t iy = 0; iy < grid.ny; ++iy)
            for (std::size_t ix = 0; ix < grid.nx; ++ix)
                ASSERT_FLOAT_EQ(GetSurfCellValue(grid, ix, iy), LiteralCellValue(net, pair, x, y, ix, iy))
                    << "round " << round << " cell " << ix << "," << iy;
    }
}

TEST(SurfCells, OverlapAndDifferenceValues)
{
    // The overlap becomes minus p2 once p2, rounded to two decimals, is above 0.5: 0.504 counts as
    // 0.5 and leaves p1, 0.505 gives -0.51. The difference is the loss from p1 in percent and is
    // not rounded: 40 against 10 gives 75. A gain gives 0, and so does a p1 of 0.
    struct Case {
        float p1, p2;
        std::string overlap, diff;
    } cases[] = {
        {12.345f, 0.0f, "12.35", "100"},   {0.004f, 0.0f, "0", "100"},    {40.0f, 0.505f, "-0.51", "98.7375"},
        {40.0f, 0.5f, "40", "98.75"},      {40.0f, 0.504f, "40", "98.74"}, {25.0f, 30.0f, "-30", "0"},
        {0.0f, 0.3f, "0", "0"},            {0.0f, 0.0f, "0", "0"},          {40.0f, 10.0f, "-10", "75"},
        {30.0f, 10.0f, "-10", "66.6667"},  {50.0f, 49.99f, "-49.99", "0.0199966"},
        {10.0f, 40.0f, "-40", "0"},        {NAN, 0.0f, "0", "0"},
    };
    for (const Case& c : cases) {
        std::string overlap, diff;
        AppendNumber(overlap, OverlapValue(c.p1, c.p2));
        AppendNumber(diff, DiffValue(c.p1, c.p2));
        EXPECT_EQ(overlap, c.overlap) << c.p1 << " " << c.p2;
        EXPECT_EQ(diff, c.diff) << c.p1 << " " << c.p2;
    }
}

TEST(AppendNumber, WritesWhatTheStreamWritesAndNeverNanOrInf)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns reach very small, very large and negative floats that a range of
        // values would hardly hit. memcpy turns the bits into a float without breaking the
        // aliasing rules.
        std::uint32_t b = bits(rng);
        float v;
        std::memcpy(&v, &b, sizeof v);
        // NaN and infinity are left to the last loop, as they are written as 0 there and not as
        // the stream writes them.
        if (!std::isfinite(v)) continue;
        std::string out;
        AppendNumber(out, v);
        ASSERT_EQ(out, FloatToString(v)) << b;
    }
    for (float v : {0.0f, 7.0f, -2.0f, 12.5f, 33.333332f, 0.000012f, 1234567.0f}) {
        std::string out;
        AppendNumber(out, v);
        EXPECT_EQ(out, FloatToString(v));
    }
    for (float v : {NAN, -NAN, INFINITY, -INFINITY}) {
        std::string out;
        AppendNumber(out, v);
        EXPECT_EQ(out, "0");
    }
}

TEST(StatRange, RefusesRangesThatGiveNoBins)
{
    // A range needs three finite values, and its step must be above 0. A bad step has its own
    // message, while too few values, NaN and infinity share one.
    struct Case {
        std::vector<float> range;
        std::string message;
    } cases[] = {
        {{0, 3}, "error: stat name Links has no valid range (min, max, step) in vgr file f.vgr"},
        {{}, "error: stat name Links has no valid range (min, max, step) in vgr file f.vgr"},
        {{0, NAN, 1}, "error: stat name Links has no valid range (min, max, step) in vgr file f.vgr"},
        {{-INFINITY, 3, 1}, "error: stat name Links has no valid range (min, max, step) in vgr file f.vgr"},
        {{0, 3, 0}, "error: stat name Links has a range step that is not above 0 in vgr file f.vgr"},
        {{0, 3, -1}, "error: stat name Links has a range step that is not above 0 in vgr file f.vgr"},
    };
    for (const Case& c : cases) {
        const VGRClass net = NetWithRange("Links", c.range);
        try {
            GetStatRange(net, "Links", "f.vgr");
            // Reached only if no exception came, so a range that is wrongly accepted fails the
            // test.
            ADD_FAILURE() << "accepted a range of " << c.range.size() << " values";
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(e.Status(), 1);
        }
    }
    // A statistic without an entry is refused too, not only one whose entry is bad.
    VGRClass none;
    EXPECT_THROW(GetStatRange(none, "Links", "f.vgr"), FatalError);
    const StatRange ok = GetStatRange(NetWithRange("Links", {1, 4, 0.5f}), "Links", "f.vgr");
    EXPECT_EQ(ok.fMin, 1.0f);
    EXPECT_EQ(ok.fMax, 4.0f);
    EXPECT_EQ(ok.fStep, 0.5f);
}

TEST(FileNamePart, SlashesBecomeUnderscores)
{
    EXPECT_EQ(FileNamePart("A:P:?501Links"), "A:P:?501Links");
    // Only the slashes change; dots, colons and question marks stay. The result is a single path
    // component, so "../up/Links" no longer leads to another directory.
    EXPECT_EQ(FileNamePart("../up/Links"), ".._up_Links");
    EXPECT_EQ(FileNamePart("/abs"), "_abs");
    EXPECT_EQ(FileNamePart(""), "");
}

namespace {

// The cell rule by exact keys: the percentage stored under exactly the bin
// values (in the stored order), else 0.
float ExactKeyCellValue(const VGRClass& net, const StoredPair& pair, float x, float y)
{
    const TrjStatPairs::MapForm pairs = net.mTrjStatsPair.ToMap();
    const auto it = pairs.find(pair.key);
    if (it == pairs.end()) return 0.0f;
    // Found only if the bin is the very same float as the stored value. This holds for whole
    // numbers of this size, but not for steps such as 0.1.
    const auto cell = it->second.find(pair.bTransposed ? std::pair<float, float>{y, x} : std::pair<float, float>{x, y});
    return cell == it->second.end() ? 0.0f : cell->second;
}

}  // namespace

// Statistics of whole numbers with step 1, as networks carry them: the bins
// by index give what exact float keys give, on every accumulated bin below
// the maximum, and the maximum's bin adds the frames such a grid loses.
TEST(SurfGrid, WholeNumberStatisticsReadAsByExactKeys)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 100; ++round) {
        const StatRange rx{float(int(rng() % 300)), 0, 1}, ry{float(int(rng() % 60)), 0, 1};
        // The span can be 0, which leaves an axis with a single bin.
        const StatRange fx{rx.fMin, rx.fMin + float(rng() % 15), 1}, fy{ry.fMin, ry.fMin + float(rng() % 15), 1};
        VGRClass net;
        const bool swapped = rng() % 2 == 0;
        TrjStatPairs::MapForm pairs;
        auto& table = pairs[swapped ? std::pair<std::string, std::string>{"y", "x"}
                                    : std::pair<std::string, std::string>{"x", "y"}];
        std::map<float, float> single;
        float total = 0.0f;
        for (int n = 0; n < 40; ++n) {
            // The + 1 lets the maximum itself be drawn. All values lie inside the grid, which the
            // comparison of the sums below relies on.
            const float vx = fx.fMin + float(rng() % std::uint32_t(fx.fMax - fx.fMin + 1));
            const float vy = fy.fMin + float(rng() % std::uint32_t(fy.fMax - fy.fMin + 1));
            const float p = float(rng() % 1000) / 100.0f;
            if (swapped) {
                table[{vy, vx}] = p;
            } else {
                table[{vx, vy}] = p;
            }
            single[vx] = p;
        }
        // Summed after the loop, because a value pair drawn twice replaces its earlier percentage
        // in the table.
        for (const auto& entry : table) total += entry.second;
        net.mTrjStatsPair = TrjStatPairs::FromMap(pairs);
        const StoredPair pair = FindStoredPair(net, "x", "y");
        const SurfAxis x = MakeSurfAxis(fx), y = MakeSurfAxis(fy);
        const SurfGrid grid = BuildSurfGrid(net, pair, x, y);
        const std::vector<float> partX = MakeRange(false, fx.fMin, fx.fMax, 1), partY = MakeRange(false, fy.fMin, fy.fMax, 1);
        // MakeRange stops before the maximum, so the axis has exactly one bin more.
        ASSERT_EQ(partX.size() + 1, x.vfBins.size());
        ASSERT_EQ(partY.size() + 1, y.vfBins.size());
        float sum = 0.0f;
        for (std::size_t iy = 0; iy < grid.ny; ++iy) {
            for (std::size_t ix = 0; ix < grid.nx; ++ix) {
                // At most one stored value falls in a cell here, so nothing is added up and the
                // values must be equal exactly.
                EXPECT_EQ(GetSurfCellValue(grid, ix, iy), ExactKeyCellValue(net, pair, x.vfBins[ix], y.vfBins[iy]));
                if (ix < partX.size() && iy < partY.size()) {
                    ASSERT_EQ(x.vfBins[ix], partX[ix]);
                }
                sum += GetSurfCellValue(grid, ix, iy);
            }
        }
        // The cells are added in another order than the table entries, so the two float sums may
        // differ slightly.
        EXPECT_NEAR(sum, total, 1e-3f);

        // The padded distribution edges: by index as by exact key.
        const std::vector<float> edges = DistEdges(fx);
        const std::vector<float> column = DistColumn(single, fx, edges);
        for (std::size_t k = 0; k < edges.size(); ++k) {
            const auto it = single.find(edges[k]);
            EXPECT_EQ(column[k], it == single.end() ? 0.0f : it->second) << edges[k];
        }
    }
}
