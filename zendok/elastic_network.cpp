#include "zendok/elastic_network.h"

#include <Eigen/CholmodSupport>
#include <Spectra/SymEigsShiftSolver.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "util/enm_size.h"
#include "util/error.h"
#include "zendok/blas_tiles.h"
#include "zendok/fluctuations.h"
#include "zendok/libthreads.h"

namespace {

// Networks of up to this many unknowns are solved densely, larger ones
// through the factorisation.
constexpr Eigen::Index kDenseOrder = 96;

// The spring between atoms i and j, closer than the cutoff: its 3 x 3 block
// h_pq = -k d_p d_q / r^2, d running from the atom of the lower index to the
// other (so that the block is the same bits whichever atom asks). Returns
// false for atoms no spring joins.
bool SpringBlock(const std::vector<float>& xyz, std::size_t i, std::size_t j, double c2, double (&h)[9])
{
    double d[3], r2 = 0;
    const std::size_t lo = std::min(i, j), hi = std::max(i, j);
    for (std::size_t c = 0; c < 3; ++c) {
        d[c] = static_cast<double>(xyz[3 * hi + c]) - xyz[3 * lo + c];
        r2 += d[c] * d[c];
    }
    if (r2 >= c2 || r2 <= 0) return false;
    double s = 3.8 * 3.8 / r2;
    double k = s * s * s;  // (3.8 / r)^6
    for (std::size_t p = 0; p < 3; ++p)
        for (std::size_t q = 0; q < 3; ++q) h[3 * p + q] = -k * d[p] * d[q] / r2;
    return true;
}

}  // namespace

Eigen::SparseMatrix<double> KovacsHessian(const std::vector<float>& xyz, double cutoff, std::size_t tileAtoms)
{
    const std::size_t N = xyz.size() / 3;
    tileAtoms = std::max<std::size_t>(1, tileAtoms);
    const double c2 = cutoff * cutoff;
    // Cell grid of edge `cutoff`: only atoms of neighbouring cells can interact.
    float lo[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        lo[c] = N ? xyz[static_cast<std::size_t>(c)] : 0.0f;
        for (std::size_t a = 0; a < N; ++a) lo[c] = std::min(lo[c], xyz[3 * a + static_cast<std::size_t>(c)]);
    }
    auto cellOf = [&](std::size_t a, int c) {
        return static_cast<int64_t>(std::floor((xyz[3 * a + static_cast<std::size_t>(c)] - lo[c]) / cutoff));
    };
    auto key = [](int64_t x, int64_t y, int64_t z) { return (x * 1000003 + y) * 1000003 + z; };
    std::unordered_map<int64_t, std::vector<std::size_t>> cells;
    for (std::size_t a = 0; a < N; ++a) cells[key(cellOf(a, 0), cellOf(a, 1), cellOf(a, 2))].push_back(a);

    // The atoms sprung to every atom, those below it first (ascending), then
    // those above it in the order of the cell scan: the order in which the
    // springs are taken off its diagonal block, the same as a scan of the
    // pairs i < j that takes them off both atoms' blocks in turn.
    std::vector<std::vector<uint32_t>> below(N), above(N);
    RunTiles(static_cast<long>((N + tileAtoms - 1) / tileAtoms), [&](long t) {
        const std::size_t a0 = static_cast<std::size_t>(t) * tileAtoms, a1 = std::min(N, a0 + tileAtoms);
        double h[9];
        for (std::size_t a = a0; a < a1; ++a) {
            int64_t cx = cellOf(a, 0), cy = cellOf(a, 1), cz = cellOf(a, 2);
            for (int64_t dx = -1; dx <= 1; ++dx)
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dz = -1; dz <= 1; ++dz) {
                        auto it = cells.find(key(cx + dx, cy + dy, cz + dz));
                        if (it == cells.end()) continue;
                        for (std::size_t j : it->second)
                            if (j != a && SpringBlock(xyz, a, j, c2, h)) (j < a ? below : above)[a].push_back(static_cast<uint32_t>(j));
                    }
            std::sort(below[a].begin(), below[a].end());
        }
    });
    // Column-major H: the columns of atom a hold the rows of the atoms below
    // it, its own block, then the atoms above it, ascending.
    const auto n = static_cast<Eigen::Index>(3 * N);
    Eigen::SparseMatrix<double> H(n, n);
    std::vector<Eigen::Index> first(N + 1, 0);
    for (std::size_t a = 0; a < N; ++a) first[a + 1] = first[a] + static_cast<Eigen::Index>(3 * (below[a].size() + above[a].size() + 1));
    H.resizeNonZeros(3 * first[N]);
    for (std::size_t a = 0; a < N; ++a)
        for (Eigen::Index q = 0; q < 3; ++q)
            H.outerIndexPtr()[3 * static_cast<Eigen::Index>(a) + q] = static_cast<int>(3 * first[a] + q * (first[a + 1] - first[a]));
    H.outerIndexPtr()[n] = static_cast<int>(3 * first[N]);
    RunTiles(static_cast<long>((N + tileAtoms - 1) / tileAtoms), [&](long t) {
        const std::size_t a0 = static_cast<std::size_t>(t) * tileAtoms, a1 = std::min(N, a0 + tileAtoms);
        double h[9];
        std::vector<uint32_t> rows;
        std::vector<std::array<double, 9>> blocks;
        for (std::size_t a = a0; a < a1; ++a) {
            std::array<double, 9> diag{};
            rows.clear();
            blocks.clear();
            // The block of the pair (i < j) is stored as it is in the columns
            // of j and transposed in those of i (h_pq and h_qp differ in
            // their rounding).
            for (const auto* list : {&below[a], &above[a]})
                for (uint32_t j : *list) {
                    SpringBlock(xyz, a, j, c2, h);
                    for (std::size_t e = 0; e < 9; ++e) diag[e] -= h[e];
                    rows.push_back(j);
                    std::array<double, 9>& block = blocks.emplace_back();
                    for (std::size_t p = 0; p < 3; ++p)
                        for (std::size_t q = 0; q < 3; ++q) block[3 * p + q] = j < a ? h[3 * p + q] : h[3 * q + p];
                }
            // Ascending rows: those below, a itself, those above (sorted).
            std::vector<std::size_t> order(rows.size());
            for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
            std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(below[a].size()), order.end(),
                             [&](std::size_t x, std::size_t y) { return rows[x] < rows[y]; });
            for (Eigen::Index q = 0; q < 3; ++q) {
                const Eigen::Index col = 3 * static_cast<Eigen::Index>(a) + q;
                Eigen::Index at = H.outerIndexPtr()[col];
                auto put = [&](std::size_t atom, const std::array<double, 9>& b) {
                    for (std::size_t p = 0; p < 3; ++p) {
                        H.innerIndexPtr()[at] = static_cast<int>(3 * atom + p);
                        H.valuePtr()[at++] = b[3 * p + static_cast<std::size_t>(q)];
                    }
                };
                std::size_t k = 0;
                for (; k < below[a].size(); ++k) put(rows[order[k]], blocks[order[k]]);
                put(a, diag);
                for (; k < order.size(); ++k) put(rows[order[k]], blocks[order[k]]);
            }
        }
    });
    return H;
}

namespace {

// The Cholesky factorisation of H - sigma I. sigma lies below zero and H is
// positive semi-definite, so H - sigma I is positive definite: CHOLMOD's
// supernodal LL^T with its fill-reducing ordering factorises it, the shift
// added to the diagonal inside the factorisation (no shifted copy of H).
class ShiftedCholesky {
public:
    ShiftedCholesky(const Eigen::SparseMatrix<double>& H, double sigma, int threads) : sigma_(sigma)
    {
        PrepareFactorisation(threads);
        solver_.setShift(-sigma);
        solver_.compute(H);
        if (solver_.cholmod().status == CHOLMOD_OUT_OF_MEMORY) throw std::bad_alloc();
        if (solver_.info() != Eigen::Success) Fail("elastic network: factorisation failed");
    }
    double Sigma() const { return sigma_; }
    Eigen::VectorXd Solve(const Eigen::VectorXd& b) const { return solver_.solve(b); }

private:
    double sigma_;
    mutable Eigen::CholmodSupernodalLLT<Eigen::SparseMatrix<double>, Eigen::Lower> solver_;
};

// (H - sigma I)^-1 applied through the factorisation, with the deflation
// space Q projected out before and after: P (H - sigma I)^-1 P has the
// eigenvalues 1 / (lambda - sigma) of the modes orthogonal to Q and 0 on Q,
// so the trivial modes (a multiple eigenvalue, which a Krylov method cannot
// resolve reliably) never compete with the lowest internal modes.
class ShiftInvertOp {
public:
    using Scalar = double;
    ShiftInvertOp(const ShiftedCholesky& factor, const Eigen::MatrixXd& Q) : factor_(factor), Q_(Q) {}
    Eigen::Index rows() const { return Q_.rows(); }
    Eigen::Index cols() const { return Q_.rows(); }
    // The shift is the factorisation's, fixed when it was made.
    void set_shift(double sigma)
    {
        if (sigma != factor_.Sigma()) throw std::logic_error("elastic network: shift differs from the factorisation's");
    }
    void perform_op(const double* x, double* y) const
    {
        Eigen::Map<const Eigen::VectorXd> xin(x, Q_.rows());
        Eigen::Map<Eigen::VectorXd> yout(y, Q_.rows());
        Eigen::VectorXd p = xin - Q_ * (Q_.transpose() * xin);
        Eigen::VectorXd s = factor_.Solve(p);
        yout = s - Q_ * (Q_.transpose() * s);
    }

private:
    const ShiftedCholesky& factor_;
    const Eigen::MatrixXd& Q_;
};

// The shift of the shift-invert step: a small negative multiple of the mean
// diagonal entry.
double ShiftOf(const Eigen::SparseMatrix<double>& H)
{
    double meanDiag = H.diagonal().mean();
    return -1e-5 * (meanDiag > 0 ? meanDiag : 1.0);
}

// The `nev` lowest eigenpairs of a symmetric positive semi-definite sparse
// matrix orthogonal to the orthonormal columns of Q, ascending: shift-invert
// Lanczos around a small negative shift on the deflated operator, a dense
// solver for tiny matrices. The factorisation of H - sigma I is kept in
// `factor`: made on the first call that needs it and reused by the later
// calls on the same H, which differ only in the deflation space.
void LowestEigenpairsReusing(const Eigen::SparseMatrix<double>& H, const Eigen::MatrixXd& Q, int nev,
                             Eigen::VectorXd& values, Eigen::MatrixXd& vectors, std::unique_ptr<ShiftedCholesky>& factor,
                             int threads);

// Connected pieces of the spring network H over N atoms: the atoms of every
// piece in increasing order, the pieces in order of their first atom.
std::vector<std::vector<std::size_t>> ConnectedPieces(std::size_t N, const Eigen::SparseMatrix<double>& H)
{
    std::vector<std::size_t> parent(N);
    for (std::size_t i = 0; i < N; ++i) parent[i] = i;
    auto find = [&](std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    for (Eigen::Index k = 0; k < H.outerSize(); ++k)
        for (Eigen::SparseMatrix<double>::InnerIterator it(H, k); it; ++it) {
            if (it.value() == 0.0) continue;
            std::size_t a = find(static_cast<std::size_t>(it.row()) / 3), b = find(static_cast<std::size_t>(it.col()) / 3);
            if (a != b) parent[a < b ? b : a] = a < b ? a : b;
        }
    std::vector<std::vector<std::size_t>> pieces;
    std::vector<std::size_t> pieceOf(N, N);
    for (std::size_t i = 0; i < N; ++i) {
        std::size_t r = find(i);
        if (pieceOf[r] == N) {
            pieceOf[r] = pieces.size();
            pieces.emplace_back();
        }
        pieces[pieceOf[r]].push_back(i);
    }
    return pieces;
}

// Appends the columns of V to the orthonormal columns of Q, orthonormalised
// against them (twice, for stability). Returns the indices of the columns
// kept (a column inside Q's span is dropped).
std::vector<Eigen::Index> ExtendBasis(Eigen::MatrixXd& Q, const Eigen::MatrixXd& V)
{
    Eigen::MatrixXd out(Q.rows(), Q.cols() + V.cols());
    out.leftCols(Q.cols()) = Q;
    Eigen::Index used = Q.cols();
    std::vector<Eigen::Index> kept;
    for (Eigen::Index c = 0; c < V.cols(); ++c) {
        Eigen::VectorXd v = V.col(c);
        double norm0 = v.norm();
        if (norm0 == 0.0) continue;
        for (int pass = 0; pass < 2; ++pass) v -= out.leftCols(used) * (out.leftCols(used).transpose() * v);
        if (v.norm() > 1e-8 * norm0) {
            out.col(used++) = v / v.norm();
            kept.push_back(c);
        }
    }
    Q = out.leftCols(used);
    return kept;
}

// The eigenpairs of one connected piece that matter: its trivial modes (the
// rigid-body motions and every mode below `tol`, with their eigenvalues) and
// its lowest `want` internal modes (fewer when the piece has fewer),
// ascending. Floppy modes found among the lowest ones join the deflation
// space and the search runs again, until the lowest modes left are internal.
struct PieceModes {
    Eigen::MatrixXd trivial;
    Eigen::VectorXd trivialValues;
    Eigen::VectorXd values;
    Eigen::MatrixXd vectors;
};

PieceModes PieceEigenpairs(const std::vector<float>& xyz, const Eigen::SparseMatrix<double>& H, Eigen::Index want,
                           double tol, int threads)
{
    PieceModes pm;
    pm.trivial = RigidBodyBasis(xyz, H);
    std::vector<double> trivialValues(static_cast<std::size_t>(pm.trivial.cols()), 0.0);
    std::unique_ptr<ShiftedCholesky> factor;  // one factorisation for every pass
    for (;;) {
        const Eigen::Index nev = std::min<Eigen::Index>(want, H.rows() - pm.trivial.cols());
        if (nev <= 0) break;
        Eigen::VectorXd vals;
        Eigen::MatrixXd vecs;
        LowestEigenpairsReusing(H, pm.trivial, static_cast<int>(nev), vals, vecs, factor, threads);
        Eigen::Index floppy = 0;
        while (floppy < vals.size() && vals[floppy] < tol) ++floppy;
        if (floppy == 0) {
            pm.values = vals;
            pm.vectors = vecs;
            break;
        }
        std::vector<Eigen::Index> kept = ExtendBasis(pm.trivial, vecs.leftCols(floppy));
        if (kept.empty()) Fail("elastic network: eigen solver did not converge");
        for (Eigen::Index k : kept) trivialValues.push_back(vals[k]);
    }
    pm.trivialValues = Eigen::Map<const Eigen::VectorXd>(trivialValues.data(), static_cast<Eigen::Index>(trivialValues.size()));
    return pm;
}

}  // namespace

double SpectrumScale(const Eigen::SparseMatrix<double>& H)
{
    Eigen::VectorXd rowSum = Eigen::VectorXd::Zero(H.rows());
    for (Eigen::Index k = 0; k < H.outerSize(); ++k)
        for (Eigen::SparseMatrix<double>::InnerIterator it(H, k); it; ++it) rowSum[it.row()] += std::abs(it.value());
    return rowSum.size() ? rowSum.maxCoeff() : 0.0;
}

Eigen::MatrixXd RigidBodyBasis(const std::vector<float>& xyz, const Eigen::SparseMatrix<double>& H)
{
    const std::size_t N = xyz.size() / 3;
    std::vector<Eigen::VectorXd> basis;
    const Eigen::Index n = static_cast<Eigen::Index>(3 * N);
    for (const auto& atoms : ConnectedPieces(N, H)) {
        Eigen::Vector3d c = Eigen::Vector3d::Zero();
        for (std::size_t a : atoms) c += Eigen::Vector3d(xyz[3 * a], xyz[3 * a + 1], xyz[3 * a + 2]);
        c /= static_cast<double>(atoms.size());
        for (int m = 0; m < 6; ++m) {
            Eigen::VectorXd v = Eigen::VectorXd::Zero(n);
            for (std::size_t a : atoms) {
                Eigen::Vector3d r = Eigen::Vector3d(xyz[3 * a], xyz[3 * a + 1], xyz[3 * a + 2]) - c;
                Eigen::Vector3d d = m < 3 ? Eigen::Vector3d::Unit(m) : Eigen::Vector3d::Unit(m - 3).cross(r);
                v.segment<3>(static_cast<Eigen::Index>(3 * a)) = d;
            }
            double norm0 = v.norm();
            if (norm0 == 0.0) continue;
            for (int pass = 0; pass < 2; ++pass)
                for (const auto& b : basis) v -= b.dot(v) * b;
            if (v.norm() > 1e-8 * norm0) basis.push_back(v / v.norm());
        }
    }
    Eigen::MatrixXd Q(n, static_cast<Eigen::Index>(basis.size()));
    for (std::size_t k = 0; k < basis.size(); ++k) Q.col(static_cast<Eigen::Index>(k)) = basis[k];
    return Q;
}

namespace {

void LowestEigenpairsReusing(const Eigen::SparseMatrix<double>& H, const Eigen::MatrixXd& Q, int nev,
                             Eigen::VectorXd& values, Eigen::MatrixXd& vectors, std::unique_ptr<ShiftedCholesky>& factor,
                             int threads)
{
    const Eigen::Index n = H.rows();
    const Eigen::Index internal = n - Q.cols();
    if (nev > internal) Fail("elastic network: fewer internal modes than asked for");
    const Eigen::Index ncv = std::min<Eigen::Index>(internal, std::max<Eigen::Index>(2 * nev + 1, 48));
    if (n <= kDenseOrder || ncv <= nev) {
        // Dense: the eigenpairs of H on an orthonormal basis Z of the
        // complement of Q (the trailing columns of Q's Householder factor).
        Eigen::MatrixXd Z = Eigen::MatrixXd::Identity(n, n);
        if (Q.cols() > 0) Z = Q.householderQr().householderQ() * Z;
        Z = Z.rightCols(internal).eval();
        Eigen::MatrixXd reduced = Z.transpose() * (H * Z);
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(reduced);
        if (es.info() != Eigen::Success) Fail("elastic network: eigen decomposition failed");
        values = es.eigenvalues().head(nev);
        vectors = Z * es.eigenvectors().leftCols(nev);
        return;
    }
    if (!factor) factor = std::make_unique<ShiftedCholesky>(H, ShiftOf(H), threads);
    ShiftInvertOp op(*factor, Q);
    Spectra::SymEigsShiftSolver<ShiftInvertOp> eigs(op, nev, static_cast<int>(ncv), factor->Sigma());
    // A start vector with no rigid-body part.
    Eigen::VectorXd start = Eigen::VectorXd::Ones(n);
    for (Eigen::Index i = 0; i < n; ++i) start[i] += 0.37 * std::sin(1.3 * static_cast<double>(i));
    start -= Q * (Q.transpose() * start);
    eigs.init(start.data());
    eigs.compute(Spectra::SortRule::LargestMagn, 1000, 1e-12);
    if (eigs.info() != Spectra::CompInfo::Successful) Fail("elastic network: eigen solver did not converge");
    Eigen::VectorXd v = eigs.eigenvalues();
    Eigen::MatrixXd V = eigs.eigenvectors();
    std::vector<Eigen::Index> order(static_cast<std::size_t>(v.size()));
    for (Eigen::Index i = 0; i < v.size(); ++i) order[static_cast<std::size_t>(i)] = i;
    std::sort(order.begin(), order.end(), [&](Eigen::Index a, Eigen::Index b) { return v[a] < v[b]; });
    values.resize(v.size());
    vectors.resize(V.rows(), V.cols());
    for (std::size_t k = 0; k < order.size(); ++k) {
        values[static_cast<Eigen::Index>(k)] = v[order[k]];
        vectors.col(static_cast<Eigen::Index>(k)) = V.col(order[k]);
    }
}

}  // namespace

namespace {

// One internal mode of a piece: its eigenvalue and its column among the
// piece's vectors.
struct InternalMode {
    double value;
    std::size_t piece;
    Eigen::Index col;
};

// The Hessian of one piece on its own atom numbering (the piece's k-th atom
// is atom k), taken from the whole's H; `sub` gets the piece's coordinates.
Eigen::SparseMatrix<double> PieceHessian(const std::vector<float>& xyz, const Eigen::SparseMatrix<double>& H,
                                         const std::vector<std::size_t>& atoms, std::vector<float>& sub)
{
    const std::size_t N = xyz.size() / 3;
    std::vector<int> local(N, -1);
    sub.reserve(3 * atoms.size());
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        local[atoms[k]] = static_cast<int>(k);
        for (std::size_t c = 0; c < 3; ++c) sub.push_back(xyz[3 * atoms[k] + c]);
    }
    std::vector<Eigen::Triplet<double>> trip;
    for (std::size_t a : atoms)
        for (std::size_t c = 0; c < 3; ++c) {
            const auto col = static_cast<Eigen::Index>(3 * a + c);
            for (Eigen::SparseMatrix<double>::InnerIterator it(H, col); it; ++it)
                trip.emplace_back(3 * local[static_cast<std::size_t>(it.row()) / 3] + static_cast<int>(it.row() % 3),
                                  3 * local[a] + static_cast<int>(c), it.value());
        }
    Eigen::SparseMatrix<double> Hp(static_cast<Eigen::Index>(3 * atoms.size()), static_cast<Eigen::Index>(3 * atoms.size()));
    Hp.setFromTriplets(trip.begin(), trip.end());
    return Hp;
}

// The modes of every piece on its own: the Hessian is block diagonal over
// the pieces, so the modes of the whole are those of the pieces, embedded.
std::vector<PieceModes> ModesOfEveryPiece(const std::vector<float>& xyz, const Eigen::SparseMatrix<double>& H,
                                          const std::vector<std::vector<std::size_t>>& pieces, int lastMode, double tol,
                                          int threads)
{
    std::vector<PieceModes> modes(pieces.size());
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        if (pieces.size() == 1) {
            modes[p] = PieceEigenpairs(xyz, H, lastMode, tol, threads);
        } else {
            std::vector<float> sub;
            Eigen::SparseMatrix<double> Hp = PieceHessian(xyz, H, pieces[p], sub);
            modes[p] = PieceEigenpairs(sub, Hp, lastMode, tol, threads);
        }
    }
    return modes;
}

// The `lastMode` lowest internal modes of all pieces, ascending (equal
// values in piece order); fails when the pieces have fewer.
std::vector<InternalMode> LowestInternalModes(const std::vector<PieceModes>& modes, int lastMode)
{
    std::vector<InternalMode> internal;
    for (std::size_t p = 0; p < modes.size(); ++p)
        for (Eigen::Index k = 0; k < modes[p].values.size(); ++k) internal.push_back({modes[p].values[k], p, k});
    if (internal.size() < static_cast<std::size_t>(lastMode))
        Fail("elastic network: " + std::to_string(internal.size()) + " internal modes, fewer than the " +
                 std::to_string(lastMode) + " asked for",
             kZendokTooFewModesStatus);
    std::stable_sort(internal.begin(), internal.end(),
                     [](const InternalMode& a, const InternalMode& b) { return a.value < b.value; });
    internal.resize(static_cast<std::size_t>(lastMode));
    return internal;
}

// The modes of the whole network in `res`: the trivial modes of every piece
// in piece order, then the chosen internal modes, each vector embedded in
// the 3N coordinates of the whole.
void EmbedModes(const std::vector<std::vector<std::size_t>>& pieces, const std::vector<PieceModes>& modes,
                const std::vector<InternalMode>& internal, Eigen::Index rows, EnmResult& res)
{
    Eigen::Index trivialCount = 0;
    for (const PieceModes& m : modes) trivialCount += m.trivial.cols();
    const auto chosen = static_cast<Eigen::Index>(internal.size());
    res.numTrivial = static_cast<int>(trivialCount);
    res.eigenvalues = Eigen::VectorXd::Zero(trivialCount + chosen);
    res.eigenvectors = Eigen::MatrixXd::Zero(rows, trivialCount + chosen);
    auto embed = [&](std::size_t p, const Eigen::VectorXd& v, Eigen::Index col) {
        if (pieces.size() == 1) {
            res.eigenvectors.col(col) = v;
            return;
        }
        const auto& atoms = pieces[p];
        for (std::size_t k = 0; k < atoms.size(); ++k)
            res.eigenvectors.block<3, 1>(static_cast<Eigen::Index>(3 * atoms[k]), col) = v.segment<3>(static_cast<Eigen::Index>(3 * k));
    };
    Eigen::Index col = 0;
    for (std::size_t p = 0; p < pieces.size(); ++p)
        for (Eigen::Index k = 0; k < modes[p].trivial.cols(); ++k, ++col) {
            res.eigenvalues[col] = modes[p].trivialValues[k];
            embed(p, modes[p].trivial.col(k), col);
        }
    for (const InternalMode& m : internal) {
        res.eigenvalues[col] = m.value;
        embed(m.piece, modes[m.piece].vectors.col(m.col), col);
        ++col;
    }
}

}  // namespace

EnmResult RunEnmModes(const std::vector<float>& xyz, int firstMode, int lastMode, double cutoff, int threads)
{
    const std::size_t N = xyz.size() / 3;
    if (firstMode < 1 || lastMode < firstMode) Fail("elastic network: bad mode range");
    if (static_cast<std::int64_t>(N) < EnmMinAtoms(lastMode))
        Fail("elastic network: " + std::to_string(N) + " atoms are too few for " + std::to_string(lastMode) +
                 " modes (it needs at least " + std::to_string(EnmMinAtoms(lastMode)) + ")",
             kZendokTooFewModesStatus);
    // The threads of the assembly and of the factorisation, lent once the
    // memory they take has been found (a network solved densely needs none).
    if (static_cast<Eigen::Index>(3 * N) > kDenseOrder) PrepareFactorisation(threads);
    Eigen::SparseMatrix<double> H = KovacsHessian(xyz, cutoff);
    const double tol = kTrivialModeTolerance * SpectrumScale(H);
    const std::vector<std::vector<std::size_t>> pieces = ConnectedPieces(N, H);
    const std::vector<PieceModes> modes = ModesOfEveryPiece(xyz, H, pieces, lastMode, tol, threads);
    const std::vector<InternalMode> internal = LowestInternalModes(modes, lastMode);
    EnmResult res;
    EmbedModes(pieces, modes, internal, H.rows(), res);
    return res;
}

EnmResult RunEnm(const std::vector<float>& xyz, int firstMode, int lastMode, double cutoff, int threads)
{
    EnmResult res = RunEnmModes(xyz, firstMode, lastMode, cutoff, threads);
    const std::size_t N = xyz.size() / 3;
    const FluctuationCovariance cov(res, N, firstMode, lastMode);
    // Element (i, j) of the row-major matrices is C(j, i), as the whole
    // product's column-major result read by rows has it.
    res.covariance.assign(N * N, 0.0);
    res.correlation.assign(N * N, 0.0);
    for (std::size_t b = 0; b < cov.Blocks(); ++b) {
        const Eigen::MatrixXd P = cov.Columns(b, 0);
        for (std::size_t i = cov.Start(b); i < cov.Start(b + 1); ++i)
            for (std::size_t j = 0; j < N; ++j) {
                const double c = P(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(i - cov.Start(b)));
                res.covariance[i * N + j] = c;
                res.correlation[i * N + j] = cov.Correlation(c, i, j);
            }
    }
    return res;
}
