/*
 * Reads a matrix text file into coordinates and rows of cells, and picks peaks out of it as
 * basins, each a block of up to three by three cells with its sum. MaxBin finds one basin by a
 * full scan; BasinFinder finds a series for the table from a heap over the same cells. Both hand
 * the peak to TakeBlock, which sums the block and can zero it so that the next search moves on.
 * The coordinates and the matrix must belong together, as a block's bounds are read from the
 * coordinates by cell index. MakeRange stands apart and builds bin values.
 */
#include "output/matrix.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <queue>
#include <sstream>

#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "util/strings.h"

std::vector<float> MakeRange(bool pad, float lower, float upper, float step)
{
    std::vector<float> values;
    // Written as a negation so that a step that is not a number is refused along with 0 and
    // negative ones.
    if (!(step > 0.0f)) return values;
    if (pad) {
        lower = (lower - step) - step;
        upper = (upper + step) + step;
    }
    // With limits 0 and 1 and step 0.25 the list is 0, 0.25, 0.5, 0.75. With pad the limits become
    // -0.5 and 1.5, and the list runs from -0.5 to 1.25.
    float value = (lower - step) + step;
    while (value < upper) {
        values.push_back(value);
        const float next = value + step;
        // At 16777216 a step of 1 rounds away in single precision; without this test the loop
        // would append the same value until memory ran out.
        if (next == value) break;  // the step is lost below the value's precision
        value = next;
    }
    return values;
}

namespace {

// The whole text of a file, or a FatalError "unable to read file: <name>".
std::string ReadWholeFile(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    std::error_code ec;
    // Opening a directory as a stream can succeed on some platforms, so that case is tested
    // separately; the error_code overload reports trouble without throwing.
    if (!in || std::filesystem::is_directory(fileName, ec)) Fail("unable to read file: " + fileName);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) Fail("unable to read file: " + fileName);
    return text.str();
}

float MatrixNumber(const std::string& word, const std::string& fileName)
{
    // Narrowed before the check, so 1e39, finite as a double but beyond float, is refused along
    // with inf and nan.
    const float value = static_cast<float>(std::strtod(word.c_str(), nullptr));
    if (!std::isfinite(value)) Fail("error: invalid number ``" + word + "'' in matrix file: " + fileName);
    return value;
}

void WriteMatrixDebug(const std::vector<float>& x, const std::vector<float>& y,
                      const std::vector<std::vector<float>>& m)
{
    std::ostringstream out;
    out << "vfVectX " << x.size() << " : ";
    for (const float v : x) out << static_cast<double>(v) << ' ';
    out << '\n' << "vfVectY " << y.size() << " : ";
    for (const float v : y) out << static_cast<double>(v) << ' ';
    out << '\n';
    for (std::size_t j = 0; j < m.size(); ++j) {
        // A row may be shorter or longer than the column list, so both lengths bound the loop.
        for (std::size_t i = 0; i < x.size() && i < m[j].size(); ++i) {
            out << "vvfMatrix " << j << ' ' << i << ' ' << static_cast<double>(m[j][i]) << '\n';
        }
    }
    std::cerr << out.str();
}

void WriteMaxBinDebug(float fMaxBin, long iMaxBinX, long iMaxBinY)
{
    std::ostringstream out;
    out << "fMaxBin  " << static_cast<double>(fMaxBin) << '\n'
        << "iMaxBinX " << iMaxBinX << '\n'
        << "iMaxBinY " << iMaxBinY << '\n';
    std::cerr << out.str();
}

// The number of cells of row j that are searched: those that have a column.
std::size_t SearchedCells(const std::vector<float>& x, const std::vector<std::vector<float>>& m, std::size_t j)
{
    return x.size() < m[j].size() ? x.size() : m[j].size();
}

// The basin of the block around cell (iMaxBinX, iMaxBinY); the block's cells
// are set to 0 when clear is set, and `cleared` hears of each one.
template <typename OnClear>
std::vector<float> TakeBlock(const std::vector<float>& x, const std::vector<float>& y,
                             std::vector<std::vector<float>>& m, long iMaxBinX, long iMaxBinY, bool clear,
                             OnClear&& cleared)
{
    const long nx = static_cast<long>(x.size());
    const long ny = static_cast<long>(y.size());
    // The block reaches one cell to each side and is cut at the edges: with 5 columns, a peak in
    // column 0 takes columns 0 to 1, one in column 2 takes 1 to 3, and one in column 4 takes 3 to
    // 4.
    const long firstX = iMaxBinX > 0 ? iMaxBinX - 1 : iMaxBinX;
    const long lastX = iMaxBinX < nx - 1 ? iMaxBinX + 1 : iMaxBinX;
    const long firstY = iMaxBinY > 0 ? iMaxBinY - 1 : iMaxBinY;
    const long lastY = iMaxBinY < ny - 1 ? iMaxBinY + 1 : iMaxBinY;
    float pop = 0.0f;
    for (long j = firstY; j <= lastY && j < static_cast<long>(m.size()); ++j) {
        std::vector<float>& row = m[static_cast<std::size_t>(j)];
        // A row that ends before lastX adds just the cells it has, while the bounds returned below
        // still come from the coordinates. Cells below 0 lower the sum.
        for (long i = firstX; i <= lastX && i < static_cast<long>(row.size()); ++i) {
            float& cell = row[static_cast<std::size_t>(i)];
            pop += cell;
            // A cell that is already 0 is not reported, since its value does not change and a heap
            // entry for it still holds.
            if (clear && cell != 0.0f) {
                cell = 0.0f;
                cleared(static_cast<std::size_t>(j), static_cast<std::size_t>(i));
            }
        }
    }
    return {x[static_cast<std::size_t>(firstX)], x[static_cast<std::size_t>(lastX)],
            y[static_cast<std::size_t>(firstY)], y[static_cast<std::size_t>(lastY)], pop};
}

const std::vector<float> kEmptyBasin{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

// The basin around the largest cell, found by a scan of every cell.
std::vector<float> MaxBin(const std::vector<float>& x, const std::vector<float>& y,
                          std::vector<std::vector<float>>& m, bool clear, bool bDebug)
{
    // The start value is also the threshold: a cell of -1 or less is not chosen, nor is one that
    // is not a number. The strict comparison below keeps the first of equal cells.
    float fMaxBin = -1.0f;
    long iMaxBinX = -1;
    long iMaxBinY = -1;
    const std::size_t rows = y.size() < m.size() ? y.size() : m.size();
    for (std::size_t j = 0; j < rows; ++j) {
        const std::size_t cols = SearchedCells(x, m, j);
        for (std::size_t i = 0; i < cols; ++i) {
            if (m[j][i] > fMaxBin) {
                fMaxBin = m[j][i];
                iMaxBinX = static_cast<long>(i);
                iMaxBinY = static_cast<long>(j);
            }
        }
    }
    if (bDebug) WriteMaxBinDebug(fMaxBin, iMaxBinX, iMaxBinY);
    if (iMaxBinX < 0) return kEmptyBasin;
    return TakeBlock(x, y, m, iMaxBinX, iMaxBinY, clear, [](std::size_t, std::size_t) {});
}

// The basins of one matrix in turn, as repeated MaxBin calls with clearing
// find them, from a heap of the searchable cells instead of a scan per
// basin. The heap holds (value, row, column); an entry whose value is no
// longer the cell's is stale and skipped, and a cleared cell comes back as 0.
class BasinFinder {
public:
    // Keeps references, so x, y and m must outlive the finder. The cells must change through Next
    // alone: one raised from outside would have no heap entry with its new value and be missed.
    BasinFinder(const std::vector<float>& x, const std::vector<float>& y, std::vector<std::vector<float>>& m,
                bool bDebug)
        : x_(x), y_(y), m_(m), bDebug_(bDebug)
    {
        const std::size_t rows = y.size() < m.size() ? y.size() : m.size();
        for (std::size_t j = 0; j < rows; ++j) {
            const std::size_t cols = SearchedCells(x, m, j);
            for (std::size_t i = 0; i < cols; ++i) Push(j, i);
        }
    }

    std::vector<float> Next()
    {
        while (!heap_.empty() && heap_.top().value != m_[heap_.top().j][heap_.top().i]) heap_.pop();
        // An empty heap means that no cell above -1 is left; the debug output then matches what
        // MaxBin prints when it finds nothing.
        if (heap_.empty()) {
            if (bDebug_) WriteMaxBinDebug(-1.0f, -1, -1);
            return kEmptyBasin;
        }
        // The entry stays in the heap. If its value is not 0, the clearing below makes it stale
        // and the next call drops it; if it is 0, the cell is unchanged and can be found again, as
        // a new scan would.
        const Cell top = heap_.top();
        if (bDebug_) WriteMaxBinDebug(top.value, static_cast<long>(top.i), static_cast<long>(top.j));
        return TakeBlock(x_, y_, m_, static_cast<long>(top.i), static_cast<long>(top.j), true,
                         [this](std::size_t j, std::size_t i) {
                             if (i < x_.size()) Push(j, i);
                         });
    }

private:
    struct Cell {
        float value;
        std::size_t j;
        std::size_t i;
    };
    // Larger values first; among equal values the first in row-major order.
    struct Later {
        // priority_queue puts the greatest element on top, so the later position has to compare as
        // less: of equal cells at row 0, column 3 and row 1, column 0, the first wins.
        bool operator()(const Cell& a, const Cell& b) const
        {
            if (a.value != b.value) return a.value < b.value;
            return a.j != b.j ? a.j > b.j : a.i > b.i;
        }
    };

    // The test also fails for a value that is not a number, which would upset the ordering in
    // Later. A cell is pushed at most twice, at the start and once as 0, because a 0 cell is not
    // cleared again.
    void Push(std::size_t j, std::size_t i)
    {
        const float v = m_[j][i];
        if (v > -1.0f) heap_.push({v, j, i});  // only a cell above -1 is ever found
    }

    const std::vector<float>& x_;
    const std::vector<float>& y_;
    std::vector<std::vector<float>>& m_;
    bool bDebug_;
    std::priority_queue<Cell, std::vector<Cell>, Later> heap_;
};

}  // namespace

void LoadMatrixFile(const std::string& fileName, std::vector<float>& vfVectX, std::vector<float>& vfVectY,
                    std::vector<std::vector<float>>& vvfMatrix, bool bDebug)
{
    // Emptied before the read, so after a failure the caller has empty or partly filled lists, not
    // the old contents.
    vfVectX.clear();
    vfVectY.clear();
    vvfMatrix.clear();
    const std::string text = ReadWholeFile(fileName);

    bool header = true;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        // A last line without a newline runs to the end of the text; begin then passes text.size()
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        const std::vector<std::string> words = Split(text.substr(begin, end - begin), "");
        const bool emptyLine = end == begin;
        begin = end + 1;
        if (emptyLine) continue;
        if (header) {
            header = false;
            // Word 0, the column count, is skipped without being compared with the number of
            // coordinates that follow.
            for (std::size_t w = 1; w < words.size(); ++w) vfVectX.push_back(MatrixNumber(words[w], fileName));
            continue;
        }
        if (words.empty()) continue;  // blanks only: no row coordinate
        // A coordinate and a row are added together, which keeps vfVectY and vvfMatrix the same
        // length.
        vfVectY.push_back(MatrixNumber(words[0], fileName));
        std::vector<float>& row = vvfMatrix.emplace_back();
        row.reserve(words.size() - 1);
        for (std::size_t w = 1; w < words.size(); ++w) row.push_back(MatrixNumber(words[w], fileName));
    }
    if (bDebug) WriteMatrixDebug(vfVectX, vfVectY, vvfMatrix);
}

std::vector<float> FindMaxBin(const std::vector<float>& vfVectX, const std::vector<float>& vfVectY,
                              std::vector<std::vector<float>>& vvfMatrix, bool bDebug)
{
    return MaxBin(vfVectX, vfVectY, vvfMatrix, true, bDebug);
}

std::vector<float> FindMaxBin2(const std::vector<float>& vfVectX, const std::vector<float>& vfVectY,
                               std::vector<std::vector<float>>& vvfMatrix, bool clear, bool bDebug)
{
    return MaxBin(vfVectX, vfVectY, vvfMatrix, clear, bDebug);
}

void WriteBasinsTable(const std::string& tableFile, const std::string& matrixFile, int numOfBasins, bool bDebug)
{
    std::vector<float> x;
    std::vector<float> y;
    std::vector<std::vector<float>> m;
    LoadMatrixFile(matrixFile, x, y, m, bDebug);

    std::ostringstream out;
    out << "Basin,MinX,MaxX,MinY,MaxY,Pop\n";
    BasinFinder finder(x, y, m, bDebug);
    // Without a count the loop ends at the break. It gets there because a positive population
    // needs a cell that is not 0, and the finder zeroes that cell, so such cells run out.
    for (long k = 1; numOfBasins <= 0 || k <= numOfBasins; ++k) {
        const std::vector<float> basin = finder.Next();
        if (basin[4] > 0.0f) {
            out << k;
            for (const float v : basin) out << ',' << static_cast<double>(v);
            out << '\n';
        } else if (numOfBasins > 0) {
            // A dashed line need not be the last: a peak of 1 with three neighbours of -0.5 sums
            // to -0.5 and is dashed, yet the next basin may be positive.
            out << k << ",-,-,-,-,-\n";
        } else {
            break;
        }
    }
    std::string reason;
    if (WriteFileAtomically(tableFile, out.str(), reason) != AtomicWrite::Ok)
        Fail("unable to write to file: " + tableFile + ": " + reason);
}
