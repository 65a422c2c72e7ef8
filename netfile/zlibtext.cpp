#include "netfile/zlibtext.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "util/atomicfile.h"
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

// Inflates the stream, handing every restored piece to `sink`.
template <class Sink>
void InflateInto(std::string_view packed, std::uint64_t maxBytes, Sink&& sink)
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
    inflateEnd(&zs);
    if (ret == Z_MEM_ERROR) throw std::bad_alloc();
    if (ret != Z_STREAM_END) throw std::runtime_error(InflateFailure(ret));
}

// Streams above this size are inflated twice: once to learn the size of the
// text and once into a buffer of exactly that size, so that a text of
// gigabytes is never held with a half-size copy beside it while it grows.
constexpr std::size_t kMeasureFirst = std::size_t{16} << 20;

std::string Inflate(std::string_view packed, std::uint64_t maxBytes)
{
    std::string out;
    if (packed.size() > kMeasureFirst) {
        std::uint64_t size = 0;
        InflateInto(packed, maxBytes, [&size](const char*, std::size_t n) { size += n; });
        out.reserve(static_cast<std::size_t>(size));
    }
    InflateInto(packed, maxBytes, [&out](const char* data, std::size_t n) { out.append(data, n); });
    return out;
}

// Gathers the stream behind the prefix.
CompressedSink Prefixed(std::string& out, std::string_view prefix)
{
    return [&out, prefix](std::string_view stream) {
        out.reserve(prefix.size() + stream.size());
        out.append(prefix);
        out.append(stream);
    };
}

}  // namespace

void CompressTo(std::string_view text, const std::function<void()>& release, const CompressedSink& put)
{
    // One compressor per thread, made on first use and kept: its tables are
    // large next to a small stored structure text.
    struct Compressor {
        libdeflate_compressor* p = libdeflate_alloc_compressor(kCompressionLevel);
        ~Compressor() { libdeflate_free_compressor(p); }
    };
    thread_local Compressor compressor;
    if (compressor.p == nullptr) throw std::runtime_error("deflateInit failed while compressing.");
    // The bound is about the size of the text; the buffer is left
    // uninitialised, so only the pages the stream fills take memory.
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.p, text.size());
    std::unique_ptr<char[]> buffer(new char[bound]);
    const std::size_t n = libdeflate_zlib_compress(compressor.p, text.data(), text.size(), buffer.get(), bound);
    if (n == 0) throw std::runtime_error("Exception during zlib compression: (-5) output buffer too small");
    if (release) release();
    put(std::string_view(buffer.get(), n));
}

namespace {

std::string Compress(std::string_view text, std::string_view prefix, const std::function<void()>& release)
{
    std::string out;
    CompressTo(text, release, Prefixed(out, prefix));
    return out;
}

}  // namespace

std::string InflateFailure(int zlibCode)
{
    // Z_BUF_ERROR: the input ended before the stream did.
    return zlibCode == Z_BUF_ERROR ? "the compressed data is cut short" : "the compressed data is damaged";
}

std::string CompressString(const std::string& text, std::string_view prefix) { return Compress(text, prefix, {}); }

std::string CompressReleasing(std::string&& text, std::string_view prefix)
{
    return Compress(text, prefix, [&text] { std::string().swap(text); });
}

std::string CompressReleasing(std::string_view text, std::string_view prefix, const std::function<void()>& release)
{
    return Compress(text, prefix, release);
}

void CompressFileTo(const std::string& path, const CompressedSink& put, std::string_view head)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        throw std::runtime_error(path + ": " + std::strerror(err));
    }
    if (st.st_size == 0) {
        close(fd);
        CompressTo(head, {}, put);
        return;
    }
    // The head stands at the end of pages of memory of its own, right in
    // front of the file's mapping, so that the compressor sees one text.
    const auto size = static_cast<std::size_t>(st.st_size);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t headRoom = (head.size() + page - 1) / page * page;
    void* region = mmap(nullptr, headRoom + size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) {
        const int err = errno;
        close(fd);
        throw std::runtime_error(path + ": " + std::strerror(err));
    }
    char* const fileBase = static_cast<char*>(region) + headRoom;
    const bool headMapped = headRoom == 0 || mmap(region, headRoom, PROT_READ | PROT_WRITE,
                                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
    const bool fileMapped =
        headMapped && mmap(fileBase, size, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
    const int mapErr = errno;
    close(fd);
    // The pages of a file mapping are read again from the page cache when
    // they are touched after being let go: dropping all of them now and then
    // keeps only those the compressor has used since. The head's pages are
    // memory and stay.
    struct Mapping {
        void* region;
        std::size_t regionSize;
        char* fileBase;
        std::size_t fileSize;
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::thread dropper;
        ~Mapping()
        {
            if (dropper.joinable()) {
                {
                    std::lock_guard<std::mutex> lock(m);
                    done = true;
                }
                cv.notify_all();
                dropper.join();
            }
            munmap(region, regionSize);
        }
    } mapping{region, headRoom + size, fileBase, size, {}, {}, false, {}};
    if (!fileMapped) throw std::runtime_error(path + ": " + std::strerror(mapErr));
    if (!head.empty()) std::memcpy(fileBase - head.size(), head.data(), head.size());
    try {
        mapping.dropper = std::thread([&mapping] {
            std::unique_lock<std::mutex> lock(mapping.m);
            while (!mapping.cv.wait_for(lock, std::chrono::milliseconds(20), [&mapping] { return mapping.done; }))
                madvise(mapping.fileBase, mapping.fileSize, MADV_DONTNEED);
        });
    } catch (const std::system_error&) {
        // No thread: the pages stay until the mapping goes.
    }
    CompressTo(std::string_view(fileBase - head.size(), head.size() + size), {}, put);
}

std::string CompressFile(const std::string& path, std::string_view prefix)
{
    std::string out;
    CompressFileTo(path, Prefixed(out, prefix));
    return out;
}

std::string DecompressString(std::string_view packed)
{
    return Inflate(packed, std::numeric_limits<std::uint64_t>::max());
}

std::string DecompressStringBounded(std::string_view packed, std::uint64_t maxBytes)
{
    return Inflate(packed, maxBytes);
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
