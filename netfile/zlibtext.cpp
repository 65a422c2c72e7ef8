#include "netfile/zlibtext.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "util/atomicfile.h"

namespace {

constexpr std::size_t kChunk = 32768;
// zlib counts its input in 32-bit units; longer texts are handed over in pieces.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

std::string ZlibMessage(const char* what, int code, const z_stream& zs)
{
    return std::string("Exception during zlib ") + what + ": (" + std::to_string(code) + ") " +
           (zs.msg != nullptr ? zs.msg : "");
}

// Hands zlib the next piece of the input when it has used up the previous one.
void FeedInput(z_stream& zs, const std::string& in, std::size_t& offset)
{
    if (zs.avail_in == 0 && offset < in.size()) {
        const std::size_t n = std::min(kMaxPiece, in.size() - offset);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + offset));
        zs.avail_in = static_cast<uInt>(n);
        offset += n;
    }
}

std::string Inflate(const std::string& packed, std::uint64_t maxBytes)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK) throw std::runtime_error("inflateInit failed while decompressing.");
    std::size_t offset = 0;
    FeedInput(zs, packed, offset);
    char buffer[kChunk];
    std::string out;
    int ret = Z_OK;
    do {
        FeedInput(zs, packed, offset);
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = kChunk;
        ret = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = kChunk - zs.avail_out;
        if (out.size() + produced > maxBytes) {
            inflateEnd(&zs);
            throw std::runtime_error("Exception during zlib decompression: restored text exceeds " +
                                     std::to_string(maxBytes) + " bytes");
        }
        out.append(buffer, produced);
    } while (ret == Z_OK);
    const std::string message = ZlibMessage("decompression", ret, zs);
    inflateEnd(&zs);
    if (ret != Z_STREAM_END) throw std::runtime_error(message);
    return out;
}

[[noreturn]] void Fail(const std::string& line)
{
    std::cerr << line << std::endl;
    std::exit(1);
}

}  // namespace

std::string CompressString(const std::string& text)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK) {
        throw std::runtime_error("deflateInit failed while compressing.");
    }
    std::size_t offset = 0;
    char buffer[kChunk];
    std::string out;
    int ret = Z_OK;
    do {
        FeedInput(zs, text, offset);
        const int flush = offset < text.size() ? Z_NO_FLUSH : Z_FINISH;
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = kChunk;
        ret = deflate(&zs, flush);
        out.append(buffer, kChunk - zs.avail_out);
    } while (ret == Z_OK);
    const std::string message = ZlibMessage("compression", ret, zs);
    deflateEnd(&zs);
    if (ret != Z_STREAM_END) throw std::runtime_error(message);
    return out;
}

std::string DecompressString(const std::string& packed)
{
    return Inflate(packed, std::numeric_limits<std::uint64_t>::max());
}

std::string DecompressStringBounded(const std::string& packed, std::uint64_t maxBytes)
{
    return Inflate(packed, maxBytes);
}

bool TryReadFileToString(const std::string& fileName, std::string& text, std::string& error)
{
    text.clear();
    error.clear();
    std::ifstream in(fileName, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        error = "error: unable to open file: " + fileName;
        return false;
    }
    struct stat st{};
    if (stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "error: unable to read file: " + fileName;
        return false;
    }
    // Read in large blocks; a regular file's size is only a hint (it may change).
    std::string out;
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
        out.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (!in) break;
    }
    if (in.bad() || !in.eof()) {
        error = "error: unable to read file: " + fileName;
        return false;
    }
    text.swap(out);
    return true;
}

bool TryWriteStringToFile(const std::string& fileName, const std::string& text, std::string& error)
{
    error.clear();
    std::string reason;
    switch (WriteFileAtomically(fileName, text, reason)) {
    case AtomicWrite::Ok:
        return true;
    case AtomicWrite::CannotCreate:
        error = "error: unable to open file: " + fileName;
        return false;
    case AtomicWrite::CannotWrite:
        error = "error: unable to write file: " + fileName + " (" + reason + ")";
        return false;
    }
    return false;
}

std::string ReadFileToString(const std::string& fileName)
{
    std::string text, error;
    if (!TryReadFileToString(fileName, text, error)) Fail(error);
    return text;
}

void WriteStringToFile(const std::string& fileName, const std::string& text)
{
    std::string error;
    if (!TryWriteStringToFile(fileName, text, error)) Fail(error);
}
