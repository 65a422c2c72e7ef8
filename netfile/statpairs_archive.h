// The joint tables of the trajectory statistics as the binary archive stores
// them: their count, then for each table its two statistic names (each a
// 64-bit length and its bytes), the count of its cells and every cell's two
// values and percentage (32-bit floats), all little endian.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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
// threads side by side, at most a few pieces a thread ahead of `put`; the
// others are walked on the calling thread. A failure of a thread or of
// `put` is thrown on the calling thread once every thread has stopped.
void PutStatPairsArchive(const TrjStatPairs& pairs, unsigned threads, const std::function<void(std::string&&)>& put);
