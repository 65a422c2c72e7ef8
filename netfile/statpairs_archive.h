// The joint tables of the trajectory statistics as the binary archive stores
// them: their count, then for each table its two statistic names (each a
// 64-bit length and its bytes), the count of its cells and every cell's two
// values and percentage (32-bit floats), all little endian.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "netfile/parallelzlib.h"
#include "network/trjstat_pairs.h"

// The `bytes` low bytes of v at `out`, little endian, as the portable
// archive writes its numbers.
inline void PutLittle(char* out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// The archive bytes of the tables, handed to `put` in file order in pieces
// of about a megabyte (whole tables; the pieces depend on the tables alone).
// Tables counted from frame rows are counted and serialised on `threads`
// threads side by side (as many as the system gives, the calling thread
// alone when it gives none), at most a few pieces a thread ahead of `put`;
// the others are walked on the calling thread. A failure of a thread or of
// `put` is thrown on the calling thread once every thread has stopped.
void PutStatPairsArchive(const TrjStatPairs& pairs, unsigned threads, const std::function<void(std::string&&)>& put);

// The archive bytes of the tables made and compressed ahead of their save,
// on threads of their own, while the run does other work: what is made
// before the save reaches the tables is kept compressed (a fragment), the
// rest goes into the save's stream as it is made. The save's stream is the
// same, byte for byte, as when PutStatPairsArchive hands it the pieces
// there. The compressed bytes kept ahead are bounded: the work waits for the
// save once they reach `heldBytes`. The tables must not change until PutInto
// has returned, or the head start is destroyed. Throws std::system_error
// when its own thread cannot be had: the save then makes the tables itself.
class StatPairsHeadStart {
public:
    static constexpr std::size_t kHeldBytes = std::size_t{64} << 20;
    StatPairsHeadStart(const TrjStatPairs& pairs, unsigned threads, std::size_t blockBytes = kZlibBlockBytes,
                       std::size_t heldBytes = kHeldBytes);
    // Without PutInto the work is stopped at its next piece.
    ~StatPairsHeadStart();
    StatPairsHeadStart(const StatPairsHeadStart&) = delete;
    StatPairsHeadStart& operator=(const StatPairsHeadStart&) = delete;

    // Hands the tables' bytes to `zlib` at its place (all it holds before
    // them stands before them) and returns once they are all in; a failure
    // of the work ahead or of `zlib` is thrown here.
    void PutInto(ParallelZlibWriter& zlib);

private:
    void Deliver(std::string&& piece);

    std::mutex mutex_;
    std::condition_variable done_;      // the work finished
    std::condition_variable reached_;   // the save reached the tables, or the head start goes
    std::vector<std::string> deflate_;  // the fragment's compressed bytes
    const std::size_t heldBytes_;
    std::atomic<std::size_t> deflateBytes_{0};
    ParallelZlibWriter ahead_;
    // The last piece is held back uncompressed: a short one is joined to
    // what follows it in the save's stream.
    std::optional<std::string> held_;
    ParallelZlibWriter* into_ = nullptr;  // the save's stream, once it is reached
    bool finished_ = false, stop_ = false;
    std::exception_ptr error_;
    std::thread worker_;
};
