// The Kovacs elastic network of one structure: its Hessian, its normal modes
// and the residue correlations of the fluctuations over chosen modes.
#pragma once

#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <cstddef>
#include <vector>

// The atoms of a tile of the Hessian's assembly, which the tiles share out
// among the threads (the matrix is the same bits on any count).
inline constexpr std::size_t kHessianTileAtoms = 64;

// Kovacs elastic network: springs between every pair of atoms closer than
// `cutoff`, with constant (3.8 / r)^6 (arbitrary energy unit), as the 3N x 3N
// Hessian (lower and upper parts stored). It is assembled in tiles of
// `tileAtoms` atoms (at least 1; tests make them small, so that a small
// network spans many); the matrix does not depend on the tiles.
Eigen::SparseMatrix<double> KovacsHessian(const std::vector<float>& xyz, double cutoff,
                                          std::size_t tileAtoms = kHessianTileAtoms);

// Orthonormal basis of the rigid-body motions of every connected piece of
// the network H (translations and rotations; fewer for pieces of one or two
// atoms or on a line).
Eigen::MatrixXd RigidBodyBasis(const std::vector<float>& xyz, const Eigen::SparseMatrix<double>& H);

// Scale of the spectrum of H: the largest absolute row sum, which bounds the
// largest eigenvalue from above (Gershgorin) and is at least the largest
// diagonal entry, so it is within a small factor of the largest eigenvalue.
double SpectrumScale(const Eigen::SparseMatrix<double>& H);

// A mode is trivial when its eigenvalue lies below this fraction of the
// spectrum scale. Rigid-body motions and the floppy modes of loosely tied
// pieces (a chain of waters, an atom held by one or two springs) are zero in
// exact arithmetic and come out at round-off size, about 1e-16 of the scale
// from the dense solver and 1e-12 from shift-invert Lanczos; the softest real
// modes of a Kovacs network lie many orders above 1e-8 (a single spring at a
// 15 A cutoff is (3.8/15)^6, about 3e-4 of one at 3.8 A).
inline constexpr double kTrivialModeTolerance = 1e-8;

struct EnmResult {
    Eigen::VectorXd eigenvalues;   // trivial modes first (0 for rigid-body ones), then the internal modes, ascending
    Eigen::MatrixXd eigenvectors;  // 3N x modes
    int numTrivial = 0;            // trivial modes: rigid-body (six for a connected network) and floppy ones
    std::vector<double> covariance;   // N x N residue covariance over the chosen modes
    std::vector<double> correlation;  // N x N normalised covariance
};

// Normal modes of the Kovacs network of xyz and the correlations of the
// atomic fluctuations over internal modes first..last (1-based, every
// trivial mode skipped, however many there are):
//   C_ij = sum_k (v_k,i . v_k,j) / lambda_k,  corr_ij = C_ij / sqrt(C_ii C_jj).
// The large dense steps of the factorisation run on up to `threads` threads
// in tiles fixed by the matrix sizes (zendok/blas_tiles.h), every other step
// on the calling thread, so the result is the same bytes on any count.
EnmResult RunEnm(const std::vector<float>& xyz, int firstMode, int lastMode, double cutoff, int threads = 1);

// The same without the two N x N matrices (covariance and correlation are
// left empty): zendok/fluctuations.h gives them a block at a time.
EnmResult RunEnmModes(const std::vector<float>& xyz, int firstMode, int lastMode, double cutoff, int threads = 1);
