#include "netfile/zlibtext.h"

#include <sys/stat.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>

#include "lifecycle/atomicfile.h"
#include "util/error.h"

namespace {

constexpr std::size_t kChunk = 32768;
// zlib counts its input in 32-bit units; longer texts are handed over in pieces.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

// Hands zlib the next piece of the input when it has used up the previous one.
void FeedInput(z_stream& zs, std::string_view in, std::size_t& offset)
{
    if (zs.avail_in == 0 && offset < in.size()) {
        const std::size_t n = std::min(kMaxPiece, in.size() - offset);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + offset));
        zs.avail_in = static_cast<uInt>(n);
        offset += n;
    }
}

// Inflates the stream, handing every restored piece to `sink`; with bWhole,
// the stream must end where `packed` does.
template <class Sink>
void InflateInto(std::string_view packed, std::uint64_t maxBytes, bool bWhole, Sink&& sink)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    const int init = inflateInit(&zs);
    if (init == Z_MEM_ERROR) throw std::bad_alloc();  // not a fault of the stream
    if (init != Z_OK) throw std::runtime_error("inflateInit failed while decompressing.");
    std::size_t offset = 0;
    FeedInput(zs, packed, offset);
    char buffer[kChunk];
    std::uint64_t total = 0;
    int ret = Z_OK;
    do {
        FeedInput(zs, packed, offset);
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = kChunk;
        ret = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = kChunk - zs.avail_out;
        if (total + produced > maxBytes) {
            inflateEnd(&zs);
            throw std::runtime_error("the compressed data restores to a text that exceeds " +
                                     std::to_string(maxBytes) + " bytes");
        }
        total += produced;
        sink(buffer, produced);
    } while (ret == Z_OK);
    const bool bTrailing = zs.avail_in > 0 || offset < packed.size();
    inflateEnd(&zs);
    if (ret == Z_MEM_ERROR) throw std::bad_alloc();
    if (ret != Z_STREAM_END) throw std::runtime_error(InflateFailure(ret));
    if (bWhole && bTrailing) throw std::runtime_error(TrailingBytesFailure());
}

// Streams above this size are inflated twice: once to learn the size of the
// text and once into a buffer of exactly that size, so that a text of
// gigabytes is never held with a half-size copy beside it while it grows.
constexpr std::size_t kMeasureFirst = std::size_t{16} << 20;

std::string Inflate(std::string_view packed, std::uint64_t maxBytes, bool bWhole)
{
    std::string out;
    if (packed.size() > kMeasureFirst) {
        std::uint64_t size = 0;
        InflateInto(packed, maxBytes, bWhole, [&size](const char*, std::size_t n) { size += n; });
        out.reserve(static_cast<std::size_t>(size));
    }
    InflateInto(packed, maxBytes, bWhole, [&out](const char* data, std::size_t n) { out.append(data, n); });
    return out;
}

}  // namespace

std::string InflateFailure(int zlibCode)
{
    // Z_BUF_ERROR: the input ended before the stream did.
    return zlibCode == Z_BUF_ERROR ? "the compressed data is cut short" : "the compressed data is damaged";
}

std::string TrailingBytesFailure() { return "the compressed data is followed by bytes that are no part of it"; }

std::string CompressString(const std::string& text, std::string_view prefix)
{
    // One compressor per thread, made on first use and kept: its tables are
    // large next to a small stored structure text.
    struct Compressor {
        libdeflate_compressor* p = libdeflate_alloc_compressor(kCompressionLevel);
        ~Compressor() { libdeflate_free_compressor(p); }
    };
    thread_local Compressor compressor;
    if (compressor.p == nullptr) throw std::runtime_error("deflateInit failed while compressing.");
    // The bound is about the size of the text; the stream goes behind the prefix.
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.p, text.size());
    std::string out(prefix.size() + bound, '\0');
    if (!prefix.empty()) std::memcpy(out.data(), prefix.data(), prefix.size());
    const std::size_t n =
        libdeflate_zlib_compress(compressor.p, text.data(), text.size(), out.data() + prefix.size(), bound);
    if (n == 0) throw std::runtime_error("Exception during zlib compression: (-5) output buffer too small");
    out.resize(prefix.size() + n);
    return out;
}

std::string DecompressString(std::string_view packed)
{
    return Inflate(packed, std::numeric_limits<std::uint64_t>::max(), false);
}

std::string DecompressStringBounded(std::string_view packed, std::uint64_t maxBytes)
{
    return Inflate(packed, maxBytes, false);
}

std::string DecompressWholeStreamBounded(std::string_view packed, std::uint64_t maxBytes)
{
    return Inflate(packed, maxBytes, true);
}

std::string ReadFileToString(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::in | std::ios::binary);
    if (!in.is_open()) Fail("error: unable to open file: " + fileName);
    struct stat st{};
    if (stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail("error: unable to read file: " + fileName);
    // Read in large blocks; a regular file's size is only a hint (it may change).
    std::string out;
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
        out.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (!in) break;
    }
    if (in.bad() || !in.eof()) Fail("error: unable to read file: " + fileName);
    return out;
}

void WriteStringToFile(const std::string& fileName, const std::string& text)
{
    WriteTextOrFail(fileName, text, [&fileName](AtomicWrite status, const std::string& reason) {
        if (status == AtomicWrite::CannotCreate) return "error: unable to open file: " + fileName;
        return "error: unable to write file: " + fileName + " (" + reason + ")";
    });
}
