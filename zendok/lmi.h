// Residue correlations from the linear mutual information of the atomic
// motions over a trajectory.
#pragma once

#include <cstddef>
#include <vector>

// Generalised correlation coefficient from the linear mutual information of
// the motions of M atoms over F frames (Lange & Grubmueller). `frames` holds
// F coordinate sets of the M atoms (x y z per atom). For atoms i and j with
// 3x3 positional covariances Ci, Cj and joint 6x6 covariance Cij,
//   I = 1/2 (ln det Ci + ln det Cj - ln det Cij),  r = sqrt(1 - exp(-2 I / 3)),
// so r lies in 0..1: 1 for atoms that move together, 0 for independent ones.
// An atom that does not move has r = 0 with every other atom. Result: M x M,
// row-major, with 1 on the diagonal. The blocks of rows are computed up to
// `threads` at a time; the result does not depend on the count.
std::vector<double> LmiCorrelation(const std::vector<std::vector<float>>& frames, std::size_t numAtoms,
                                   std::size_t threads = 1);
