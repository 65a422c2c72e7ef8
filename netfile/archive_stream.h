// Reading the archive of a binary network file as it is inflated, piece by
// piece, without holding the inflated archive.
#pragma once

#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "lifecycle/backgroundwrite.h"

// What a whole read of a zlib stream found at its end: its checksum (of the
// inflated bytes), and the bytes it took in and gave out. Two reads of one
// stream that find different seals read different streams.
struct ZlibStreamSeal {
    std::uint32_t adler = 0;
    std::uint64_t in = 0, out = 0;
    bool operator==(const ZlibStreamSeal&) const = default;
};

// Inflates the zlib stream that follows the magic of a binary network file,
// only as far as the bytes asked for; the inflated bytes already handed out
// are dropped. The stream ends where the file does: bytes after its end are
// refused as a damaged stream is (TrailingBytesFailure). With `readAhead`, a thread of its own reads and inflates the
// next piece while the one before is taken (for a reader that takes the
// whole stream); the bytes handed out and the errors, and where they come, are the
// same either way.
class InflatingReader {
public:
    // `limit` bounds the inflated bytes: asking for more throws.
    explicit InflatingReader(std::istream& in, std::uint64_t limit = UINT64_MAX, bool readAhead = false);
    ~InflatingReader();
    InflatingReader(const InflatingReader&) = delete;
    InflatingReader& operator=(const InflatingReader&) = delete;

    // The next n bytes of the inflated stream; throws std::runtime_error when
    // the stream ends before (or is damaged), std::bad_alloc when zlib has no
    // memory.
    const char* Take(std::size_t n)
    {
        // Mostly at hand: only the end of a piece asks for more.
        if (out_.size() - pos_ < n) return TakeAfterMore(n);
        const char* p = out_.data() + pos_;
        pos_ += n;
        taken_ += n;
        return p;
    }
    // The number of inflated bytes taken or passed over so far.
    std::uint64_t Taken() const { return taken_; }
    // Passes over the next n bytes.
    void Skip(std::uint64_t n);
    // Inflates the rest of the stream, so that zlib checks it to its end and
    // its checksum; throws as Take does when it is damaged or short.
    void Finish();
    // The seal of the stream, once Finish has returned.
    ZlibStreamSeal Seal() const
    {
        return {static_cast<std::uint32_t>(zs_.adler), static_cast<std::uint64_t>(zs_.total_in),
                static_cast<std::uint64_t>(zs_.total_out)};
    }

private:
    const char* TakeAfterMore(std::size_t n);
    void More();
    // Inflates the next piece onto the end of `out`; true at the end of the stream.
    bool InflatePiece(std::string& out);

    std::istream& in_;
    z_stream zs_;
    bool ready_ = false;
    bool done_ = false;
    bool inEnd_ = false;
    std::uint64_t limit_;
    std::uint64_t inflated_ = 0;
    std::string in_buf_;
    std::string out_;
    std::size_t pos_ = 0;
    std::uint64_t taken_ = 0;
    // With read-ahead: the next pieces, inflated while the ones before are
    // read (behind room for the bytes not yet handed out of the pieces
    // before, so that the buffers change hands without a copy of the
    // pieces), and the error met after them.
    std::string next_;
    bool nextEnd_ = false;
    std::exception_ptr nextError_, aheadError_;
    bool aheadStarted_ = false;
    std::unique_ptr<BackgroundJobs> ahead_;
};

// The primitives of the portable binary archive: a byte-order byte first
// (1 = little endian), then every number in that byte order; a string is its
// 64-bit length and its bytes, a list its 64-bit count and the elements.
class PortableHeaderReader {
public:
    explicit PortableHeaderReader(InflatingReader& src);
    std::uint64_t U(int size)
    {
        if (little_ && std::endian::native == std::endian::little) {
            if (size == 4) return Native<std::uint32_t>();
            if (size == 8) return Native<std::uint64_t>();
        }
        return UOfBytes(size);
    }
    std::int32_t I32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(U(4))); }
    float F32();
    std::string String();
    void SkipString();
    void SkipBytes(std::uint64_t n) { src_.Skip(n); }
    // The archive bytes read so far, the byte-order byte included.
    std::uint64_t Position() const { return src_.Taken(); }
    // The next n bytes, copied into `out`.
    void ReadBytes(char* out, std::size_t n);
    // A string of the archive as a view of the reader's buffer, valid until
    // the next read.
    std::string_view StringView();

private:
    // The next sizeof(T) bytes as a T, in the machine's byte order.
    template <class T>
    T Native()
    {
        T v;
        std::memcpy(&v, src_.Take(sizeof v), sizeof v);
        return v;
    }
    std::uint64_t UOfBytes(int size);
    std::uint64_t Length();

    InflatingReader& src_;
    bool little_ = true;
};
