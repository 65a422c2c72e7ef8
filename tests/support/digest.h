// A 64-bit FNV-1a digest of a text network without its DATE line, to pin
// the exact bytes of a network too large to keep beside the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/outputs.h"

namespace tvtest {

inline std::string DigestWithoutDate(const std::string& text)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : WithoutDate(text)) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

}  // namespace tvtest
