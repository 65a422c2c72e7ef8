#include "netfile/archive_stream.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "netfile/zlibtext.h"

namespace {

constexpr std::size_t kInChunk = std::size_t{1} << 18;
constexpr std::size_t kOutChunk = std::size_t{1} << 18;
// Pieces a read-ahead job inflates, and the room kept in front of them.
constexpr int kPiecesAhead = 8;
constexpr std::size_t kRoomAhead = std::size_t{1} << 16;

}  // namespace

InflatingReader::InflatingReader(std::istream& in, std::uint64_t limit, bool readAhead) : in_(in), limit_(limit)
{
    std::memset(&zs_, 0, sizeof zs_);
    const int rc = inflateInit(&zs_);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();  // not a fault of the file
    if (rc != Z_OK) throw std::runtime_error("inflateInit failed");
    ready_ = true;
    if (readAhead) ahead_ = std::make_unique<BackgroundJobs>();
}

InflatingReader::~InflatingReader()
{
    ahead_.reset();  // its piece in hand uses the stream
    if (ready_) inflateEnd(&zs_);
}

const char* InflatingReader::TakeAfterMore(std::size_t n)
{
    while (out_.size() - pos_ < n) More();
    const char* p = out_.data() + pos_;
    pos_ += n;
    taken_ += n;
    return p;
}

void InflatingReader::Skip(std::uint64_t n)
{
    while (n > 0) {
        if (out_.size() == pos_) More();
        const std::uint64_t here = std::min<std::uint64_t>(n, out_.size() - pos_);
        pos_ += static_cast<std::size_t>(here);
        taken_ += here;
        n -= here;
    }
}

void InflatingReader::Finish()
{
    while (!done_) {
        pos_ = out_.size();
        More();
    }
}

void InflatingReader::More()
{
    if (done_) throw std::runtime_error("the stored network is cut short");
    if (!ahead_) {
        // Drop what has been handed out so the buffer stays small.
        out_.erase(0, pos_);
        pos_ = 0;
        done_ = InflatePiece(out_);
        return;
    }
    // The error met after the bytes handed over last: this call is the one
    // that would have met it inflating in place.
    if (aheadError_) {
        done_ = true;
        std::rethrow_exception(std::exchange(aheadError_, nullptr));
    }
    // A few pieces a job, each inflated as in place; the bytes before an
    // error are handed over first.
    const auto inflateNext = [this] {
        next_.reserve(kRoomAhead + kPiecesAhead * kOutChunk);
        next_.resize(kRoomAhead);
        for (int k = 0; k < kPiecesAhead && !nextEnd_; ++k) {
            const std::size_t kept = next_.size();
            try {
                nextEnd_ = InflatePiece(next_);
            } catch (...) {
                next_.resize(kept);
                nextError_ = std::current_exception();
                return;
            }
        }
    };
    if (!aheadStarted_) {
        ahead_->Run(inflateNext);
        aheadStarted_ = true;
    }
    ahead_->Wait();
    const std::size_t rest = out_.size() - pos_;
    const bool none = next_.size() == kRoomAhead;
    if (rest <= kRoomAhead) {
        // The bytes not yet handed out go into the room before the pieces,
        // and the buffers change hands.
        std::memcpy(next_.data() + (kRoomAhead - rest), out_.data() + pos_, rest);
        out_.swap(next_);
        pos_ = kRoomAhead - rest;
    } else {
        out_.erase(0, pos_);
        out_.append(next_, kRoomAhead, std::string::npos);
        pos_ = 0;
    }
    done_ = nextEnd_;
    aheadError_ = std::exchange(nextError_, nullptr);
    if (aheadError_ && none) {
        done_ = true;
        std::rethrow_exception(std::exchange(aheadError_, nullptr));
    }
    if (!done_ && !aheadError_) ahead_->Run(inflateNext);
}

bool InflatingReader::InflatePiece(std::string& out)
{
    if (zs_.avail_in == 0 && !inEnd_) {
        in_buf_.resize(kInChunk);
        in_.read(in_buf_.data(), static_cast<std::streamsize>(kInChunk));
        const std::streamsize got = in_.gcount();
        inEnd_ = got <= 0;
        zs_.next_in = reinterpret_cast<Bytef*>(in_buf_.data());
        zs_.avail_in = got > 0 ? static_cast<uInt>(got) : 0;
    }
    const std::size_t kept = out.size();
    out.resize(kept + kOutChunk);
    zs_.next_out = reinterpret_cast<Bytef*>(out.data() + kept);
    zs_.avail_out = static_cast<uInt>(kOutChunk);
    const int rc = inflate(&zs_, Z_NO_FLUSH);
    const std::size_t produced = kOutChunk - zs_.avail_out;
    out.resize(kept + produced);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw std::runtime_error(InflateFailure(rc));
    // zlib may still hold output when the file has no more input; only a
    // call that can make no progress at all means the stream is cut short.
    if (rc == Z_BUF_ERROR && produced == 0) throw std::runtime_error(InflateFailure(rc));
    inflated_ += produced;
    if (inflated_ > limit_)
        throw std::runtime_error("the compressed data restores to a text that exceeds " + std::to_string(limit_) +
                                 " bytes");
    // The stream is the rest of the file: nothing may follow its end.
    if (rc == Z_STREAM_END && (zs_.avail_in > 0 || in_.peek() != std::char_traits<char>::eof()))
        throw std::runtime_error(TrailingBytesFailure());
    return rc == Z_STREAM_END;
}

PortableHeaderReader::PortableHeaderReader(InflatingReader& src) : src_(src)
{
    const std::uint8_t order = static_cast<std::uint8_t>(*src_.Take(1));
    if (order > 1)
        throw std::runtime_error("the stored network is damaged: its byte-order flag is " + std::to_string(order));
    little_ = order == 1;
}

std::uint64_t PortableHeaderReader::UOfBytes(int size)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src_.Take(static_cast<std::size_t>(size)));
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i) {
        const int k = little_ ? size - 1 - i : i;
        v = (v << 8) | p[k];
    }
    return v;
}

float PortableHeaderReader::F32()
{
    const std::uint32_t bits = static_cast<std::uint32_t>(U(4));
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::uint64_t PortableHeaderReader::Length()
{
    const std::uint64_t n = U(8);
    if (n > (1ull << 32))
        throw std::runtime_error("the stored network is damaged: it stores a text of " + std::to_string(n) + " bytes");
    return n;
}

std::string_view PortableHeaderReader::StringView()
{
    const std::size_t n = static_cast<std::size_t>(Length());
    return std::string_view(src_.Take(n), n);
}

void PortableHeaderReader::ReadBytes(char* out, std::size_t n)
{
    if (n > 0) std::memcpy(out, src_.Take(n), n);
}

std::string PortableHeaderReader::String() { return std::string(StringView()); }

void PortableHeaderReader::SkipString() { src_.Skip(Length()); }
