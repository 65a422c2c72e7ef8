// Test support: the archive of a binary network file, inflated by zlib's own
// inflate as every earlier build's loader inflates it; zlib's own deflate.
#pragma once

#include <zlib.h>

#include <cstring>
#include <string>
#include <string_view>

#include "support/outputs.h"

namespace tvtest {

// zlib's own inflate of a whole zlib stream: the bytes, and (`whole`)
// whether the stream ends, checksum and all, exactly at the end of `packed`.
// With `windowBits` -15, of a whole raw deflate stream.
inline std::string Inflated(std::string_view packed, bool& whole, int windowBits = 15)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    whole = false;
    if (inflateInit2(&zs, windowBits) != Z_OK) return {};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    zs.avail_in = static_cast<uInt>(packed.size());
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

// The archive after the magic "VGR3X" of `file`; `whole` tells whether the
// magic is there and the stream ends, checksum and all, exactly at the end of
// the file. Two files hold the same network when their archives are the same,
// whatever their compressed bytes.
inline std::string InflatedArchive(const std::string& file, bool& whole)
{
    whole = false;
    if (file.compare(0, 5, "VGR3X") != 0) return {};
    return Inflated(std::string_view(file).substr(5), whole);
}

// The inflated archive of a binary network with its time of making (the
// first date in it) blanked.
inline std::string ArchiveWithoutDate(std::string archive)
{
    // The first "dd-dd-dddd dd:dd:dd", found by a plain scan (a regular
    // expression costs far more over a large archive).
    static const std::string shape = "00-00-0000 00:00:00";
    for (std::size_t at = 0; at + shape.size() <= archive.size(); ++at) {
        std::size_t i = 0;
        for (; i < shape.size(); ++i) {
            const char c = archive[at + i];
            if (shape[i] == '0' ? (c < '0' || c > '9') : c != shape[i]) break;
        }
        if (i == shape.size()) return archive.replace(at, shape.size(), "(date)");
    }
    return archive;
}

// A network file's content with its time of making blanked: a binary
// network inflated (ArchiveWithoutDate), a text network without its DATE
// line. A binary file whose stream does not end exactly at its end is given
// back as it is.
inline std::string NetworkWithoutDate(const std::string& bytes)
{
    if (bytes.rfind("VGR3X", 0) != 0) return WithoutDate(bytes);
    bool whole = false;
    const std::string archive = InflatedArchive(bytes, whole);
    return whole ? ArchiveWithoutDate(archive) : bytes;
}

// zlib's own deflate of `text` at `level` (0 to 9), as one zlib stream.
inline std::string Deflated(std::string_view text, int level)
{
    uLongf n = compressBound(static_cast<uLong>(text.size()));
    std::string out(n, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), level) != Z_OK)
        return {};
    out.resize(n);
    return out;
}

}  // namespace tvtest
