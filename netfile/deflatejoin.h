// Raw deflate streams compressed apart, joined into one.
//
// A whole raw deflate stream ends with a block whose final bit is set. To be
// followed by more deflate, that bit is cleared and the stream is ended on a
// byte by an empty stored block, as zlib's sync flush ends its output; the
// streams so opened are then laid end to end, and an empty final block ends
// the whole. Finding the final block's header takes a walk over the stream:
// its Huffman codes are decoded, symbol by symbol, with no bytes produced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Where a whole raw deflate stream's last block starts and where the stream
// ends, in bits from the start of its first byte (bit 0 of a byte first),
// and the type of that block (0 stored, 1 fixed codes, 2 dynamic codes).
struct DeflateEnds {
    std::uint64_t lastHeaderBit = 0;
    std::uint64_t endBit = 0;
    int lastType = 0;
};

// The ends of `raw`, one whole raw deflate stream; throws std::runtime_error
// when it is not one (a damaged block, or bytes missing before its end).
DeflateEnds FindDeflateEnds(std::string_view raw);

// Opens the whole raw deflate stream `raw` for more deflate to follow: the
// last block's final bit cleared, the padding bits after its end cleared,
// and an empty stored block appended. The bytes it inflates to are
// unchanged; what follows it starts on a byte. Throws as FindDeflateEnds,
// and when the stream does not end in the last byte of `raw` (what a
// compressor such as libdeflate returns is one whole stream to its last
// byte; anything after the end is refused, never cut off).
void OpenDeflateEnd(std::string& raw);

// An empty final block (fixed codes, the end-of-block code alone): what ends
// a run of opened streams.
inline constexpr std::string_view kEmptyFinalBlock("\x03\x00", 2);
