#include "contacts/contacts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "contacts/imin.h"
#include "util/format.h"
#include "util/linkkey.h"

namespace {

// Cell edge of the neighbour grid. Every pair that can pass the contact test
// has a distance below 4.505, so with an edge of 4.51 both atoms lie in the
// same or in adjacent cells.
constexpr double kCellEdge = 4.51;

// A float sum of squares above this bound gives a distance well above 4.505,
// so the exact test can be skipped (4.506^2 = 20.304).
constexpr float kSkipSquared = 20.31f;
// A float sum of squares at most this bound gives a distance of at most
// 4.49, a contact without the exact test (4.49^2 = 20.1601).
constexpr float kSureSquared = 20.16f;

struct GridAtom {
    ContactAtom p;
    int32_t node;
};

// Exact test on the float sum of squares computed as ContactDistance does.
inline bool ContactFromAtoms(const ContactAtom& a, const ContactAtom& b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    float s = 0.0f;
    s = static_cast<float>(s + static_cast<double>(dx) * static_cast<double>(dx));
    s = static_cast<float>(s + static_cast<double>(dy) * static_cast<double>(dy));
    s = static_cast<float>(s + static_cast<double>(dz) * static_cast<double>(dz));
    if (!(s <= kSkipSquared)) return false;
    if (s <= kSureSquared) return true;
    return IsContactDistance(static_cast<float>(std::sqrt(static_cast<double>(s))));
}

// Plain loop over node-id pairs; used when the coordinates are too spread for
// integer cell indices (absurd or non-finite values), where it is exact too.
std::vector<NodePairContacts> CountAllPairs(const std::vector<ContactNode>& nodes)
{
    std::vector<NodePairContacts> out;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (std::size_t j = i + 1; j < nodes.size(); ++j) {
            int32_t n = 0;
            for (const auto& a : nodes[i].vAtoms)
                for (const auto& b : nodes[j].vAtoms)
                    if (ContactFromAtoms(a, b)) ++n;
            if (n > 0) out.push_back({static_cast<int32_t>(i), static_cast<int32_t>(j), n});
        }
    return out;
}

// The atoms of the grid with the bounds of their coordinates. Atoms with a
// non-finite coordinate are never in contact (their distance is not a number
// or infinite), so they stay out of the grid.
struct AtomCloud {
    std::vector<GridAtom> atoms;
    double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};
};

// Fills `cloud` afresh (its storage is kept from call to call).
void CollectFiniteAtoms(const std::vector<ContactNode>& nodes, AtomCloud& cloud)
{
    cloud.atoms.clear();
    for (int k = 0; k < 3; ++k) {
        cloud.lo[k] = std::numeric_limits<double>::infinity();
        cloud.hi[k] = -std::numeric_limits<double>::infinity();
    }
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (const auto& a : nodes[i].vAtoms) {
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z)) continue;
            cloud.atoms.push_back({a, static_cast<int32_t>(i)});
            const double c[3] = {a.x, a.y, a.z};
            for (int k = 0; k < 3; ++k) {
                cloud.lo[k] = std::min(cloud.lo[k], c[k]);
                cloud.hi[k] = std::max(cloud.hi[k], c[k]);
            }
        }
}

// The atoms sorted by cell (cells numbered x-major) with the occupied cells.
struct CellGrid {
    int64_t dim[3] = {0, 0, 0};
    std::vector<GridAtom> sorted;
    std::vector<int64_t> cellKeys;     // distinct occupied cells, ascending
    std::vector<std::size_t> cellFrom; // first sorted atom of each cell (plus end)
};

// The cell counts along each axis; false when the coordinates are too spread
// for integer cell indices.
bool GridDimensions(const AtomCloud& cloud, int64_t dim[3])
{
    for (int k = 0; k < 3; ++k) {
        double cells = std::floor((cloud.hi[k] - cloud.lo[k]) / kCellEdge) + 1.0;
        if (!(cells < 2.0e6)) return false;
        dim[k] = static_cast<int64_t>(cells);
    }
    return true;
}

void SortAtomsIntoCells(const AtomCloud& cloud, CellGrid& grid)
{
    const int64_t* dim = grid.dim;
    auto cellOf = [&](const ContactAtom& a) {
        int64_t ix = static_cast<int64_t>((a.x - cloud.lo[0]) / kCellEdge);
        int64_t iy = static_cast<int64_t>((a.y - cloud.lo[1]) / kCellEdge);
        int64_t iz = static_cast<int64_t>((a.z - cloud.lo[2]) / kCellEdge);
        ix = std::min(ix, dim[0] - 1);
        iy = std::min(iy, dim[1] - 1);
        iz = std::min(iz, dim[2] - 1);
        return (ix * dim[1] + iy) * dim[2] + iz;
    };
    const std::vector<GridAtom>& atoms = cloud.atoms;
    std::vector<std::pair<int64_t, int32_t>> keyed(atoms.size());
    for (std::size_t k = 0; k < atoms.size(); ++k) keyed[k] = {cellOf(atoms[k].p), static_cast<int32_t>(k)};
    std::sort(keyed.begin(), keyed.end());
    grid.sorted.resize(atoms.size());
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        grid.sorted[k] = atoms[keyed[k].second];
        if (k == 0 || keyed[k].first != keyed[k - 1].first) {
            grid.cellKeys.push_back(keyed[k].first);
            grid.cellFrom.push_back(k);
        }
    }
    grid.cellFrom.push_back(keyed.size());
}

// Pair counts keyed by (smaller node index << 32 | larger node index): the
// pairs inside each cell and with its 13 neighbour cells of larger key.
std::unordered_map<uint64_t, int32_t> CountGridPairs(const CellGrid& grid)
{
    const int64_t* dim = grid.dim;
    const std::vector<GridAtom>& sorted = grid.sorted;
    const std::vector<int64_t>& cellKeys = grid.cellKeys;
    const std::vector<std::size_t>& cellFrom = grid.cellFrom;
    std::unordered_map<uint64_t, int32_t> counts;
    auto addPair = [&](int32_t u, int32_t v) {
        if (u > v) std::swap(u, v);
        ++counts[(static_cast<uint64_t>(u) << 32) | static_cast<uint32_t>(v)];
    };

    for (std::size_t c = 0; c < cellKeys.size(); ++c) {
        int64_t key = cellKeys[c];
        int64_t ix = key / (dim[1] * dim[2]);
        int64_t iy = (key / dim[2]) % dim[1];
        int64_t iz = key % dim[2];
        // Pairs inside the cell.
        for (std::size_t p = cellFrom[c]; p < cellFrom[c + 1]; ++p)
            for (std::size_t q = p + 1; q < cellFrom[c + 1]; ++q)
                if (sorted[p].node != sorted[q].node && ContactFromAtoms(sorted[p].p, sorted[q].p))
                    addPair(sorted[p].node, sorted[q].node);
        // Pairs with the 13 neighbour cells of larger key.
        for (int dx = 0; dx <= 1; ++dx)
            for (int dy = (dx == 0 ? 0 : -1); dy <= 1; ++dy)
                for (int dz = ((dx == 0 && dy == 0) ? 1 : -1); dz <= 1; ++dz) {
                    int64_t nx = ix + dx, ny = iy + dy, nz = iz + dz;
                    if (nx >= dim[0] || ny < 0 || ny >= dim[1] || nz < 0 || nz >= dim[2]) continue;
                    int64_t nkey = (nx * dim[1] + ny) * dim[2] + nz;
                    auto it = std::lower_bound(cellKeys.begin() + static_cast<std::ptrdiff_t>(c) + 1,
                                               cellKeys.end(), nkey);
                    if (it == cellKeys.end() || *it != nkey) continue;
                    std::size_t o = static_cast<std::size_t>(it - cellKeys.begin());
                    for (std::size_t p = cellFrom[c]; p < cellFrom[c + 1]; ++p)
                        for (std::size_t q = cellFrom[o]; q < cellFrom[o + 1]; ++q)
                            if (sorted[p].node != sorted[q].node && ContactFromAtoms(sorted[p].p, sorted[q].p))
                                addPair(sorted[p].node, sorted[q].node);
                }
    }
    return counts;
}

// A grid no larger than this many cells for each atom (plus a few) is kept
// dense: each cell found by its index, the atoms put in cells by counting.
constexpr int64_t kDenseCellsPerAtom = 8;
constexpr int64_t kDenseCellsExtra = 1024;
// Node pairs counted in a dense table up to this many nodes.
constexpr std::size_t kDenseTableNodes = 1024;

bool FitsDenseGrid(const int64_t dim[3], std::size_t atoms)
{
    const int64_t limit = kDenseCellsPerAtom * static_cast<int64_t>(atoms) + kDenseCellsExtra;
    return dim[0] <= limit && dim[1] <= limit && dim[2] <= limit && dim[0] * dim[1] <= limit &&
           dim[0] * dim[1] * dim[2] <= limit;
}

// Contact counts of node pairs in a table of every pair, reused by the
// thread from call to call: only the entries a call touched are reset.
class DensePairTable {
public:
    void Start(std::size_t nodes)
    {
        if (!clean_ || nodes_ != nodes) {
            counts_.assign(nodes * nodes, 0);
            nodes_ = nodes;
        }
        touched_.clear();
        clean_ = false;
    }
    void Add(int32_t u, int32_t v)
    {
        if (u > v) std::swap(u, v);
        const std::size_t at = static_cast<std::size_t>(u) * nodes_ + static_cast<std::size_t>(v);
        if (counts_[at]++ == 0) touched_.push_back(at);
    }
    // The counts ordered by (i, j); the table is clean again.
    std::vector<NodePairContacts> Finish()
    {
        std::sort(touched_.begin(), touched_.end());
        std::vector<NodePairContacts> out;
        out.reserve(touched_.size());
        for (std::size_t at : touched_) {
            out.push_back({static_cast<int32_t>(at / nodes_), static_cast<int32_t>(at % nodes_), counts_[at]});
            counts_[at] = 0;
        }
        clean_ = true;
        return out;
    }

private:
    std::vector<int32_t> counts_;
    std::vector<std::size_t> touched_;
    std::size_t nodes_ = 0;
    bool clean_ = true;
};

// CountGridPairs and OrderedPairCounts on a dense grid, with the cell of
// each atom computed as SortAtomsIntoCells does.
// The storage of one thread's searches, kept from call to call.
struct DenseGridWork {
    std::vector<GridAtom> sorted;
    std::vector<int32_t> cellOfAtom, cellFrom, fill;
};

template <class AddPair>
void CountDenseGridPairs(const AtomCloud& cloud, const int64_t dim[3], DenseGridWork& work, AddPair&& addPair)
{
    const std::vector<GridAtom>& atoms = cloud.atoms;
    const int64_t cells = dim[0] * dim[1] * dim[2];
    std::vector<GridAtom>& sorted = work.sorted;
    std::vector<int32_t>& cellOfAtom = work.cellOfAtom;
    std::vector<int32_t>& cellFrom = work.cellFrom;
    cellOfAtom.resize(atoms.size());
    cellFrom.assign(static_cast<std::size_t>(cells) + 1, 0);
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        const ContactAtom& a = atoms[k].p;
        int64_t ix = std::min(static_cast<int64_t>((a.x - cloud.lo[0]) / kCellEdge), dim[0] - 1);
        int64_t iy = std::min(static_cast<int64_t>((a.y - cloud.lo[1]) / kCellEdge), dim[1] - 1);
        int64_t iz = std::min(static_cast<int64_t>((a.z - cloud.lo[2]) / kCellEdge), dim[2] - 1);
        const auto c = static_cast<int32_t>((ix * dim[1] + iy) * dim[2] + iz);
        cellOfAtom[k] = c;
        ++cellFrom[static_cast<std::size_t>(c) + 1];
    }
    for (int64_t c = 0; c < cells; ++c) cellFrom[static_cast<std::size_t>(c) + 1] += cellFrom[static_cast<std::size_t>(c)];
    sorted.resize(atoms.size());
    {
        std::vector<int32_t>& fill = work.fill;
        fill.assign(cellFrom.begin(), cellFrom.end() - 1);
        for (std::size_t k = 0; k < atoms.size(); ++k) sorted[static_cast<std::size_t>(fill[static_cast<std::size_t>(cellOfAtom[k])]++)] = atoms[k];
    }
    auto pairsOf = [&](int32_t from, int32_t to, int32_t oFrom, int32_t oTo) {
        for (int32_t p = from; p < to; ++p)
            for (int32_t q = oFrom; q < oTo; ++q)
                if (sorted[static_cast<std::size_t>(p)].node != sorted[static_cast<std::size_t>(q)].node &&
                    ContactFromAtoms(sorted[static_cast<std::size_t>(p)].p, sorted[static_cast<std::size_t>(q)].p))
                    addPair(sorted[static_cast<std::size_t>(p)].node, sorted[static_cast<std::size_t>(q)].node);
    };
    for (int64_t ix = 0; ix < dim[0]; ++ix)
        for (int64_t iy = 0; iy < dim[1]; ++iy)
            for (int64_t iz = 0; iz < dim[2]; ++iz) {
                const auto c = static_cast<std::size_t>((ix * dim[1] + iy) * dim[2] + iz);
                const int32_t from = cellFrom[c], to = cellFrom[c + 1];
                if (from == to) continue;
                for (int32_t p = from; p < to; ++p) pairsOf(p, p + 1, p + 1, to);
                for (int dx = 0; dx <= 1; ++dx)
                    for (int dy = (dx == 0 ? 0 : -1); dy <= 1; ++dy)
                        for (int dz = ((dx == 0 && dy == 0) ? 1 : -1); dz <= 1; ++dz) {
                            const int64_t nx = ix + dx, ny = iy + dy, nz = iz + dz;
                            if (nx >= dim[0] || ny < 0 || ny >= dim[1] || nz < 0 || nz >= dim[2]) continue;
                            const auto o = static_cast<std::size_t>((nx * dim[1] + ny) * dim[2] + nz);
                            pairsOf(from, to, cellFrom[o], cellFrom[o + 1]);
                        }
            }
}

// The keyed counts as NodePairContacts ordered by (i, j).
std::vector<NodePairContacts> OrderedPairCounts(const std::unordered_map<uint64_t, int32_t>& counts)
{
    std::vector<NodePairContacts> out;
    out.reserve(counts.size());
    for (const auto& [k, n] : counts)
        out.push_back({static_cast<int32_t>(k >> 32), static_cast<int32_t>(k & 0xffffffffu), n});
    std::sort(out.begin(), out.end(), [](const NodePairContacts& a, const NodePairContacts& b) {
        return a.i != b.i ? a.i < b.i : a.j < b.j;
    });
    return out;
}

}  // namespace

bool IsContactDistance(float d)
{
    double scaled = std::round(static_cast<double>(d) * 100.0);
    float rounded = static_cast<float>(scaled / 100.0);
    return rounded <= 4.5f;
}

float ContactStrength(int32_t n, float f1, float f2)
{
    float product = f1 * f2;
    float root = std::sqrt(product);
    float q = static_cast<float>(n) / root;
    return RoundFloat(2, q * 100.0f);
}

bool LinkStrength(int32_t n, float f1, float f2, float& strength)
{
    if (!(f1 > 0.0f) || !(f2 > 0.0f)) return false;
    strength = ContactStrength(n, f1, f2);
    return std::isfinite(strength);
}

std::vector<NodePairContacts> CountNodeContacts(const std::vector<ContactNode>& nodes)
{
    // The storage of the searches of this thread.
    thread_local AtomCloud cloud;
    thread_local DenseGridWork work;
    thread_local DensePairTable table;
    CollectFiniteAtoms(nodes, cloud);
    if (cloud.atoms.empty()) return {};
    CellGrid grid;
    if (!GridDimensions(cloud, grid.dim)) return CountAllPairs(nodes);
    if (FitsDenseGrid(grid.dim, cloud.atoms.size())) {
        if (nodes.size() <= kDenseTableNodes) {
            table.Start(nodes.size());
            CountDenseGridPairs(cloud, grid.dim, work, [](int32_t u, int32_t v) { table.Add(u, v); });
            return table.Finish();
        }
        std::unordered_map<uint64_t, int32_t> counts;
        CountDenseGridPairs(cloud, grid.dim, work, [&counts](int32_t u, int32_t v) {
            if (u > v) std::swap(u, v);
            ++counts[(static_cast<uint64_t>(u) << 32) | static_cast<uint32_t>(v)];
        });
        return OrderedPairCounts(counts);
    }
    SortAtomsIntoCells(cloud, grid);
    return OrderedPairCounts(CountGridPairs(grid));
}

float CombineSharedStrengths(const std::vector<float>& strengths, float sum, const std::string& mode)
{
    if (strengths.size() < 2) return sum;
    if (mode == "avg") return sum / static_cast<float>(strengths.size());
    if (mode == "max") {
        float best = strengths[0];
        for (std::size_t k = 1; k < strengths.size(); ++k)
            if (strengths[k] > best) best = strengths[k];
        return best;
    }
    return sum;
}

ContactNetwork BuildContactNetwork(const std::vector<ContactNode>& nodes,
                                   const std::vector<NodePairContacts>& counts,
                                   const std::vector<std::string>& vsNodes,
                                   const std::string& sharedMode)
{
    ContactNetwork net;
    std::unordered_map<std::string, std::vector<float>> lists;
    for (const auto& pc : counts) {
        if (pc.n <= 0) continue;
        const ContactNode& a = nodes[static_cast<std::size_t>(pc.i)];
        const ContactNode& b = nodes[static_cast<std::size_t>(pc.j)];
        float strength = 0.0f;
        if (!LinkStrength(pc.n, a.fNormFactor, b.fNormFactor, strength)) continue;
        std::string key = MakeLinkKey(a.sName, b.sName);
        auto [it, fresh] = lists.try_emplace(key);
        if (fresh) {
            net.vsLinks.push_back(key);
            net.mLinkForce[key] = 0.0f;
        }
        net.mLinkForce[key] += strength;
        it->second.push_back(strength);
    }
    for (const auto& key : net.vsLinks) {
        float& force = net.mLinkForce[key];
        force = CombineSharedStrengths(lists[key], force, sharedMode);
    }

    net.fImin = CalcIminCritical(net.vsLinks, net.mLinkForce, static_cast<int32_t>(vsNodes.size()), 2);

    for (const auto& name : vsNodes) net.mNodeDegree[name] = 0;
    for (const auto& key : net.vsLinks) {
        bool kept = net.mLinkForce[key] >= net.fImin;
        net.mLinkFreq[key] = kept ? 100.0f : 0.0f;
        net.mLinkCons[key] = kept ? 100.0f : 0.0f;
        if (!kept) continue;
        std::vector<std::string> ends = SplitLink(key);
        net.mNodeDegree[ends[0]] += 1;
        net.mNodeDegree[ends.size() > 1 ? ends[1] : ends[0]] += 1;
    }
    for (const auto& name : vsNodes)
        if (net.mNodeDegree[name] > 3) {
            net.mHubFreq[name] = 100.0f;
            net.mHubCons[name] = 100.0f;
        }
    return net;
}

ContactNetwork CalcContactNetwork(const std::vector<ContactNode>& nodes,
                                  const std::vector<std::string>& vsNodes,
                                  const std::string& sharedMode)
{
    return BuildContactNetwork(nodes, CountNodeContacts(nodes), vsNodes, sharedMode);
}
