// Residue correlations from the linear mutual information of the atomic
// motions over a trajectory.
#pragma once

#include <Eigen/Dense>
#include <cstddef>
#include <vector>

// The motions of M atoms over F frames: the 3M x F coordinates less their
// means, 1/F, and each atom's 3x3 covariance, its inverse and determinant.
// An atom that does not move in some direction is not ok: it correlates
// with nothing.
struct LmiMotions {
    Eigen::MatrixXd D;
    double invF = 0;
    std::vector<Eigen::Matrix3d> C, Cinv;
    std::vector<double> det;
    std::vector<char> ok;
};
// The frames and the atoms are worked on by up to `threads` threads; the
// motions do not depend on the count.
LmiMotions CenteredMotions(const std::vector<std::vector<float>>& frames, std::size_t numAtoms,
                           std::size_t threads = 1);
// The correlation of ok atoms i and j from their 3x3 cross covariance.
double LmiOfPair(const LmiMotions& m, std::size_t i, std::size_t j, const Eigen::Matrix3d& Cij);

// The atoms of a tile of LmiCorrelation: a block of `rows` atoms' rows
// against a panel of `cols` atoms' columns. The program keeps 128 and 64. A
// panel starts at a multiple of `cols` atoms (rows is a multiple of cols),
// and 3 * cols columns are a multiple of every register tile of the product
// kernel.
struct LmiTileAtoms {
    std::size_t rows = 128, cols = 64;
};

// Generalised correlation coefficient from the linear mutual information of
// the motions of M atoms over F frames (Lange & Grubmueller). `frames` holds
// F coordinate sets of the M atoms (x y z per atom). For atoms i and j with
// 3x3 positional covariances Ci, Cj and joint 6x6 covariance Cij,
//   I = 1/2 (ln det Ci + ln det Cj - ln det Cij),  r = sqrt(1 - exp(-2 I / 3)),
// so r lies in 0..1: 1 for atoms that move together, 0 for independent ones.
// An atom that does not move has r = 0 with every other atom. Result: M x M,
// row-major, with 1 on the diagonal. Tiles of atom pairs (`tileAtoms`, each
// side at least 1; tests make them small, so that a small motion spans many)
// are computed on up to `threads` threads; the result does not depend on the
// count or the tiles.
std::vector<double> LmiCorrelation(const std::vector<std::vector<float>>& frames, std::size_t numAtoms,
                                   std::size_t threads = 1, const LmiTileAtoms& tileAtoms = {});
