// CorrPairsMap: the correlations of a network, an ordered map from link key
// to a 32-bit float with the interface of std::map<std::string, float> that
// the network code uses (lookup, operator[], erase, iteration in ascending
// byte order of the keys).
//
// A network of ten thousand nodes carries tens of millions of pairs, so the
// pairs are not kept as one tree node each. A key "A\aB" whose two ends hold
// no byte at or below 0x07 is kept as two indices into a sorted table of the
// node names beside the float (12 bytes a pair); for such keys the byte order
// of the keys is the order of the index pairs. Every other key (no separator,
// a third piece, a control byte in a name) and keys inserted one by one out of
// order wait in a small ordered side map, which is folded into the packed
// table once it grows. Iteration walks both in key order.
//
// Iterators build the key text of the entry they point at; a reference got
// from operator* or -> lives until the iterator moves, and any insertion or
// erasure invalidates every iterator and reference (as for a vector). Const
// members never change the object, so several threads may query one map.
// Bulk fills go through Builder, which interns the names once, sorts the
// pairs and combines pairs of one key in the order they were added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/linkkey.h"

class CorrPairsMap {
    struct Entry {
        std::uint32_t a;  // index of the first end in names_
        std::uint32_t b;  // index of the second end
        float v;
    };

public:
    using key_type = std::string;
    using mapped_type = float;
    using size_type = std::size_t;

    template <bool Const>
    class Iter {
        using Owner = std::conditional_t<Const, const CorrPairsMap, CorrPairsMap>;
        using Value = std::conditional_t<Const, const float, float>;

    public:
        using value_type = std::pair<const std::string, Value&>;
        using reference = value_type&;
        using pointer = value_type*;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::input_iterator_tag;

        Iter() = default;
        // The cached entry is never copied: it belongs to one iterator.
        Iter(const Iter& o) : m_(o.m_), i_(o.i_), j_(o.j_) {}
        Iter(const Iter<false>& o) requires Const : m_(o.m_), i_(o.i_), j_(o.j_) {}
        Iter& operator=(const Iter& o)
        {
            m_ = o.m_;
            i_ = o.i_;
            j_ = o.j_;
            cache_.reset();
            return *this;
        }

        reference operator*() const
        {
            cache_.reset();
            if (OnMain()) {
                cache_.emplace(m_->KeyAt(i_), m_->main_[i_].v);
            } else {
                cache_.emplace(j_->first, j_->second);
            }
            return *cache_;
        }
        pointer operator->() const { return &**this; }
        Iter& operator++()
        {
            if (OnMain()) {
                ++i_;
            } else {
                ++j_;
            }
            return *this;
        }
        Iter operator++(int)
        {
            Iter old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const Iter& x, const Iter& y) { return x.i_ == y.i_ && x.j_ == y.j_; }

    private:
        friend class CorrPairsMap;
        template <bool>
        friend class Iter;
        using ExtraIt = std::conditional_t<Const, std::map<std::string, float>::const_iterator,
                                           std::map<std::string, float>::iterator>;
        Iter(Owner* m, std::size_t i, ExtraIt j) : m_(m), i_(i), j_(j) {}
        // The packed entry comes first unless the side map's key is smaller.
        bool OnMain() const
        {
            if (i_ >= m_->main_.size()) return false;
            return j_ == m_->extra_.end() || m_->CompareAt(i_, j_->first) < 0;
        }

        Owner* m_ = nullptr;
        std::size_t i_ = 0;
        ExtraIt j_{};
        mutable std::optional<value_type> cache_;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    CorrPairsMap() = default;
    // A map whose side map is folded in once it holds `foldFloor` keys (or a
    // quarter of the packed table, if more) instead of 65536: the folds of a
    // large map on a small one.
    explicit CorrPairsMap(std::size_t foldFloor) : foldFloor_(foldFloor) {}
    CorrPairsMap(std::initializer_list<std::pair<const std::string, float>> init);

    std::size_t size() const { return main_.size() + extra_.size(); }
    bool empty() const { return size() == 0; }
    void clear();
    void swap(CorrPairsMap& other) noexcept;

    iterator begin() { return iterator(this, 0, extra_.begin()); }
    iterator end() { return iterator(this, main_.size(), extra_.end()); }
    const_iterator begin() const { return const_iterator(this, 0, extra_.begin()); }
    const_iterator end() const { return const_iterator(this, main_.size(), extra_.end()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    iterator find(const std::string& key);
    const_iterator find(const std::string& key) const;
    std::size_t count(const std::string& key) const { return find(key) == end() ? 0 : 1; }
    bool contains(const std::string& key) const { return count(key) != 0; }
    // Throws std::out_of_range for a missing key.
    float& at(const std::string& key);
    const float& at(const std::string& key) const;

    // The value of the key, inserted as 0 when missing.
    float& operator[](const std::string& key);
    // Inserts when the key is missing; the hint is not needed.
    std::pair<iterator, bool> emplace(const std::string& key, float value);
    iterator emplace_hint(const_iterator, const std::string& key, float value) { return emplace(key, value).first; }
    std::size_t erase(const std::string& key);
    // Removes every entry for which pred(entry) holds, entry.first being the
    // key and entry.second the value; returns how many went.
    template <class Pred>
    std::size_t EraseIf(Pred pred);
    // Removes every entry one of whose two ends (the pieces of its key that
    // LinkEnds gives) makes namePred(end) hold; namePred is asked once per
    // node name of the packed table. Returns how many went.
    template <class NamePred>
    std::size_t EraseWithEndIf(NamePred namePred);

    // Calls f(key, value) for every entry in key order, with one key buffer
    // reused (no allocation per entry once the longest key has been seen).
    template <class F>
    void ForEachEntry(F&& f) const;
    // Calls f(value) for every entry, in no particular order.
    template <class F>
    void ForEachValue(F&& f) const
    {
        for (const Entry& e : main_) f(e.v);
        for (const auto& [key, v] : extra_) f(v);
    }
    // The total length of all keys in bytes.
    std::uint64_t KeyBytes() const;

    friend bool operator==(const CorrPairsMap& x, const CorrPairsMap& y);

    class Builder;

private:
    std::string KeyAt(std::size_t i) const;
    void AppendKeyAt(std::size_t i, std::string& out) const;
    // <0, 0, >0 as the key of main_[i] is below, equal to or above `key`.
    int CompareAt(std::size_t i, std::string_view key) const;
    // The first packed entry whose key is not below `key`.
    std::size_t LowerBound(std::string_view key) const;
    // Folds the packable keys of the side map into the packed table.
    void Compact();
    std::optional<std::uint32_t> NameIndex(std::string_view name) const;

    std::vector<std::string> names_;  // ascending, distinct
    std::vector<Entry> main_;         // ascending by (a, b), distinct
    std::map<std::string, float> extra_;
    std::size_t foldFloor_ = std::size_t{1} << 16;
};

// Collects pairs in any order and gives the map. Pairs of one key are
// combined in the order they were added. The pairs are kept in chunks of a
// fixed size as they come (no growth copies of tens of millions of pairs)
// and sorted into the map's table by two stable counting passes.
class CorrPairsMap::Builder {
public:
    enum class Combine {
        Sum,    // 0 + v1 + v2 + ... (single precision, in order)
        Avg,    // that sum divided by the count of pairs
        Max,    // the largest value above 0, else 0
        First,  // the value added first
        Last,   // the value added last
    };
    enum class Ends {
        AsGiven,    // the key of a pair is first + "\a" + second
        Ascending,  // the key of a packed pair puts its two ends in ascending byte order
    };
    static constexpr std::size_t kChunkPairs = std::size_t{1} << 20;
    explicit Builder(Combine combine, Ends ends = Ends::AsGiven, std::size_t chunkPairs = kChunkPairs)
        : combine_(combine), ends_(ends), chunkPairs_(chunkPairs < 1 ? 1 : chunkPairs)
    {
    }

    // The pair of the key first + "\a" + second.
    void Add(std::string_view first, std::string_view second, float value);
    // The pair of a whole key text.
    void AddKey(std::string_view key, float value);
    // True when a node name can be interned: no byte at or below the key
    // separator.
    static bool Packable(std::string_view name);
    // The id of a packable node name, for AddIds.
    std::uint32_t Intern(std::string_view name);
    // The pair of two interned names, as Add(name of a, name of b) adds it.
    void AddIds(std::uint32_t a, std::uint32_t b, float value) { Push(Entry{a, b, value}); }
    std::size_t Added() const { return packed_ + odd_.size(); }
    // Readies the first chunk for that many pairs (at most one chunk).
    void Reserve(std::size_t pairs);
    // The map of everything added; the builder is left empty.
    CorrPairsMap Finish();

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    void Push(const Entry& e)
    {
        if (chunks_.empty() || chunks_.back().size() == chunkPairs_) NewChunk();
        chunks_.back().push_back(e);
        ++packed_;
    }
    void NewChunk();
    // The packed pairs, ranked and sorted by (a, b), stable; the chunks go.
    std::vector<Entry> SortedPairs(const std::vector<std::uint32_t>& rank, std::size_t names);

    Combine combine_;
    Ends ends_;
    std::size_t chunkPairs_;
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> ids_;
    std::vector<std::string> names_;               // by id
    std::vector<std::vector<Entry>> chunks_;       // ids, in the order added
    std::size_t packed_ = 0;                       // pairs in the chunks
    std::vector<std::pair<std::string, float>> odd_;  // keys that cannot be packed, in order
    // The last names interned, to skip the hash for repeated ends.
    std::string lastName_[2];
    std::uint32_t lastId_[2] = {0, 0};
    bool haveLast_[2] = {false, false};
};

template <class Pred>
std::size_t CorrPairsMap::EraseIf(Pred pred)
{
    const std::size_t before = size();
    std::size_t out = 0;
    for (std::size_t i = 0; i < main_.size(); ++i) {
        const std::pair<const std::string, const float&> entry(KeyAt(i), main_[i].v);
        if (!pred(entry)) main_[out++] = main_[i];
    }
    main_.resize(out);
    for (auto it = extra_.begin(); it != extra_.end();) {
        const std::pair<const std::string, const float&> entry(it->first, it->second);
        if (pred(entry)) {
            it = extra_.erase(it);
        } else {
            ++it;
        }
    }
    return before - size();
}

template <class NamePred>
std::size_t CorrPairsMap::EraseWithEndIf(NamePred namePred)
{
    const std::size_t before = size();
    std::vector<char> gone(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) gone[i] = namePred(std::string_view(names_[i])) ? 1 : 0;
    std::size_t out = 0;
    for (std::size_t i = 0; i < main_.size(); ++i)
        if (!gone[main_[i].a] && !gone[main_[i].b]) main_[out++] = main_[i];
    main_.resize(out);
    std::erase_if(extra_, [&namePred](const auto& entry) {
        const auto ends = LinkEnds(entry.first);
        return namePred(ends.first) || namePred(ends.second);
    });
    return before - size();
}

template <class F>
void CorrPairsMap::ForEachEntry(F&& f) const
{
    std::string key;
    auto j = extra_.begin();
    for (std::size_t i = 0; i < main_.size(); ++i) {
        while (j != extra_.end() && CompareAt(i, j->first) > 0) {
            f(j->first, j->second);
            ++j;
        }
        key.clear();
        AppendKeyAt(i, key);
        f(static_cast<const std::string&>(key), main_[i].v);
    }
    for (; j != extra_.end(); ++j) f(j->first, j->second);
}
