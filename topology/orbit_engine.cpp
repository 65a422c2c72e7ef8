/*
 * Counts, for each node on a graph's node list, the weighted ways to lay a pattern of up to five
 * positions over the graph with that node as root. The rows of kWalks are parsed once into
 * WalkPattern objects; CountWalkPattern builds one Plan per call and reuses it for all roots.
 * Inside a Plan, Level places the constrained positions recursively, then FreeLeaves and
 * ClosedTail count the rest. A bit mask says which positions are placed, and a slot of node_ has
 * meaning only while its bit is set. ToDistribution turns the counts into a histogram.
 */
#include "topology/orbit_engine.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace topo {

// Words are read by character place: "d:*b" gives position 3 the source '*' and parent 1, and
// "#b>3" sets the bound of position 1 to 3. Position letters must lie in a to e, since they index
// the five slots of pos directly.
WalkPattern ParseWalkPattern(const std::string& text)
{
    WalkPattern p;
    p.size = 1;
    std::istringstream in(text);
    std::string word;
    bool testsPart = false;
    auto posOf = [](char c) { return c - 'a'; };
    while (in >> word) {
        if (word == "|") {
            testsPart = true;
        } else if (testsPart) {
            p.tests.emplace_back(posOf(word[0]), posOf(word[2]));
        } else if (word[0] == '#') {
            p.pos[posOf(word[1])].minLengthExclusive = std::stoll(word.substr(3));
        } else {
            WalkPattern::Position& q = p.pos[posOf(word[0])];
            char src = word[2];
            if (src == '*') q.source = WalkPattern::Source::kNodeListOut;
            if (src == '^') q.source = WalkPattern::Source::kNodeListIn;
            // The parent is the last character, so one line serves both "d:b" and "d:*b".
            q.parent = posOf(word.back());
            p.size = std::max(p.size, posOf(word[0]) + 1);
        }
    }
    return p;
}

namespace {

// The walks of the orbits 4 to 71 that follow a neighbour walk; the loops,
// sources, bounds and link tests of each orbit's counter.
const char* const kWalks[] = {
    /* 4 */ "b:a c:b d:c",
    /* 5 */ "b:a c:a d:c",
    /* 6 */ "b:a c:b d:b",
    /* 7 */ "b:a c:a d:a",
    /* 8 */ "b:a c:a d:*b | d~b d~c",
    /* 9 */ "b:a c:b d:b | c~d",
    /* 10 */ "b:a c:a d:a | c~d",
    /* 11 */ "b:a c:a d:b | c~b",
    /* 12 */ "b:a c:a d:^b | b~c b~d c~d",
    /* 13 */ "b:a c:a d:*a | d~a b~c c~d",
    /* 14 */ nullptr,
    /* 15 */ "b:a c:b d:c e:d",
    /* 16 */ "b:a c:a d:c e:d",
    /* 17 */ "b:a c:b d:a e:d",
    /* 18 */ "b:a c:b d:c e:c",
    /* 19 */ "b:a c:b d:c e:b",
    /* 20 */ "b:a c:a d:c e:c",
    /* 21 */ "b:a c:b d:a e:a",
    /* 22 */ "#b>3 b:a c:b d:b e:b",
    /* 23 */ "#a>3 b:a c:a d:a e:a",
    /* 24 */ "b:a c:a d:b e:c | b~c",
    /* 25 */ "b:a c:a d:a e:c | b~c",
    /* 26 */ "b:a c:b d:c e:b | c~e",
    /* 27 */ "b:a c:a d:c e:d | b~c",
    /* 28 */ "b:a c:a d:a e:d | b~c",
    /* 29 */ "b:a c:a d:b e:b | d~e",
    /* 30 */ "b:a c:b d:c e:c | d~e",
    /* 31 */ "b:a c:a d:c e:c | b~c",
    /* 32 */ "b:a c:a d:a e:a | b~c",
    /* 33 */ "b:a c:b d:b e:b | d~e",
    /* 34 */ "b:a c:a d:c e:b | d~e",
    /* 35 */ "b:a c:a d:b e:d | c~d",
    /* 36 */ "b:a c:a d:b e:c | c~d",
    /* 37 */ "b:a c:a d:b e:a | c~d",
    /* 38 */ "b:a c:b d:b e:c | d~e",
    /* 39 */ "b:a c:a d:b e:d | c~d a~d",
    /* 40 */ "b:a c:a d:b e:c | c~d b~c",
    /* 41 */ "b:a c:a d:b e:a | c~d a~d",
    /* 42 */ "b:a c:b d:b e:c | d~e b~e",
    /* 43 */ "#a>3 b:a c:a d:a e:a | b~c d~e",
    /* 44 */ "#a>1 b:a c:a d:c e:c | b~c d~e",
    /* 45 */ "b:a c:a d:b e:d | c~d b~c",
    /* 46 */ "b:a c:a d:b e:c | c~d a~d",
    /* 47 */ "b:a c:a d:b e:a | c~d b~c",
    /* 48 */ "b:a c:b d:b e:c | d~e c~d",
    /* 49 */ "#a>1 b:a c:a d:b e:b | d~c c~e",
    /* 50 */ "#a>2 b:a c:a d:a e:b | d~e c~e",
    /* 51 */ "b:a c:a d:b e:c | b~c d~e",
    /* 52 */ "b:a c:a d:a e:c | b~c d~e",
    /* 53 */ "b:a c:a d:c e:b | b~d d~e",
    /* 54 */ "#a>1 b:a c:a d:b e:b | b~c c~d c~e",
    /* 55 */ "#a>3 b:a c:a d:a e:a | b~c c~d c~e",
    /* 56 */ "b:a c:a d:a e:b | b~c b~d c~d",
    /* 57 */ "b:a c:a d:a e:a | b~c b~d c~d",
    /* 58 */ "b:a c:b d:b e:b | c~d c~e d~e",
    /* 59 */ "b:a c:a d:b e:b | b~c c~d d~e",
    /* 60 */ "b:a c:a d:a e:a | b~d c~e d~e",
    /* 61 */ "b:a c:a d:a e:b | b~c c~d c~e",
    /* 62 */ "b:a c:a d:a e:b | b~d c~e d~e",
    /* 63 */ "b:a c:a d:a e:c | b~c b~d d~e",
    /* 64 */ "b:a c:a d:b e:d | b~e c~d c~e",
    /* 65 */ "b:a c:a d:b e:b | b~c c~d c~e d~e",
    /* 66 */ "b:a c:a d:a e:a | b~c c~d c~e d~e",
    /* 67 */ "b:a c:a d:a e:b | b~c b~d c~d c~e",
    /* 68 */ "b:a c:a d:a e:b | b~d c~d c~e d~e",
    /* 69 */ "b:a c:a d:a e:a | b~c b~e c~d d~e",
    /* 70 */ "b:a c:a d:a e:b | b~c b~d c~d c~e d~e",
    /* 71 */ "b:a c:a d:a e:a | b~c b~d c~d c~e d~e",
};
constexpr int kFirstWalkOrbit = 4;
// The nullptr row of orbit 14 is counted too, so that a row's index stays orbit minus 4: 68 rows
// cover 4 to 71.
constexpr int kWalkOrbits = static_cast<int>(sizeof(kWalks) / sizeof(kWalks[0]));

const std::vector<WalkPattern>& AllPatterns()
{
    // Built on first use and not changed afterwards, so references into it stay valid. A nullptr
    // row becomes an empty pattern, which keeps the index in step with kWalks.
    static const std::vector<WalkPattern> all = [] {
        std::vector<WalkPattern> v;
        for (const char* w : kWalks) v.push_back(w ? ParseWalkPattern(w) : WalkPattern{});
        return v;
    }();
    return all;
}

// Counts one pattern for one root at a time. The positions are placed one
// by one in an order chosen afresh at every step (any order that places a
// position after the one whose list it walks gives the same sum): the
// position with the fewest candidates, a candidate list being the walked
// list or, when a link test ties the position to a placed one, that placed
// node's list (or the nodes whose list holds it), whichever is shorter.
// Positions that carry no test, no bound and no child ("free leaves") come
// last; the group of them that walks one list is counted in closed form:
// k distinct picks from a list with multiplicities m_i (placed nodes
// removed) give k! e_k(m) ordered assignments.
class Plan {
public:
    // Splits the positions after the root into free and bound ones, one bit each. In "b:a c:a d:c
    // e:d", b and e are free (bits 1 and 4) while c and d have children and are bound (bits 2 and
    // 3). The pattern is held by reference and must outlive the plan.
    explicit Plan(const WalkPattern& p) : p_(p)
    {
        for (int q = 1; q < p.size; ++q) {
            bool f = p.pos[q].source == WalkPattern::Source::kWalk && p.pos[q].minLengthExclusive < 0;
            for (auto [x, y] : p.tests) f = f && x != q && y != q;
            for (int r = 1; r < p.size; ++r) f = f && p.pos[r].parent != q;
            if (f) freeMask_ |= 1u << q;
            else boundMask_ |= 1u << q;
        }
        // A test is filed under both of its ends, so whichever end is placed later finds it.
        for (auto [x, y] : p.tests) {
            tests_[static_cast<std::size_t>(x)].emplace_back(x, y);
            if (y != x) tests_[static_cast<std::size_t>(y)].emplace_back(x, y);
        }
    }

    std::int64_t CountRoot(const GraphIndex& g, int root)
    {
        g_ = &g;
        // The bound is strict: "#a>3" turns away a root with exactly 3 entries.
        if (p_.pos[0].minLengthExclusive >= 0 && g.Length(root) <= p_.pos[0].minLengthExclusive) return 0;
        node_[0] = root;
        return Level(1u);
    }

private:
    struct Range {
        const int* begin = nullptr;
        const int* end = nullptr;
        bool fromSource = true;
        std::ptrdiff_t Size() const { return end - begin; }
    };

    static bool Has(unsigned mask, int q) { return (mask >> q) & 1u; }

    // The shortest list position q must be taken from, given the placed mask.
    Range CandidatesOf(int q, unsigned mask) const
    {
        const WalkPattern::Position& pos = p_.pos[q];
        const int par = node_[static_cast<std::size_t>(pos.parent)];
        Range r;
        if (pos.source == WalkPattern::Source::kNodeListIn) r = {g_->InBegin(par), g_->InEnd(par), true};
        else r = {g_->OutBegin(par), g_->OutEnd(par), true};
        for (auto [x, y] : tests_[static_cast<std::size_t>(q)]) {
            const int other = x == q ? y : x;
            if (other == q || !Has(mask, other)) continue;
            const int v = node_[static_cast<std::size_t>(other)];
            // x stands in y's list: q = x walks y's list; q = y holds x.
            Range c = x == q ? Range{g_->OutBegin(v), g_->OutEnd(v), false} : Range{g_->InBegin(v), g_->InEnd(v), false};
            // On a tie the source list stays, which spares Level the extra membership check.
            if (c.Size() < r.Size()) r = c;
        }
        return r;
    }

    bool Distinct(int x, unsigned mask) const
    {
        for (int i = 0; i < p_.size; ++i)
            if (Has(mask, i) && node_[static_cast<std::size_t>(i)] == x) return false;
        return true;
    }

    // Takes the power sums of par's multiplicities, removes the placed nodes and applies Newton's
    // identities. With multiplicities 2 and 1 left and tail 2, s[1] is 3 and s[2] is 5, so the
    // result is 9 - 5 = 4, the same as 2*1 + 1*2. If fewer nodes than tail remain, the formulas
    // give 0.
    std::int64_t ClosedTail(int par, int tail, unsigned mask) const
    {
        std::int64_t s[5] = {0, g_->PowerSum(par, 1), g_->PowerSum(par, 2), g_->PowerSum(par, 3), g_->PowerSum(par, 4)};
        // The placed nodes are all different, so none is subtracted twice. Powers above tail stay
        // uncorrected, and the formula chosen below does not read them.
        for (int i = 0; i < p_.size; ++i) {
            if (!Has(mask, i)) continue;
            const int v = node_[static_cast<std::size_t>(i)];
            if (!g_->Lists(par, v)) continue;
            std::int64_t m = g_->Mult(par, v);
            std::int64_t pw = 1;
            for (int j = 1; j <= tail; ++j) {
                pw *= m;
                s[j] -= pw;
            }
        }
        switch (tail) {
        case 1: return s[1];
        case 2: return s[1] * s[1] - s[2];
        case 3: return s[1] * s[1] * s[1] - 3 * s[1] * s[2] + 2 * s[3];
        default:
            // This is tail 4, the largest possible, as the root takes one of the five positions.
            return s[1] * s[1] * s[1] * s[1] - 6 * s[1] * s[1] * s[2] + 3 * s[2] * s[2] + 8 * s[1] * s[3] - 6 * s[4];
        }
    }

    // Runs only when all bound positions are placed. A free leaf's parent has a child, so it is
    // bound or the root, and its node is already known here.
    std::int64_t FreeLeaves(unsigned mask)
    {
        const unsigned rest = freeMask_ & ~mask;
        if (rest == 0) return 1;
        // The group on the longest list is closed; the others are walked.
        int closeParent = -1;
        std::int64_t longest = -1;
        for (int q = 1; q < p_.size; ++q) {
            if (!Has(rest, q)) continue;
            const int par = p_.pos[q].parent;
            std::int64_t len = g_->Length(node_[static_cast<std::size_t>(par)]);
            if (len > longest) longest = len, closeParent = par;
        }
        // Groups on different lists cannot simply be multiplied, because the same node could then
        // be taken in both. One leaf outside the closed group is walked, and the recursion deals
        // with what is left with that node excluded.
        int walk = -1, tail = 0;
        for (int q = 1; q < p_.size; ++q) {
            if (!Has(rest, q)) continue;
            if (p_.pos[q].parent == closeParent) ++tail;
            else if (walk < 0) walk = q;
        }
        if (walk < 0) return ClosedTail(node_[static_cast<std::size_t>(closeParent)], tail, mask);
        const int par = node_[static_cast<std::size_t>(p_.pos[walk].parent)];
        const std::int64_t* mult = g_->OutMultBegin(par);
        std::int64_t sum = 0;
        // The multiplicity pointer advances in the loop header, so it stays paired with the entry
        // even when a node is skipped.
        for (const int* it = g_->OutBegin(par); it != g_->OutEnd(par); ++it, ++mult) {
            if (!Distinct(*it, mask)) continue;
            node_[static_cast<std::size_t>(walk)] = *it;
            sum += *mult * FreeLeaves(mask | 1u << walk);
        }
        return sum;
    }

    // Returns the weighted number of completions of the placed positions. Take "b:a c:a d:b | c~b"
    // with root 1 and lists 1:{2,3}, 2:{1,3,4}, 3:{1,2}, 4:{2}. With b=2, c=3, one node (4) is
    // left for d; with b=3, c=2, none is, so the count is 1.
    std::int64_t Level(unsigned mask)
    {
        if ((boundMask_ & ~mask) == 0) return FreeLeaves(mask);
        int q = -1;
        Range best;
        for (int r = 1; r < p_.size; ++r) {
            // A position can be placed only after its parent. Each parent chain must lead back to
            // the root, which ensures that some position qualifies here.
            if (!Has(boundMask_ & ~mask, r) || !Has(mask, p_.pos[r].parent)) continue;
            Range c = CandidatesOf(r, mask);
            if (q < 0 || c.Size() < best.Size()) q = r, best = c;
        }
        const WalkPattern::Position& pos = p_.pos[q];
        const int par = node_[static_cast<std::size_t>(pos.parent)];
        const bool sourceIn = pos.source == WalkPattern::Source::kNodeListIn;
        // These multiplicities run parallel to par's own list only, so they are read just for a
        // walked position whose candidates come from that list.
        const std::int64_t* mult = best.fromSource ? g_->OutMultBegin(par) : nullptr;
        const unsigned next = mask | 1u << q;
        std::int64_t sum = 0;
        for (const int* it = best.begin; it != best.end; ++it) {
            const int x = *it;
            std::int64_t w;
            if (pos.source == WalkPattern::Source::kWalk) {
                // Candidates taken from a test's list need not stand in the walked list; those
                // that don't get weight 0.
                w = best.fromSource ? mult[it - best.begin] : g_->Lists(par, x) ? g_->Mult(par, x) : 0;
            } else {
                w = g_->ListWeight(x);
                // The node-list weight says nothing about the link to the parent, so a candidate
                // from a test's list still has to prove it, in the direction the source asks for.
                if (w != 0 && !best.fromSource) w = (sourceIn ? g_->Lists(x, par) : g_->Lists(par, x)) ? w : 0;
            }
            if (w == 0 || !Distinct(x, mask)) continue;
            if (pos.minLengthExclusive >= 0 && g_->Length(x) <= pos.minLengthExclusive) continue;
            // Must be stored before the tests below, which read it. It needs no reset afterwards,
            // since the next candidate overwrites it.
            node_[static_cast<std::size_t>(q)] = x;
            bool ok = true;
            for (auto [a, b] : tests_[static_cast<std::size_t>(q)]) {
                // A test with an end still open waits until that end is placed.
                if (!Has(next, a) || !Has(next, b)) continue;
                if (!g_->Lists(node_[static_cast<std::size_t>(b)], node_[static_cast<std::size_t>(a)])) {
                    ok = false;
                    break;
                }
            }
            // Weights multiply along the recursion: a node standing twice in the list doubles all
            // completions below it.
            if (ok) sum += w * Level(next);
        }
        return sum;
    }

    const WalkPattern& p_;
    const GraphIndex* g_ = nullptr;
    unsigned freeMask_ = 0, boundMask_ = 0;
    std::array<std::vector<std::pair<int, int>>, 5> tests_;
    std::array<int, 5> node_{};
};

}  // namespace

bool IsWalkOrbit(int orbit)
{
    return orbit >= kFirstWalkOrbit && orbit < kFirstWalkOrbit + kWalkOrbits &&
           kWalks[orbit - kFirstWalkOrbit] != nullptr;
}

// Call this only where IsWalkOrbit holds. Orbit 14 gives the empty pattern, which counts 1 for
// each root, and orbits outside 4 to 71 fall outside the vector.
const WalkPattern& OrbitWalkPattern(int orbit)
{
    return AllPatterns()[static_cast<std::size_t>(orbit - kFirstWalkOrbit)];
}

std::vector<std::int64_t> CountWalkPattern(const GraphIndex& g, const WalkPattern& p)
{
    std::vector<std::int64_t> counts(static_cast<std::size_t>(g.Size()), 0);
    std::vector<bool> done(static_cast<std::size_t>(g.Size()), false);
    Plan plan(p);
    for (int v : g.NodeListIds()) {
        // A node repeated in the node list is counted once here; its repeats enter in
        // ToDistribution. Numbers absent from the node list keep 0.
        if (done[static_cast<std::size_t>(v)]) continue;
        done[static_cast<std::size_t>(v)] = true;
        counts[static_cast<std::size_t>(v)] = plan.CountRoot(g, v);
    }
    return counts;
}

// A node standing twice in the node list adds 2 to its count's entry, and zero counts leave no
// entry.
OrbitDistribution ToDistribution(const GraphIndex& g, const std::vector<std::int64_t>& counts)
{
    OrbitDistribution d;
    for (int v : g.NodeListIds())
        if (counts[static_cast<std::size_t>(v)] > 0) ++d[counts[static_cast<std::size_t>(v)]];
    return d;
}

}  // namespace topo
