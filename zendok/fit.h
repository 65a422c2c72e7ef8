// Least-squares superposition (Kabsch) and averaging of frames.
#pragma once

#include <cstddef>
#include <vector>

// Rigid motion x' = R (x - from) + to.
struct ZdRigidFit {
    double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double from[3] = {0, 0, 0};
    double to[3] = {0, 0, 0};
    double rmsd = 0.0;  // RMSD over the fitted atoms after the motion
};

// The proper rotation (no reflection) and translation that superpose the
// atoms `sel` of `mobile` on the same atoms of `ref` with equal weights
// (coordinates x y z per atom, in double precision internally).
ZdRigidFit KabschFit(const std::vector<float>& ref, const std::vector<float>& mobile, const std::vector<std::size_t>& sel);

// Applies the motion to every atom of xyz, in place.
void ApplyFit(const ZdRigidFit& fit, std::vector<float>& xyz);

// RMSD between the atoms `sel` of two coordinate sets, without fitting.
double Rmsd(const std::vector<float>& a, const std::vector<float>& b, const std::vector<std::size_t>& sel);
