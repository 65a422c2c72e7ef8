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
    for (std::size_t a = 0; a + 2 < xyz.size(); a += 3) {
        double p[3] = {xyz[a] - fit.from[0], xyz[a + 1] - fit.from[1], xyz[a + 2] - fit.from[2]};
        for (int i = 0; i < 3; ++i)
            xyz[a + static_cast<std::size_t>(i)] =
                static_cast<float>(fit.R[i][0] * p[0] + fit.R[i][1] * p[1] + fit.R[i][2] * p[2] + fit.to[i]);
    }
}

double Rmsd(const std::vector<float>& a, const std::vector<float>& b, const std::vector<std::size_t>& sel)
{
    if (sel.empty()) return 0.0;
    double ss = 0.0;
    for (std::size_t i : sel)
        for (std::size_t c = 0; c < 3; ++c) {
            double d = static_cast<double>(a[3 * i + c]) - b[3 * i + c];
            ss += d * d;
        }
    return std::sqrt(ss / static_cast<double>(sel.size()));
}
