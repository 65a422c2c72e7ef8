/*
 * Formats correlation tables and matrices as text and sends them through ZdOutFile, which turns a
 * failed call of the atomic writer into a fatal error. Each output is opened first, given its text
 * in row order and committed last, so an exception on the way skips the commit. Large pair tables
 * are formatted on several threads, but only the calling thread writes.
 */
#include "zendok/outfile.h"

#include <algorithm>
#include <future>
#include <thread>

#include "util/error.h"
#include "zendok/numtext.h"

namespace {

// A file this user may not write is refused in zendok's own words before the
// writer (which would end the run with tarvelix's line) is made.
const std::string& WritablePath(const std::string& path)
{
    const std::string reason = ReplaceRefusal(path);
    if (!reason.empty()) Fail("unable to write file: " + path + " (" + reason + ")");
    return path;
}

}  // namespace

// hardware_concurrency returns 0 when the count is unknown; the outer max makes that 1, while 16
// cores give 8.
std::size_t FormattingThreads() { return std::max(1u, std::min(8u, std::thread::hardware_concurrency())); }

ZdOutFile::ZdOutFile(const std::string& path) : out_(WritablePath(path))
{
    Check(out_.Status() == AtomicWrite::Ok);
}

void ZdOutFile::Check(bool bOk) const
{
    if (!bOk) Fail("unable to write file: " + out_.FileName() + " (" + out_.ErrorText() + ")");
}

void ZdWriteTextFile(const std::string& path, std::string_view text)
{
    ZdOutFile out(path);
    out.Write(text);
    out.Commit();
}

std::string CorrPairsHeader(const std::string& what) { return "# i j node_i node_j " + what + "\n"; }

std::string MatrixHeader(const std::string& what, std::size_t n)
{
    return "# " + what + " " + std::to_string(n) + " x " + std::to_string(n) + "\n";
}

void AppendCorrPair(std::string& buf, std::size_t i, std::size_t j, const std::vector<std::string>& nodes, double v)
{
    AppendInt(buf, i + 1);
    buf += ' ';
    AppendInt(buf, j + 1);
    buf += ' ';
    buf += nodes[i];
    buf += ' ';
    buf += nodes[j];
    buf += ' ';
    AppendFixed(buf, v, 6);
    buf += '\n';
}

void AppendMatrixEntry(std::string& buf, std::size_t j, double v)
{
    if (j) buf += ' ';
    AppendScientific(buf, v, 6);
}

// Only entries above the diagonal are read, yet m must hold all N * N values, row-major.
void WriteCorrPairs(const std::string& path, const std::vector<std::string>& nodes, const std::vector<double>& m,
                    const std::string& what)
{
    const std::size_t N = nodes.size();
    ZdOutFile out(path);
    out.Write(CorrPairsHeader(what));
    // Rows are formatted in blocks of about equal size, several blocks at a
    // time on their own threads, and written in row order.
    auto format = [&](std::size_t i0, std::size_t i1) {
        std::string buf;
        for (std::size_t i = i0; i < i1; ++i)
            for (std::size_t j = i + 1; j < N; ++j) AppendCorrPair(buf, i, j, nodes, m[i * N + j]);
        return buf;
    };
    const std::size_t pairs = N * (N > 0 ? N - 1 : 0) / 2, perBlock = 200000;
    std::vector<std::size_t> starts = {0};
    std::size_t acc = 0;
    for (std::size_t i = 0; i < N; ++i) {
        acc += N - 1 - i;
        // A block ends with the row that brings its count to perBlock: for N = 1000, rows 0 to 225
        // hold 200349 pairs and form the first one.
        if (acc >= perBlock && i + 1 < N) {
            starts.push_back(i + 1);
            acc = 0;
        }
    }
    starts.push_back(N);
    // The tasks refer to locals of this function. EveryBlockInOrder empties its queue before
    // returning, and if a write throws, the destructors of the remaining async futures wait for
    // their tasks.
    EveryBlockInOrder(
        starts.size() - 1, pairs > perBlock ? FormattingThreads() : 1,
        [&](std::size_t b) { return format(starts[b], starts[b + 1]); }, [&out](const std::string& text) { out.Write(text); });
    out.Commit();
}

void WriteMatrix(const std::string& path, std::size_t n, const std::vector<double>& m, const std::string& what)
{
    ZdOutFile out(path);
    std::string buf = MatrixHeader(what, n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) AppendMatrixEntry(buf, j, m[i * n + j]);
        buf += '\n';
        // The size is tested between rows, so the buffer can exceed 4 MiB by up to one row.
        if (buf.size() > (1u << 22)) {
            out.Write(buf);
            buf.clear();
        }
    }
    out.Write(buf);
    out.Commit();
}
