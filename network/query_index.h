// Private lookup structures of VGRClass and small helpers shared by the
// network sources. Not part of the public interface of the folder.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "network/flat_index.h"
#include "network/vgrclass.h"
#include "util/linkkey.h"

// Lists up to this length are searched linearly; longer ones through a set.
inline constexpr std::size_t kLinearSearchMax = 16;

inline bool ListContainsLinear(const std::vector<std::string>& list, std::string_view s) {
    for (const std::string& e : list)
        if (e == s) return true;
    return false;
}

// A hash index over one string list (positions only, no copies). It
// remembers the list's size, storage address and end elements at build time
// and is rebuilt when any of them changes; every hit is compared with the
// list's current element.
class ListSetIndex {
public:
    bool Contains(const std::vector<std::string>& list, std::string_view s) {
        if (!Matches(list)) Rebuild(list);
        return m_ix.Find(s, [&](int v) { return std::string_view(list[v]); }) >= 0;
    }
    void Rebuild(const std::vector<std::string>& list) {
        m_ix.Reset(list.size());
        auto keyAt = [&](int v) { return std::string_view(list[v]); };
        for (std::size_t i = 0; i < list.size(); ++i) m_ix.Insert(list[i], static_cast<int>(i), keyAt);
        m_built = true;
        m_size = list.size();
        m_data = list.data();
        m_first = list.empty() ? std::string() : list.front();
        m_last = list.empty() ? std::string() : list.back();
    }
    void Invalidate() { m_built = false; }

private:
    bool Matches(const std::vector<std::string>& list) const {
        if (!m_built || list.size() != m_size || list.data() != m_data) return false;
        if (list.empty()) return true;
        return list.front() == m_first && list.back() == m_last;
    }

    bool m_built = false;
    std::size_t m_size = 0;
    const std::string* m_data = nullptr;
    std::string m_first, m_last;
    FlatIndex m_ix;
};

struct VGRQueryIndexHolder::Impl {
    std::mutex mtx;
    ListSetIndex hubs, seleLinks, links, savedHubs;

    void Invalidate() {
        std::lock_guard<std::mutex> lock(mtx);
        hubs.Invalidate();
        seleLinks.Invalidate();
        links.Invalidate();
        savedHubs.Invalidate();
    }
};
