#include "topology/orbit_engine.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace topo {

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
constexpr int kWalkOrbits = static_cast<int>(sizeof(kWalks) / sizeof(kWalks[0]));

const std::vector<WalkPattern>& AllPatterns()
{
    static const std::vector<WalkPattern> all = [] {
        std::vector<WalkPattern> v;
        for (const char* w : kWalks) v.push_back(w ? ParseWalkPattern(w) : WalkPattern{});
        return v;
    }();
    return all;
}

// One pattern turned into a placement order: positions that carry tests or
// children first (in the pattern's order), test-free leaves last grouped by
// the list they walk, so that a run of them at the end is counted in closed
// form: k distinct picks from a list with multiplicities m_i (placed nodes
// removed) give k! e_k(m) ordered assignments.
class Plan {
public:
    explicit Plan(const WalkPattern& p) : p_(p)
    {
        std::vector<bool> free(static_cast<std::size_t>(p.size), false);
        for (int q = 1; q < p.size; ++q) {
            bool f = p.pos[q].source == WalkPattern::Source::kWalk && p.pos[q].minLengthExclusive < 0;
            for (auto [x, y] : p.tests) f = f && x != q && y != q;
            for (int r = 1; r < p.size; ++r) f = f && p.pos[r].parent != q;
            free[static_cast<std::size_t>(q)] = f;
        }
        order_.push_back(0);
        for (int q = 1; q < p.size; ++q)
            if (!free[static_cast<std::size_t>(q)]) order_.push_back(q);
        std::vector<int> leaves;
        for (int q = 1; q < p.size; ++q)
            if (free[static_cast<std::size_t>(q)]) leaves.push_back(q);
        std::stable_sort(leaves.begin(), leaves.end(),
                         [&](int x, int y) { return p.pos[x].parent < p.pos[y].parent; });
        order_.insert(order_.end(), leaves.begin(), leaves.end());

        tailStart_ = p.size;
        while (tailStart_ > 1) {
            int q = order_[static_cast<std::size_t>(tailStart_ - 1)];
            if (!free[static_cast<std::size_t>(q)]) break;
            if (tailStart_ < p.size && p.pos[q].parent != p.pos[order_[static_cast<std::size_t>(tailStart_)]].parent) break;
            --tailStart_;
        }
        std::array<int, 5> rank{};
        for (int i = 0; i < p.size; ++i) rank[static_cast<std::size_t>(order_[static_cast<std::size_t>(i)])] = i;
        levelTests_.resize(static_cast<std::size_t>(p.size));
        for (auto [x, y] : p.tests)
            levelTests_[static_cast<std::size_t>(std::max(rank[static_cast<std::size_t>(x)], rank[static_cast<std::size_t>(y)]))]
                .emplace_back(x, y);
    }

    std::int64_t CountRoot(const GraphIndex& g, int root)
    {
        g_ = &g;
        if (p_.pos[0].minLengthExclusive >= 0 && g.Length(root) <= p_.pos[0].minLengthExclusive) return 0;
        node_[0] = root;
        return Level(1);
    }

private:
    std::int64_t ClosedTail()
    {
        const int tail = p_.size - tailStart_;
        const int par = node_[static_cast<std::size_t>(p_.pos[order_[static_cast<std::size_t>(tailStart_)]].parent)];
        std::int64_t s[5] = {0, g_->PowerSum(par, 1), g_->PowerSum(par, 2), g_->PowerSum(par, 3), g_->PowerSum(par, 4)};
        for (int i = 0; i < tailStart_; ++i) {
            std::int64_t m = g_->Mult(par, node_[static_cast<std::size_t>(order_[static_cast<std::size_t>(i)])]);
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
            return s[1] * s[1] * s[1] * s[1] - 6 * s[1] * s[1] * s[2] + 3 * s[2] * s[2] + 8 * s[1] * s[3] - 6 * s[4];
        }
    }

    std::int64_t Level(int level)
    {
        if (level == tailStart_) return level == p_.size ? 1 : ClosedTail();
        const int q = order_[static_cast<std::size_t>(level)];
        const WalkPattern::Position& pos = p_.pos[q];
        const int par = node_[static_cast<std::size_t>(pos.parent)];
        const auto& tests = levelTests_[static_cast<std::size_t>(level)];
        const int* begin;
        const int* end;
        if (pos.source == WalkPattern::Source::kNodeListIn) {
            begin = g_->InBegin(par);
            end = g_->InEnd(par);
        } else {
            begin = g_->OutBegin(par);
            end = g_->OutEnd(par);
        }
        const std::int64_t* mult = g_->OutMultBegin(par);
        std::int64_t sum = 0;
        for (const int* it = begin; it != end; ++it) {
            const int x = *it;
            std::int64_t w = pos.source == WalkPattern::Source::kWalk ? mult[it - begin] : g_->ListWeight(x);
            if (w == 0) continue;
            bool ok = true;
            for (int i = 0; i < level && ok; ++i) ok = node_[static_cast<std::size_t>(order_[static_cast<std::size_t>(i)])] != x;
            if (!ok) continue;
            if (pos.minLengthExclusive >= 0 && g_->Length(x) <= pos.minLengthExclusive) continue;
            node_[static_cast<std::size_t>(q)] = x;
            for (auto [a, b] : tests) {
                if (!g_->Lists(node_[static_cast<std::size_t>(b)], node_[static_cast<std::size_t>(a)])) {
                    ok = false;
                    break;
                }
            }
            if (ok) sum += w * Level(level + 1);
        }
        return sum;
    }

    const WalkPattern& p_;
    const GraphIndex* g_ = nullptr;
    std::vector<int> order_;
    int tailStart_ = 0;
    std::vector<std::vector<std::pair<int, int>>> levelTests_;
    std::array<int, 5> node_{};
};

}  // namespace

bool IsWalkOrbit(int orbit)
{
    return orbit >= kFirstWalkOrbit && orbit < kFirstWalkOrbit + kWalkOrbits &&
           kWalks[orbit - kFirstWalkOrbit] != nullptr;
}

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
        if (done[static_cast<std::size_t>(v)]) continue;
        done[static_cast<std::size_t>(v)] = true;
        counts[static_cast<std::size_t>(v)] = plan.CountRoot(g, v);
    }
    return counts;
}

OrbitDistribution ToDistribution(const GraphIndex& g, const std::vector<std::int64_t>& counts)
{
    OrbitDistribution d;
    for (int v : g.NodeListIds())
        if (counts[static_cast<std::size_t>(v)] > 0) ++d[counts[static_cast<std::size_t>(v)]];
    return d;
}

}  // namespace topo
