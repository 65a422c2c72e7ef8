// Open-addressing hash index over strings kept elsewhere: the table stores
// only hashes and integer positions, and every hit is confirmed against the
// caller's current string, so no string is copied and no view is kept.
// Not part of the public interface of the folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class FlatIndex {
public:
    static std::uint64_t Hash(std::string_view s) { return std::hash<std::string_view>()(s); }

    void Reset(std::size_t expected) {
        std::size_t cap = 16;
        while (cap < expected * 2 + 2) cap <<= 1;
        m_mask = cap - 1;
        m_slot.assign(cap, Slot{});
        m_size = 0;
    }
    std::size_t Size() const { return m_size; }

    // Position stored for s, or -1. keyAt(v) gives the string of position v.
    template <class KeyAt>
    int Find(std::string_view s, KeyAt&& keyAt) const {
        return FindHashed(s, Hash(s), keyAt);
    }
    template <class KeyAt>
    int FindHashed(std::string_view s, std::uint64_t h, KeyAt&& keyAt) const {
        if (m_slot.empty()) return -1;
        for (std::size_t i = h & m_mask;; i = (i + 1) & m_mask) {
            const Slot& slot = m_slot[i];
            if (slot.val < 0) return -1;
            if (slot.hash == h && keyAt(slot.val) == s) return slot.val;
        }
    }

    // Stores v for s unless s is present; returns the stored position.
    template <class KeyAt>
    int Insert(std::string_view s, int v, KeyAt&& keyAt) {
        if ((m_size + 1) * 2 > m_mask + 1) Grow();
        std::uint64_t h = Hash(s);
        for (std::size_t i = h & m_mask;; i = (i + 1) & m_mask) {
            Slot& slot = m_slot[i];
            if (slot.val < 0) {
                slot.val = v;
                slot.hash = h;
                ++m_size;
                return v;
            }
            if (slot.hash == h && keyAt(slot.val) == s) return slot.val;
        }
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        int val = -1;
    };
    void Grow() {
        std::vector<Slot> old;
        old.swap(m_slot);
        std::size_t cap = old.empty() ? 16 : old.size() * 2;
        m_mask = cap - 1;
        m_slot.assign(cap, Slot{});
        for (const Slot& o : old) {
            if (o.val < 0) continue;
            for (std::size_t i = o.hash & m_mask;; i = (i + 1) & m_mask) {
                if (m_slot[i].val < 0) {
                    m_slot[i] = o;
                    break;
                }
            }
        }
    }

    std::vector<Slot> m_slot;
    std::size_t m_mask = 0;
    std::size_t m_size = 0;
};

// Open-addressing set/map of 64-bit keys (key ~0 is reserved).
class FlatU64Map {
public:
    explicit FlatU64Map(std::size_t expected = 16) {
        std::size_t cap = 16;
        while (cap < expected * 2 + 2) cap <<= 1;
        m_mask = cap - 1;
        m_key.assign(cap, kEmpty);
        m_val.assign(cap, 0);
    }
    // Inserts key with value v unless present; returns (slot value, inserted).
    std::pair<int*, bool> Insert(std::uint64_t key, int v) {
        if ((m_size + 1) * 2 > m_mask + 1) Grow();
        for (std::size_t i = Mix(key) & m_mask;; i = (i + 1) & m_mask) {
            if (m_key[i] == kEmpty) {
                m_key[i] = key;
                m_val[i] = v;
                ++m_size;
                return {&m_val[i], true};
            }
            if (m_key[i] == key) return {&m_val[i], false};
        }
    }
    const int* Find(std::uint64_t key) const {
        for (std::size_t i = Mix(key) & m_mask;; i = (i + 1) & m_mask) {
            if (m_key[i] == kEmpty) return nullptr;
            if (m_key[i] == key) return &m_val[i];
        }
    }

private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
    static std::uint64_t Mix(std::uint64_t x) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return x;
    }
    void Grow() {
        std::vector<std::uint64_t> oldKey;
        std::vector<int> oldVal;
        oldKey.swap(m_key);
        oldVal.swap(m_val);
        std::size_t cap = oldKey.size() * 2;
        m_mask = cap - 1;
        m_key.assign(cap, kEmpty);
        m_val.assign(cap, 0);
        for (std::size_t j = 0; j < oldKey.size(); ++j) {
            if (oldKey[j] == kEmpty) continue;
            for (std::size_t i = Mix(oldKey[j]) & m_mask;; i = (i + 1) & m_mask) {
                if (m_key[i] == kEmpty) {
                    m_key[i] = oldKey[j];
                    m_val[i] = oldVal[j];
                    break;
                }
            }
        }
    }

    std::vector<std::uint64_t> m_key;
    std::vector<int> m_val;
    std::size_t m_mask = 0;
    std::size_t m_size = 0;
};
