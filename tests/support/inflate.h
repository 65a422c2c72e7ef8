// Test support: the archive of a binary network file, inflated by zlib's own
// inflate as every earlier build's loader inflates it.
#pragma once

#include <zlib.h>

#include <cstring>
#include <string>

namespace tvtest {

// The archive after the magic "VGR3X" of `file`; `whole` tells whether the
// magic is there and the stream ends, checksum and all, exactly at the end of
// the file. Two files hold the same network when their archives are the same,
// whatever their compressed bytes.
inline std::string InflatedArchive(const std::string& file, bool& whole)
{
    whole = false;
    if (file.compare(0, 5, "VGR3X") != 0) return {};
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK) return {};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + 5));
    zs.avail_in = static_cast<uInt>(file.size() - 5);
    std::string out;
    char buf[1 << 16];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
    }
    whole = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    return out;
}

}  // namespace tvtest
