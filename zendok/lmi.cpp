#include "zendok/lmi.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "util/error.h"
#include "zendok/outfile.h"

std::vector<double> LmiCorrelation(const std::vector<std::vector<float>>& frames, std::size_t numAtoms,
                                   std::size_t threads)
{
    const std::size_t M = numAtoms, F = frames.size();
    std::vector<double> r(M * M, 0.0);
    for (std::size_t i = 0; i < M; ++i) r[i * M + i] = 1.0;
    if (F == 0 || M == 0) return r;
    const Eigen::Index rows = static_cast<Eigen::Index>(3 * M);
    Eigen::MatrixXd D(rows, static_cast<Eigen::Index>(F));
    for (std::size_t f = 0; f < F; ++f) {
        if (frames[f].size() != 3 * M) Fail("LMI: frame with a wrong atom count");
        for (std::size_t k = 0; k < 3 * M; ++k) D(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(f)) = frames[f][k];
    }
    D.colwise() -= D.rowwise().mean();
    const double invF = 1.0 / static_cast<double>(F);

    // Per-atom covariance, its inverse and determinant; degenerate atoms
    // (no motion in some direction) correlate with nothing.
    std::vector<Eigen::Matrix3d> C(M), Cinv(M);
    std::vector<double> det(M);
    std::vector<char> ok(M, 0);
    for (std::size_t i = 0; i < M; ++i) {
        auto Di = D.middleRows(static_cast<Eigen::Index>(3 * i), 3);
        C[i] = Di * Di.transpose() * invF;
        det[i] = C[i].determinant();
        double t = C[i].trace() / 3.0;
        ok[i] = (t > 0 && det[i] > 1e-12 * t * t * t) ? 1 : 0;
        if (ok[i]) Cinv[i] = C[i].inverse();
    }

    // Cross blocks a block of atoms at a time, to bound memory; each block
    // fills rows and columns of its own atoms only.
    const std::size_t B = 128;
    EveryBlockInOrder((M + B - 1) / B, std::max<std::size_t>(1, threads), [&](std::size_t b) {
        const std::size_t a0 = b * B, a1 = std::min(M, a0 + B);
        Eigen::MatrixXd X = D.middleRows(static_cast<Eigen::Index>(3 * a0), static_cast<Eigen::Index>(3 * (a1 - a0))) *
                            D.transpose() * invF;
        for (std::size_t i = a0; i < a1; ++i) {
            if (!ok[i]) continue;
            for (std::size_t j = i + 1; j < M; ++j) {
                if (!ok[j]) continue;
                Eigen::Matrix3d Cij = X.block<3, 3>(static_cast<Eigen::Index>(3 * (i - a0)), static_cast<Eigen::Index>(3 * j));
                Eigen::Matrix3d S = C[j] - Cij.transpose() * Cinv[i] * Cij;
                double ratio = S.determinant() / det[j];
                if (!(ratio > 1e-12)) ratio = 0.0;
                if (ratio > 1.0) ratio = 1.0;
                double v = std::sqrt(std::max(0.0, 1.0 - std::cbrt(ratio)));
                r[i * M + j] = r[j * M + i] = v;
            }
        }
        return 0;
    }, [](int) {});
    return r;
}
