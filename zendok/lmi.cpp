#include "zendok/lmi.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "util/error.h"
#include "zendok/workers.h"

LmiMotions CenteredMotions(const std::vector<std::vector<float>>& frames, std::size_t numAtoms, std::size_t threads)
{
    const std::size_t M = numAtoms, F = frames.size();
    for (std::size_t f = 0; f < F; ++f)
        if (frames[f].size() != 3 * M) Fail("LMI: frame with a wrong atom count");
    LmiMotions m;
    m.D.resize(static_cast<Eigen::Index>(3 * M), static_cast<Eigen::Index>(F));
    // Every column and every atom's covariance is computed by itself, the
    // same on any thread: the frames and the atoms are shared out in blocks.
    constexpr std::size_t kBlock = 64;
    WorkerTeam team(std::max<std::size_t>(1, threads));
    team.Run((F + kBlock - 1) / kBlock, [&](std::size_t b) {
        for (std::size_t f = b * kBlock; f < std::min(F, (b + 1) * kBlock); ++f)
            for (std::size_t k = 0; k < 3 * M; ++k)
                m.D(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(f)) = frames[f][k];
    });
    m.D.colwise() -= m.D.rowwise().mean();
    m.invF = 1.0 / static_cast<double>(F);
    m.C.resize(M);
    m.Cinv.resize(M);
    m.det.resize(M);
    m.ok.assign(M, 0);
    team.Run((M + kBlock - 1) / kBlock, [&](std::size_t b) {
        for (std::size_t i = b * kBlock; i < std::min(M, (b + 1) * kBlock); ++i) {
            auto Di = m.D.middleRows(static_cast<Eigen::Index>(3 * i), 3);
            m.C[i] = Di * Di.transpose() * m.invF;
            m.det[i] = m.C[i].determinant();
            double t = m.C[i].trace() / 3.0;
            m.ok[i] = (t > 0 && m.det[i] > 1e-12 * t * t * t) ? 1 : 0;
            if (m.ok[i]) m.Cinv[i] = m.C[i].inverse();
        }
    });
    return m;
}

double LmiOfPair(const LmiMotions& m, std::size_t i, std::size_t j, const Eigen::Matrix3d& Cij)
{
    const Eigen::Matrix3d S = m.C[j] - Cij.transpose() * m.Cinv[i] * Cij;
    double ratio = S.determinant() / m.det[j];
    if (!(ratio > 1e-12)) ratio = 0.0;
    if (ratio > 1.0) ratio = 1.0;
    return std::sqrt(std::max(0.0, 1.0 - std::cbrt(ratio)));
}

std::vector<double> LmiCorrelation(const std::vector<std::vector<float>>& frames, std::size_t numAtoms,
                                   std::size_t threads, const LmiTileAtoms& tileAtoms)
{
    const std::size_t M = numAtoms, F = frames.size();
    std::vector<double> r(M * M, 0.0);
    for (std::size_t i = 0; i < M; ++i) r[i * M + i] = 1.0;
    if (F == 0 || M == 0) return r;
    const LmiMotions m = CenteredMotions(frames, M, threads);
    const Eigen::MatrixXd& D = m.D;

    // Cross covariances of a tile of atom pairs at a time: the rows of a
    // block of atoms against the columns of a panel of atoms (LmiTileAtoms),
    // only the panels at and right of the block's diagonal (pairs j > i).
    // The tiles are shared out to `threads` workers; each fills the cells of
    // its own pairs only. Every cross covariance is the same sum, in the same
    // order, as that of the whole rows of its block against every column:
    // the blocks of rows are fixed, and a panel starts at a column that is a
    // multiple of 3 * cols (192 on the program's tiles; any register tile of
    // the product kernel divides it), so no value depends on the panels or
    // the count. The memory grows with the threads: one 3*rows x 3*cols
    // block of doubles (about 600 kB on the program's tiles) each, besides
    // the M x M result and the 3M x F motions.
    const std::size_t rowAtoms = std::max<std::size_t>(1, tileAtoms.rows);
    const std::size_t colAtoms = std::max<std::size_t>(1, tileAtoms.cols);
    struct Tile {
        std::size_t a0, a1, j0, j1;
    };
    std::vector<Tile> tiles;
    for (std::size_t a0 = 0; a0 < M; a0 += rowAtoms)
        for (std::size_t j0 = a0; j0 < M; j0 += colAtoms)
            tiles.push_back({a0, std::min(M, a0 + rowAtoms), j0, std::min(M, j0 + colAtoms)});
    auto tile = [&](const Tile& t) {
        const auto rowsOf = [](std::size_t a) { return static_cast<Eigen::Index>(3 * a); };
        const Eigen::MatrixXd X = D.middleRows(rowsOf(t.a0), rowsOf(t.a1 - t.a0)) *
                                  D.middleRows(rowsOf(t.j0), rowsOf(t.j1 - t.j0)).transpose() * m.invF;
        for (std::size_t i = t.a0; i < t.a1; ++i) {
            if (!m.ok[i]) continue;
            for (std::size_t j = std::max(i + 1, t.j0); j < t.j1; ++j)
                if (m.ok[j]) r[i * M + j] = r[j * M + i] = LmiOfPair(m, i, j, X.block<3, 3>(rowsOf(i - t.a0), rowsOf(j - t.j0)));
        }
    };
    WorkerTeam(std::min(std::max<std::size_t>(1, threads), tiles.size())).Run(tiles.size(), [&](std::size_t k) { tile(tiles[k]); });
    return r;
}
