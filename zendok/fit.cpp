/*
 * Finds the rotation and translation that carry selected atoms of one coordinate set onto another,
 * moves whole sets by such a motion, and measures how far two sets lie apart. KabschFit only
 * returns the motion; coordinates change when ApplyFit runs it over them. A selection holds atom
 * indices a, with coordinates at 3a, 3a+1 and 3a+2, and callers must keep them in range for both
 * vectors.
 */
#include "zendok/fit.h"

#include <Eigen/Dense>
#include <cmath>

#include "util/error.h"

ZdRigidFit KabschFit(const std::vector<float>& ref, const std::vector<float>& mobile, const std::vector<std::size_t>& sel)
{
    if (sel.empty()) Fail("no atoms to fit on");
    ZdRigidFit fit;
    const double n = static_cast<double>(sel.size());
    Eigen::Vector3d cr = Eigen::Vector3d::Zero(), cm = Eigen::Vector3d::Zero();
    for (std::size_t a : sel) {
        for (int c = 0; c < 3; ++c) {
            cr[c] += ref[3 * a + static_cast<std::size_t>(c)];
            cm[c] += mobile[3 * a + static_cast<std::size_t>(c)];
        }
    }
    cr /= n;
    cm /= n;
    // Cross-covariance H = sum (m - cm)(r - cr)^T; R = V diag(1,1,d) U^T.
    Eigen::Matrix3d H = Eigen::Matrix3d::Zero();
    for (std::size_t a : sel) {
        Eigen::Vector3d m(mobile[3 * a], mobile[3 * a + 1], mobile[3 * a + 2]);
        Eigen::Vector3d r(ref[3 * a], ref[3 * a + 1], ref[3 * a + 2]);
        H += (m - cm) * (r - cr).transpose();
    }
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(H, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d U = svd.matrixU(), V = svd.matrixV();
    // A determinant of -1 means that the best orthogonal match is a reflection. The singular
    // values come sorted downwards, so flipping the third axis, the one with the smallest value,
    // gives a proper rotation at the least cost in fit.
    double d = (V * U.transpose()).determinant() < 0 ? -1.0 : 1.0;
    Eigen::Matrix3d D = Eigen::Matrix3d::Identity();
    D(2, 2) = d;
    Eigen::Matrix3d R = V * D * U.transpose();
    double ss = 0.0;
    for (std::size_t a : sel) {
        Eigen::Vector3d m(mobile[3 * a], mobile[3 * a + 1], mobile[3 * a + 2]);
        Eigen::Vector3d r(ref[3 * a], ref[3 * a + 1], ref[3 * a + 2]);
        ss += (R * (m - cm) + cr - r).squaredNorm();
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) fit.R[i][j] = R(i, j);
        fit.from[i] = cm[i];
        fit.to[i] = cr[i];
    }
    fit.rmsd = std::sqrt(ss / n);
    return fit;
}

void ApplyFit(const ZdRigidFit& fit, std::vector<float>& xyz)
{
    // The motion held in locals, each coordinate summed in the order
    // R[i][0] p0 + R[i][1] p1 + R[i][2] p2 + to[i].
    const double r00 = fit.R[0][0], r01 = fit.R[0][1], r02 = fit.R[0][2];
    const double r10 = fit.R[1][0], r11 = fit.R[1][1], r12 = fit.R[1][2];
    const double r20 = fit.R[2][0], r21 = fit.R[2][1], r22 = fit.R[2][2];
    const double f0 = fit.from[0], f1 = fit.from[1], f2 = fit.from[2];
    const double t0 = fit.to[0], t1 = fit.to[1], t2 = fit.to[2];
    float* v = xyz.data();
    const std::size_t n = xyz.size() / 3;
    for (std::size_t a = 0; a < n; ++a, v += 3) {
        // All three differences are taken before v is written, since each output coordinate needs
        // the old x, y and z.
        const double p0 = v[0] - f0, p1 = v[1] - f1, p2 = v[2] - f2;
        v[0] = static_cast<float>(r00 * p0 + r01 * p1 + r02 * p2 + t0);
        v[1] = static_cast<float>(r10 * p0 + r11 * p1 + r12 * p2 + t1);
        v[2] = static_cast<float>(r20 * p0 + r21 * p1 + r22 * p2 + t2);
    }
}

double Rmsd(const std::vector<float>& a, const std::vector<float>& b, const std::vector<std::size_t>& sel)
{
    // An empty selection gives 0 here, whereas KabschFit fails on it. One atom displaced by (3, 4,
    // 0) gives sqrt(25 / 1) = 5.
    if (sel.empty()) return 0.0;
    double ss = 0.0;
    for (std::size_t i : sel)
        for (std::size_t c = 0; c < 3; ++c) {
            double d = static_cast<double>(a[3 * i + c]) - b[3 * i + c];
            ss += d * d;
        }
    return std::sqrt(ss / static_cast<double>(sel.size()));
}
