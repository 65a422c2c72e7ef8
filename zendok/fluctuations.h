// The residue covariance of the elastic network's fluctuations, computed a
// block of columns at a time from the modes, so that the N x N matrices of a
// large structure are never held whole.
#pragma once

#include <Eigen/Dense>
#include <array>
#include <cstddef>
#include <vector>

#include "zendok/elastic_network.h"

// C = sum_c W_c W_c^T over the three components c, W_c(a, m) = v_m,3a+c /
// sqrt(lambda_m) for the internal modes first..last. Every entry is the same
// bits as in the product of the whole matrices: blocks start on multiples of
// kColumnAlign (a multiple of the row and column steps of the product's
// kernels, so every entry takes the same path through them) and are at least
// that wide, and a block's rows always run to the last one.
class FluctuationCovariance {
public:
    static constexpr std::size_t kColumnAlign = 48;

    // N atoms (the rows of res.eigenvectors are 3N); blocks of about
    // `pairsPerBlock` pairs (i, j > i) each.
    FluctuationCovariance(const EnmResult& res, std::size_t N, int firstMode, int lastMode,
                          std::size_t pairsPerBlock = 200000);

    std::size_t Size() const { return n_; }
    std::size_t Blocks() const { return starts_.size() - 1; }
    // The columns of block b are Start(b) .. Start(b + 1) - 1.
    std::size_t Start(std::size_t b) const { return starts_[b]; }
    double Variance(std::size_t i) const { return variances_[i]; }

    // Rows firstRow .. N - 1 of the columns of block b: entry (r - firstRow,
    // c - Start(b)) is C(r, c). firstRow is 0 or Start(b).
    Eigen::MatrixXd Columns(std::size_t b, std::size_t firstRow) const;

    // C_ij / sqrt(C_ii C_jj), kept within [-1, 1]; 0 where a variance is 0.
    double Correlation(double c, std::size_t i, std::size_t j) const;

private:
    Eigen::MatrixXd Product(std::size_t firstRow, std::size_t col0, std::size_t cols) const;

    std::size_t n_ = 0;
    std::array<Eigen::MatrixXd, 3> w_;
    std::vector<std::size_t> starts_;
    std::vector<double> variances_;
};
