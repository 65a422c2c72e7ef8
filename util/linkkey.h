// Link keys: the textual identity of an undirected link, the two node ids in
// ascending byte order joined by the byte 0x07.
#pragma once

#include <string>
#include <vector>

using LinkKey = std::string;

// The separator byte between the two node ids of a link key.
inline constexpr char kLinkKeySep = '\x07';

// Smaller id, 0x07, larger id (byte-wise comparison).
std::string MakeLinkKey(const std::string& a, const std::string& b);

// The pieces of the key at every 0x07 (empty pieces kept): for a key made by
// MakeLinkKey exactly the two node ids, smaller first.
std::vector<std::string> SplitLink(const std::string& key);
