#include "util/linkkey.h"

std::string MakeLinkKey(const std::string& a, const std::string& b)
{
    // std::string compares with char_traits<char>, which orders bytes as
    // unsigned values, so this is plain byte order.
    const std::string& lo = (b < a) ? b : a;
    const std::string& hi = (b < a) ? a : b;
    std::string key;
    key.reserve(lo.size() + hi.size() + 1);
    key.append(lo);
    key.push_back(kLinkKeySep);
    key.append(hi);
    return key;
}

std::vector<std::string> SplitLink(const std::string& key)
{
    // Same result as Split(key, "\x07"), without the general machinery: this
    // runs for every link of every network that is loaded.
    std::vector<std::string> parts;
    parts.reserve(2);
    std::size_t from = 0;
    for (;;) {
        std::size_t at = key.find(kLinkKeySep, from);
        if (at == std::string::npos) {
            parts.emplace_back(key, from);
            return parts;
        }
        parts.emplace_back(key, from, at - from);
        from = at + 1;
    }
}
