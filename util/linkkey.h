// Link keys: the textual identity of an undirected link, the two node ids in
// ascending byte order joined by the byte 0x07.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using LinkKey = std::string;

// The separator byte between the two node ids of a link key.
inline constexpr char kLinkKeySep = '\x07';

// Smaller id, 0x07, larger id (byte-wise comparison).
std::string MakeLinkKey(const std::string& a, const std::string& b);

// The pieces of the key at every 0x07 (empty pieces kept): for a key made by
// MakeLinkKey exactly the two node ids, smaller first.
std::vector<std::string> SplitLink(const std::string& key);

// The two ends of a link key without allocating: the text before the first
// 0x07 and the text between it and the next 0x07 (empty when the key has no
// separator), the same pieces SplitLink gives first and second.
inline std::pair<std::string_view, std::string_view> LinkEnds(std::string_view key)
{
    std::size_t p = key.find(kLinkKeySep);
    if (p == std::string_view::npos) return {key, std::string_view()};
    std::string_view rest = key.substr(p + 1);
    std::size_t q = rest.find(kLinkKeySep);
    if (q != std::string_view::npos) rest = rest.substr(0, q);
    return {key.substr(0, p), rest};
}
