#include "util/corrpairsmap.h"

#include <algorithm>
#include <stdexcept>

#include "util/linkkey.h"

namespace {

// How large the side map may grow, next to the packed table, before it is
// folded in: at least `floor` keys.
std::size_t FoldThreshold(std::size_t floor, std::size_t packed) { return std::max(floor, packed / 4); }

struct SplitKey {
    std::string_view first, second;
};

// True when a node name may be packed: no byte at or below the separator.
bool Packable(std::string_view name)
{
    for (char c : name)
        if (static_cast<unsigned char>(c) <= static_cast<unsigned char>(kLinkKeySep)) return false;
    return true;
}

// The two ends of a key that can be packed: exactly one separator and no
// byte at or below it in either end.
std::optional<SplitKey> PackableSplit(std::string_view key)
{
    const std::size_t p = key.find(kLinkKeySep);
    if (p == std::string_view::npos) return std::nullopt;
    SplitKey s{key.substr(0, p), key.substr(p + 1)};
    if (!Packable(s.first) || !Packable(s.second)) return std::nullopt;
    return s;
}

}  // namespace

CorrPairsMap::CorrPairsMap(std::initializer_list<std::pair<const std::string, float>> init)
{
    for (const auto& [key, value] : init) emplace(key, value);
}

void CorrPairsMap::clear()
{
    names_.clear();
    main_.clear();
    extra_.clear();
}

void CorrPairsMap::swap(CorrPairsMap& other) noexcept
{
    names_.swap(other.names_);
    main_.swap(other.main_);
    extra_.swap(other.extra_);
    std::swap(foldFloor_, other.foldFloor_);
}

std::string CorrPairsMap::KeyAt(std::size_t i) const
{
    std::string key;
    AppendKeyAt(i, key);
    return key;
}

void CorrPairsMap::AppendKeyAt(std::size_t i, std::string& out) const
{
    const Entry& e = main_[i];
    const std::string& a = names_[e.a];
    const std::string& b = names_[e.b];
    out.reserve(out.size() + a.size() + 1 + b.size());
    out.append(a);
    out.push_back(kLinkKeySep);
    out.append(b);
}

int CorrPairsMap::CompareAt(std::size_t i, std::string_view key) const
{
    const Entry& e = main_[i];
    const std::string_view a = names_[e.a];
    const std::string_view b = names_[e.b];
    // The entry's key is a + sep + b; compare it piece by piece.
    const std::size_t na = std::min(a.size(), key.size());
    if (int c = a.substr(0, na).compare(key.substr(0, na)); c != 0) return c;
    if (key.size() == na) return 1;  // the key is a prefix of the entry's key
    if (a.size() > na) return 1;
    // a is a prefix of key; then the separator.
    const unsigned char k = static_cast<unsigned char>(key[na]);
    const unsigned char s = static_cast<unsigned char>(kLinkKeySep);
    if (k != s) return s < k ? -1 : 1;
    const std::string_view rest = key.substr(na + 1);
    const int c = b.compare(rest);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::size_t CorrPairsMap::LowerBound(std::string_view key) const
{
    std::size_t lo = 0, hi = main_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (CompareAt(mid, key) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

std::optional<std::uint32_t> CorrPairsMap::NameIndex(std::string_view name) const
{
    const auto it = std::lower_bound(names_.begin(), names_.end(), name,
                                     [](const std::string& x, std::string_view y) { return x < y; });
    if (it == names_.end() || *it != name) return std::nullopt;
    return static_cast<std::uint32_t>(it - names_.begin());
}

CorrPairsMap::iterator CorrPairsMap::find(const std::string& key)
{
    const std::size_t i = LowerBound(key);
    const auto j = extra_.lower_bound(key);
    if (i < main_.size() && CompareAt(i, key) == 0) return iterator(this, i, j);
    if (j != extra_.end() && j->first == key) return iterator(this, i, j);
    return end();
}

CorrPairsMap::const_iterator CorrPairsMap::find(const std::string& key) const
{
    const std::size_t i = LowerBound(key);
    const auto j = extra_.lower_bound(key);
    if (i < main_.size() && CompareAt(i, key) == 0) return const_iterator(this, i, j);
    if (j != extra_.end() && j->first == key) return const_iterator(this, i, j);
    return end();
}

float& CorrPairsMap::at(const std::string& key)
{
    const iterator it = find(key);
    if (it == end()) throw std::out_of_range("CorrPairsMap::at: no such key");
    return it.OnMain() ? main_[it.i_].v : it.j_->second;
}

const float& CorrPairsMap::at(const std::string& key) const
{
    const const_iterator it = find(key);
    if (it == end()) throw std::out_of_range("CorrPairsMap::at: no such key");
    return it.OnMain() ? main_[it.i_].v : it.j_->second;
}

std::pair<CorrPairsMap::iterator, bool> CorrPairsMap::emplace(const std::string& key, float value)
{
    if (iterator it = find(key); it != end()) return {it, false};
    // A packable key beyond the last packed one, between known names, is
    // appended to the table.
    if (const auto s = PackableSplit(key); s && (main_.empty() || CompareAt(main_.size() - 1, key) < 0)) {
        const auto a = NameIndex(s->first);
        const auto b = NameIndex(s->second);
        if (a && b) {
            main_.push_back(Entry{*a, *b, value});
            return {iterator(this, main_.size() - 1, extra_.lower_bound(key)), true};
        }
    }
    if (extra_.size() >= FoldThreshold(foldFloor_, main_.size())) Compact();
    const auto j = extra_.emplace(key, value).first;
    return {iterator(this, LowerBound(key), j), true};
}

float& CorrPairsMap::operator[](const std::string& key)
{
    const iterator it = emplace(key, 0.0f).first;
    return it.OnMain() ? main_[it.i_].v : it.j_->second;
}

std::size_t CorrPairsMap::erase(const std::string& key)
{
    const iterator it = find(key);
    if (it == end()) return 0;
    if (it.OnMain()) {
        main_.erase(main_.begin() + static_cast<std::ptrdiff_t>(it.i_));
    } else {
        extra_.erase(it.j_);
    }
    return 1;
}

std::uint64_t CorrPairsMap::KeyBytes() const
{
    std::uint64_t n = 0;
    for (const Entry& e : main_) n += names_[e.a].size() + 1 + names_[e.b].size();
    for (const auto& [key, v] : extra_) n += key.size();
    return n;
}

void CorrPairsMap::Compact()
{
    // The packable keys of the side map, and the names they bring.
    std::vector<std::pair<SplitKey, float>> moving;
    std::vector<std::string> fresh;
    for (const auto& [key, v] : extra_) {
        if (const auto s = PackableSplit(key)) {
            moving.push_back({*s, v});
            for (std::string_view n : {s->first, s->second})
                if (!NameIndex(n)) fresh.emplace_back(n);
        }
    }
    if (moving.empty()) return;
    std::sort(fresh.begin(), fresh.end());
    fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
    // The old and the fresh names merged; the old names keep their order,
    // so the packed table stays sorted once its indices are renumbered.
    std::vector<std::string> names;
    names.reserve(names_.size() + fresh.size());
    std::vector<std::uint32_t> remap(names_.size());
    {
        std::size_t i = 0, f = 0;
        while (i < names_.size() || f < fresh.size()) {
            if (f == fresh.size() || (i < names_.size() && names_[i] < fresh[f])) {
                remap[i] = static_cast<std::uint32_t>(names.size());
                names.push_back(std::move(names_[i++]));
            } else {
                names.push_back(std::move(fresh[f++]));
            }
        }
    }
    for (Entry& e : main_) {
        e.a = remap[e.a];
        e.b = remap[e.b];
    }
    names_.swap(names);
    std::vector<Entry> add;
    add.reserve(moving.size());
    for (const auto& [s, v] : moving) add.push_back(Entry{*NameIndex(s.first), *NameIndex(s.second), v});
    // The side map is in key order, which for packable keys is the order of
    // the index pairs.
    std::vector<Entry> merged;
    merged.reserve(main_.size() + add.size());
    std::merge(main_.begin(), main_.end(), add.begin(), add.end(), std::back_inserter(merged),
               [](const Entry& x, const Entry& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    main_.swap(merged);
    std::erase_if(extra_, [](const auto& entry) { return PackableSplit(entry.first).has_value(); });
}

bool operator==(const CorrPairsMap& x, const CorrPairsMap& y)
{
    if (x.size() != y.size()) return false;
    auto i = x.begin();
    auto j = y.begin();
    for (; i != x.end(); ++i, ++j) {
        if (i->first != j->first || !(i->second == j->second)) return false;
    }
    return true;
}

// ---- Builder ----

bool CorrPairsMap::Builder::Packable(std::string_view name) { return ::Packable(name); }

void CorrPairsMap::Builder::Reserve(std::size_t pairs)
{
    if (chunks_.empty()) NewChunk();
    chunks_.front().reserve(std::min(pairs, chunkPairs_));
}

void CorrPairsMap::Builder::NewChunk()
{
    // The first chunk grows as pairs come, so that a small map takes little;
    // every later one is made whole at once.
    chunks_.emplace_back();
    if (chunks_.size() > 1) chunks_.back().reserve(chunkPairs_);
}

std::uint32_t CorrPairsMap::Builder::Intern(std::string_view name)
{
    auto it = ids_.find(name);
    if (it != ids_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    ids_.emplace(std::string(name), id);
    return id;
}

void CorrPairsMap::Builder::Add(std::string_view first, std::string_view second, float value)
{
    if (!Packable(first) || !Packable(second)) {
        std::string key;
        key.reserve(first.size() + 1 + second.size());
        key.append(first);
        key.push_back(kLinkKeySep);
        key.append(second);
        odd_.emplace_back(std::move(key), value);
        return;
    }
    std::uint32_t ids[2];
    const std::string_view ends[2] = {first, second};
    // A pairs file repeats one node on many lines in a row, at either end
    // once the ends are ordered: both remembered names are tried.
    for (int k = 0; k < 2; ++k) {
        if (haveLast_[0] && lastName_[0] == ends[k]) {
            ids[k] = lastId_[0];
        } else if (haveLast_[1] && lastName_[1] == ends[k]) {
            ids[k] = lastId_[1];
        } else {
            ids[k] = Intern(ends[k]);
            lastName_[k].assign(ends[k]);
            lastId_[k] = ids[k];
            haveLast_[k] = true;
        }
    }
    Push(Entry{ids[0], ids[1], value});
}

void CorrPairsMap::Builder::AddKey(std::string_view key, float value)
{
    if (const auto s = PackableSplit(key)) {
        Add(s->first, s->second, value);
    } else {
        odd_.emplace_back(std::string(key), value);
    }
}

namespace {

// Combines the values of one key, in the order they came.
class Combiner {
public:
    using Combine = CorrPairsMap::Builder::Combine;
    explicit Combiner(Combine c) : c_(c) {}
    void Start(float v)
    {
        n_ = 1.0f;
        switch (c_) {
            case Combine::Sum:
            case Combine::Avg: acc_ = 0.0f + v; break;
            case Combine::Max: acc_ = v > 0.0f ? v : 0.0f; break;
            case Combine::First:
            case Combine::Last: acc_ = v; break;
        }
    }
    void Next(float v)
    {
        switch (c_) {
            case Combine::Sum: acc_ += v; break;
            case Combine::Avg:
                acc_ += v;
                n_ += 1.0f;
                break;
            case Combine::Max:
                if (v > acc_) acc_ = v;
                break;
            case Combine::First: break;
            case Combine::Last: acc_ = v; break;
        }
    }
    float Value() const { return c_ == Combine::Avg ? acc_ / n_ : acc_; }

private:
    Combine c_;
    float acc_ = 0.0f;
    float n_ = 0.0f;
};

}  // namespace

std::vector<CorrPairsMap::Entry> CorrPairsMap::Builder::SortedPairs(const std::vector<std::uint32_t>& rank,
                                                                    std::size_t names)
{
    const bool ascending = ends_ == Ends::Ascending;
    auto less = [](const Entry& x, const Entry& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; };
    bool sorted = true;
    const Entry* prev = nullptr;
    for (std::vector<Entry>& chunk : chunks_)
        for (Entry& e : chunk) {
            e.a = rank[e.a];
            e.b = rank[e.b];
            // The byte order of the names is the order of their ranks.
            if (ascending && e.b < e.a) std::swap(e.a, e.b);
            if (prev && less(e, *prev)) sorted = false;
            prev = &e;
        }
    std::vector<Entry> out;
    if (sorted) {
        out.reserve(packed_);
        for (std::vector<Entry>& chunk : chunks_) {
            out.insert(out.end(), chunk.begin(), chunk.end());
            std::vector<Entry>().swap(chunk);
        }
        chunks_.clear();
        return out;
    }
    // Two stable counting passes: by the second end, then by the first.
    // Pairs of one key keep the order in which they were added.
    std::vector<std::size_t> next(names + 1);
    auto starts = [&next](auto&& forEach, auto end) {
        std::fill(next.begin(), next.end(), 0);
        forEach([&](const Entry& e) { ++next[end(e) + 1]; });
        for (std::size_t k = 1; k < next.size(); ++k) next[k] += next[k - 1];
    };
    auto byB = [](const Entry& e) { return e.b; };
    auto byA = [](const Entry& e) { return e.a; };
    auto overChunks = [this](auto&& f) {
        for (const std::vector<Entry>& chunk : chunks_)
            for (const Entry& e : chunk) f(e);
    };
    std::vector<Entry> mid(packed_);
    starts(overChunks, byB);
    for (std::vector<Entry>& chunk : chunks_) {
        for (const Entry& e : chunk) mid[next[e.b]++] = e;
        std::vector<Entry>().swap(chunk);
    }
    chunks_.clear();
    out.resize(packed_);
    starts([&mid](auto&& f) { for (const Entry& e : mid) f(e); }, byA);
    for (const Entry& e : mid) out[next[e.a]++] = e;
    return out;
}

CorrPairsMap CorrPairsMap::Builder::Finish()
{
    CorrPairsMap out;
    // Names in ascending order; ids become indices into that order.
    std::vector<std::uint32_t> order(names_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [this](std::uint32_t x, std::uint32_t y) { return names_[x] < names_[y]; });
    std::vector<std::uint32_t> rank(names_.size());
    for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = static_cast<std::uint32_t>(r);
    out.names_.reserve(names_.size());
    for (std::uint32_t id : order) out.names_.push_back(std::move(names_[id]));
    ids_.clear();
    names_.clear();

    std::vector<Entry> recs = SortedPairs(rank, out.names_.size());
    packed_ = 0;
    // Combine each run of one key in place.
    Combiner comb(combine_);
    std::size_t outN = 0;
    for (std::size_t i = 0; i < recs.size();) {
        std::size_t j = i;
        comb.Start(recs[j].v);
        for (++j; j < recs.size() && recs[j].a == recs[i].a && recs[j].b == recs[i].b; ++j) comb.Next(recs[j].v);
        recs[outN++] = Entry{recs[i].a, recs[i].b, comb.Value()};
        i = j;
    }
    if (outN < recs.size()) {
        recs.resize(outN);
        recs.shrink_to_fit();
    }
    out.main_.swap(recs);

    // Keys that cannot be packed.
    std::map<std::string, Combiner> odd;
    for (auto& [key, v] : odd_) {
        auto [it, fresh] = odd.try_emplace(std::move(key), Combiner(combine_));
        if (fresh) {
            it->second.Start(v);
        } else {
            it->second.Next(v);
        }
    }
    odd_.clear();
    for (auto& [key, c] : odd) out.extra_.emplace_hint(out.extra_.end(), key, c.Value());
    for (int k = 0; k < 2; ++k) haveLast_[k] = false;
    return out;
}
