// One zlib stream compressed on several threads as its bytes are produced.
//
// The bytes are cut into blocks; each block is compressed alone by
// libdeflate as raw deflate, its final bit cleared and ended on a byte
// boundary with an empty stored block, as a sync flush ends one
// (OpenDeflateEnd). The blocks are written in order behind the 2-byte zlib
// header, then an empty final block and the Adler-32 of all the bytes,
// combined from the blocks': any zlib inflate reads it as one stream. The
// blocks are compressed side by side on the writer's threads; the bytes the
// writer holds are bounded by a fixed number of blocks per thread (a writer
// that is ahead waits for the compressors). The compressed bytes depend on
// the bytes, the level, the block size and the pieces handed to Put, never
// on the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

// Where the compressed stream goes, piece by piece in stream order, called
// from one thread at a time. It throws (any std::exception whose message
// names the place and the reason) when the bytes cannot be written.
using ZlibOutput = std::function<void(std::string_view bytes)>;

// libdeflate's level of every block (its scale, 0 to 12), and the bytes of a
// block. The binary networks were compressed whole at this level before;
// blocks of 1 MiB compressed alone make files within about 0.5 % of that
// size, at no more of its time.
inline constexpr int kSaveDeflateLevel = 6;
inline constexpr std::size_t kZlibBlockBytes = std::size_t{1} << 20;

// What a writer makes: a whole zlib stream, or a run of deflate blocks that
// another writer's stream takes in (Splice): no header, the last block
// opened like every other, no final block, no checksum.
enum class ZlibFraming { Stream, Fragment };

// What a fragment's bytes were: their number and their Adler-32.
struct ZlibFragmentInfo {
    std::uint64_t bytes = 0;
    std::uint32_t adler = 1;
};

// The compressors of a save for the run's thread count (-tnum): at least one.
inline unsigned SaveThreads(int tnum) { return tnum > 1 ? static_cast<unsigned>(tnum) : 1u; }

class ParallelZlibWriter {
public:
    // Up to `threads` compressors (at least one), each started when a block
    // waits for one: a stream of a single block is compressed on the calling
    // thread. `blockBytes` is the size the bytes are cut at (tests cut tiny
    // blocks).
    ParallelZlibWriter(ZlibOutput out, unsigned threads, int level = kSaveDeflateLevel,
                       std::size_t blockBytes = kZlibBlockBytes, ZlibFraming framing = ZlibFraming::Stream);
    // Without Finish the threads are stopped and the stream stays unfinished
    // (the caller's output is to be dropped).
    ~ParallelZlibWriter();
    ParallelZlibWriter(const ParallelZlibWriter&) = delete;
    ParallelZlibWriter& operator=(const ParallelZlibWriter&) = delete;

    // Appends the bytes to the stream (copied into the current block).
    void Write(std::string_view bytes);
    // Appends bytes made elsewhere, in stream order, without copying a large
    // piece (it is compressed where it is, in blocks of its own).
    void Put(std::string&& piece);
    // Compresses what is left, ends the stream and writes it out; returns
    // when every byte has gone to the output.
    void Finish();
    // Appends a fragment another writer made (its output, in the pieces it
    // was handed out in, and what Fragment told of it): written into this
    // stream as it is.
    void Splice(std::vector<std::string>&& deflate, const ZlibFragmentInfo& info);
    // The bytes appended so far.
    std::uint64_t BytesIn() const;
    // After Finish of a fragment: what its bytes were.
    ZlibFragmentInfo Fragment() const;

    // Each call above rethrows the first failure of the output or of a
    // compressor (the output's own exception, or std::bad_alloc); every
    // later call then throws it again.

    struct State;

private:
    std::unique_ptr<State> state_;
};

// A stream buffer whose bytes go into the writer (cereal's archives write
// into an ostream over it). Its bytes reach the writer as its buffer fills,
// on sync and on Drain (call Drain before the writer's Finish); a failure of
// the writer is thrown out of the buffer's writes.
class ZlibStreamBuf : public std::streambuf {
public:
    explicit ZlibStreamBuf(ParallelZlibWriter& writer);
    ZlibStreamBuf(const ZlibStreamBuf&) = delete;
    ZlibStreamBuf& operator=(const ZlibStreamBuf&) = delete;

    // Hands what is buffered to the writer (throws as the writer does).
    void Drain();

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    ParallelZlibWriter& writer_;
    std::string buffer_;
};
