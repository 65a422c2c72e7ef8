// Test reference: optimal superposition RMSD by Horn's quaternion method, the
// largest eigenvalue of the 4x4 key matrix giving the minimal residual.
// Independent of the SVD that zendok's fit uses.
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Both arrays hold x y z per atom and are indexed by the same atom numbers. sel must not be empty,
// since its size is the divisor, and an atom listed twice counts twice.
inline double QuaternionRmsd(const std::vector<float>& a, const std::vector<float>& b,
                             const std::vector<std::size_t>& sel)
{
    Eigen::Vector3d ca = Eigen::Vector3d::Zero(), cb = Eigen::Vector3d::Zero();
    for (std::size_t i : sel) {
        ca += Eigen::Vector3d(a[3 * i], a[3 * i + 1], a[3 * i + 2]);
        cb += Eigen::Vector3d(b[3 * i], b[3 * i + 1], b[3 * i + 2]);
    }
    ca /= static_cast<double>(sel.size());
    cb /= static_cast<double>(sel.size());
    Eigen::Matrix3d S = Eigen::Matrix3d::Zero();
    double g = 0;
    for (std::size_t i : sel) {
        Eigen::Vector3d x = Eigen::Vector3d(a[3 * i], a[3 * i + 1], a[3 * i + 2]) - ca;
        Eigen::Vector3d y = Eigen::Vector3d(b[3 * i], b[3 * i + 1], b[3 * i + 2]) - cb;
        S += x * y.transpose();
        g += x.squaredNorm() + y.squaredNorm();
    }
    Eigen::Matrix4d K;
    // The comma initialiser fills row by row; the matrix is symmetric, as the solver requires.
    K << S(0, 0) + S(1, 1) + S(2, 2), S(1, 2) - S(2, 1), S(2, 0) - S(0, 2), S(0, 1) - S(1, 0),
        S(1, 2) - S(2, 1), S(0, 0) - S(1, 1) - S(2, 2), S(0, 1) + S(1, 0), S(2, 0) + S(0, 2),
        S(2, 0) - S(0, 2), S(0, 1) + S(1, 0), -S(0, 0) + S(1, 1) - S(2, 2), S(1, 2) + S(2, 1),
        S(0, 1) - S(1, 0), S(2, 0) + S(0, 2), S(1, 2) + S(2, 1), -S(0, 0) - S(1, 1) + S(2, 2);
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> es(K);
    // Eigen sorts the eigenvalues in increasing order, so index 3 is the largest. For identical
    // structures with a squared sum of 10 each, g is 20 and the eigenvalue 10, which leaves 0;
    // rounding can push that slightly negative, hence the max before the root.
    return std::sqrt(std::max(0.0, (g - 2 * es.eigenvalues()(3)) / static_cast<double>(sel.size())));
}
