/*
 * Gives the residue covariance of the fluctuations in blocks of columns, without holding the full
 * N x N matrix. The constructor scales the chosen modes into one factor per coordinate, cuts the
 * columns into blocks and stores the variances; Columns then multiplies factor rows on demand, and
 * Correlation normalises a covariance by the stored variances.
 */
#include "zendok/fluctuations.h"

#include <algorithm>
#include <cmath>

FluctuationCovariance::FluctuationCovariance(const EnmResult& res, std::size_t N, int firstMode, int lastMode,
                                             std::size_t pairsPerBlock)
    : n_(N)
{
    // With 6 trivial modes, modes 1 to 20 become the columns [6, 26).
    const int k0 = res.numTrivial + firstMode - 1, k1 = res.numTrivial + lastMode;  // [k0, k1)
    const Eigen::Index nm = k1 - k0, n = static_cast<Eigen::Index>(N);
    for (int c = 0; c < 3; ++c) {
        Eigen::MatrixXd& W = w_[static_cast<std::size_t>(c)];
        W.resize(n, nm);
        for (Eigen::Index m = 0; m < nm; ++m) {
            // Each factor carries 1 / sqrt(lambda), so a product of two gives the 1 / lambda
            // weight. The chosen eigenvalues must therefore be positive.
            const double s = 1.0 / std::sqrt(res.eigenvalues[k0 + m]);
            for (Eigen::Index a = 0; a < n; ++a) W(a, m) = res.eigenvectors(3 * a + c, k0 + m) * s;
        }
    }
    // Blocks grow in steps of kColumnAlign columns until they hold enough
    // pairs; a rest narrower than one step joins the block before it.
    starts_.push_back(0);
    std::size_t start = 0;
    while (start < N) {
        std::size_t end = start, pairs = 0;
        // Column i has N - 1 - i pairs below the diagonal, so later blocks tend to be wider. The
        // end == start test makes each block take at least one step. With steps of 4, N = 10 and
        // 10 pairs wanted, columns 0 to 3 give 30 pairs and 4 to 7 give 14; the last two join
        // them, so starts_ is 0, 4, 10.
        while (end < N && (end == start || pairs < pairsPerBlock)) {
            const std::size_t step = std::min(kColumnAlign, N - end);
            for (std::size_t i = end; i < end + step; ++i) pairs += N - 1 - i;
            end += step;
        }
        if (N - end < kColumnAlign) end = N;
        starts_.push_back(end);
        start = end;
    }
    // The variances from each block's own square: the same rows and columns
    // in the same places as in the whole product.
    variances_.resize(N);
    for (std::size_t b = 0; b < Blocks(); ++b) {
        const std::size_t s = starts_[b], w = starts_[b + 1] - s;
        Eigen::MatrixXd D = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(w), static_cast<Eigen::Index>(w));
        for (const Eigen::MatrixXd& W : w_) {
            const auto rows = W.middleRows(static_cast<Eigen::Index>(s), static_cast<Eigen::Index>(w));
            D.noalias() += rows * rows.transpose();
        }
        for (std::size_t i = 0; i < w; ++i)
            variances_[s + i] = D(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(i));
    }
}

// Entry (r, c) is the covariance of residues firstRow + r and col0 + c, summed over x, y and z.
Eigen::MatrixXd FluctuationCovariance::Product(std::size_t firstRow, std::size_t col0, std::size_t cols) const
{
    const auto r0 = static_cast<Eigen::Index>(firstRow), rows = static_cast<Eigen::Index>(n_ - firstRow);
    Eigen::MatrixXd P = Eigen::MatrixXd::Zero(rows, static_cast<Eigen::Index>(cols));
    for (const Eigen::MatrixXd& W : w_)
        P.noalias() += W.middleRows(r0, rows) *
                       W.middleRows(static_cast<Eigen::Index>(col0), static_cast<Eigen::Index>(cols)).transpose();
    return P;
}

Eigen::MatrixXd FluctuationCovariance::Columns(std::size_t b, std::size_t firstRow) const
{
    return Product(firstRow, starts_[b], starts_[b + 1] - starts_[b]);
}

double FluctuationCovariance::Correlation(double c, std::size_t i, std::size_t j) const
{
    const double den = std::sqrt(variances_[i] * variances_[j]);
    // Rounding can push the ratio slightly past 1, hence the clamp; a zero variance gives 0
    // instead of a division by zero.
    return std::clamp(den > 0 ? c / den : 0.0, -1.0, 1.0);
}
