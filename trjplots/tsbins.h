// Bins of the trajectory statistics stored in a network file, the population
// surfaces of statistic pairs, and the text of distribution tables and matrix
// files.
//
// A stored value is placed by its index on the bin list, round((v - min) /
// step), never by float equality with an accumulated bin value, so values of
// fractional steps land where they belong. Surface axes run from the
// minimum up to and including the maximum.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "network/vgrclass.h"

// The stored range of one statistic.
struct StatRange {
    float fMin = 0.0f;
    float fMax = 0.0f;
    float fStep = 1.0f;
};

// The range of `stat` in the network loaded from `fileName` (which names it in
// messages). Fails when the range row is missing or short, holds a value that
// is not finite, or has a step that is not above 0.
StatRange GetStatRange(const VGRClass& net, const std::string& stat, const std::string& fileName);

// Smallest minimum, largest maximum, smallest step.
StatRange CommonRange(const StatRange& a, const StatRange& b);

// A statistic name or network name as a piece of an output file name: every
// "/" becomes "_", so the file stays in the directory of its stem.
std::string FileNamePart(const std::string& text);

// Index of `value` on a bin list that starts at `origin` with `step`, or -1
// when the value lies outside the first `count` bins.
long long BinIndex(float value, float origin, float step, std::size_t count);

// ---- Distribution tables --------------------------------------------------

// The padded bin edges of a range (two steps below the minimum up to one step
// above the maximum).
std::vector<float> DistEdges(const StatRange& range);

// The percentage at each of the `edges` (DistEdges of `range`, or of a range
// with the same minimum and step) of one statistic's stored table.
std::vector<float> DistColumn(const std::map<float, float>& table, const StatRange& range,
                              const std::vector<float>& edges);

// "Val,Freq" (one column) or "Val,Freq1,Freq2" (two), then one line per edge.
std::string FormatDistTable(const std::vector<float>& edges, const std::vector<std::vector<float>>& columns);

// ---- Surfaces ---------------------------------------------------------------

// One axis of a surface: its bin values and the origin and step of the
// index rule.
struct SurfAxis {
    std::vector<float> vfBins;
    float fOrigin = 0.0f;
    float fStep = 1.0f;
};

// Bins from the minimum up to and including the maximum; a minimum above the
// maximum gives no bin.
SurfAxis MakeSurfAxis(const StatRange& range);

// Where one network stores a pair of statistics: under (stat1, stat2) as is,
// otherwise under (stat2, stat1), read transposed.
struct StoredPair {
    std::pair<std::string, std::string> key;
    bool bTransposed = false;
};
StoredPair FindStoredPair(const VGRClass& net, const std::string& stat1, const std::string& stat2);

// The population of every cell: rows are the y bins, columns the x bins.
struct SurfGrid {
    std::size_t nx = 0;
    std::size_t ny = 0;
    std::vector<float> vfCells;  // row-major, ny rows of nx cells
    bool Empty() const { return nx == 0 || ny == 0; }
};

// The surface of the pair in one network: every stored (v1, v2) percentage
// is added to the cell of its two bin indexes; values outside the axes are
// left out.
SurfGrid BuildSurfGrid(const VGRClass& net, const StoredPair& pair, const SurfAxis& x, const SurfAxis& y);

// The population of one network at (x bin, y bin).
inline float GetSurfCellValue(const SurfGrid& grid, std::size_t ix, std::size_t iy)
{
    return grid.vfCells[iy * grid.nx + ix];
}

// Overlap cell: the second network's population, negated, where it rounds to
// more than 0.5, else the first network's; both rounded to two decimals.
float OverlapValue(float p1, float p2);

// Difference cell: the share of the first network's population that the
// second lacks, in percent; 0 unless p1 > p2. Also the frequency loss of a
// hub or link between two networks.
float DiffValue(float p1, float p2);

// The matrix file text: the row count and the x bins, then per y bin the bin
// and the cells; every number followed by one blank.
template <typename CellFn>
std::string FormatSurfMatrix(const std::vector<float>& xBins, const std::vector<float>& yBins, CellFn cell);

// A number as the default stream formatting writes the float widened to
// double, appended to `out`.
void AppendNumber(std::string& out, float value);

template <typename CellFn>
std::string FormatSurfMatrix(const std::vector<float>& xBins, const std::vector<float>& yBins, CellFn cell)
{
    std::string out;
    out.reserve((xBins.size() + 1) * (yBins.size() + 1) * 8);
    out += std::to_string(yBins.size());
    out.push_back(' ');
    for (float x : xBins) {
        AppendNumber(out, x);
        out.push_back(' ');
    }
    out.push_back('\n');
    for (std::size_t iy = 0; iy < yBins.size(); ++iy) {
        AppendNumber(out, yBins[iy]);
        out.push_back(' ');
        for (std::size_t ix = 0; ix < xBins.size(); ++ix) {
            AppendNumber(out, cell(ix, iy));
            out.push_back(' ');
        }
        out.push_back('\n');
    }
    return out;
}

// Writes `text` to `fileName` complete or not at all; fails with `failure`,
// by default "error: unable to write <fileName> file", followed by ": " and
// the system's reason.
void WriteOutputFile(const std::string& fileName, const std::string& text, const std::string& failure = "");
