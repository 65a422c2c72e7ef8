#include "netfile/deflatejoin.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void Damaged(const char* why)
{
    throw std::runtime_error(std::string("not a whole deflate stream: ") + why);
}

// The stream's bits, first bit of a byte first, read through a 64-bit
// buffer. Past the end the buffer is fed zeros, counted, so that a stream
// cut short is told from a whole one.
class BitReader {
public:
    explicit BitReader(std::string_view bytes)
        : begin_(reinterpret_cast<const unsigned char*>(bytes.data())), p_(begin_), end_(begin_ + bytes.size())
    {
    }

    // At least 56 bits in the buffer.
    void Refill()
    {
        if (end_ - p_ >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p_, 8);
            if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
            buf_ |= w << n_;
            p_ += (63 - n_) >> 3;
            n_ |= 56;
            return;
        }
        while (n_ <= 56) {
            if (p_ < end_) {
                buf_ |= std::uint64_t{*p_++} << n_;
            } else if (++zeros_ > 8) {
                // Every bit of the stream taken and more wanted.
                Damaged("it is cut short");
            }
            n_ += 8;
        }
    }

    std::uint64_t Peek() const { return buf_; }
    void Drop(unsigned k)
    {
        buf_ >>= k;
        n_ -= k;
    }
    // The next k bits (k at most 16) as a number.
    unsigned Bits(unsigned k)
    {
        if (n_ < k) Refill();
        const auto v = static_cast<unsigned>(buf_ & ((std::uint64_t{1} << k) - 1));
        Drop(k);
        return v;
    }
    // To the next byte boundary.
    void AlignToByte() { Drop(n_ & 7); }
    // Skips whole bytes (at a byte boundary).
    void SkipBytes(std::size_t bytes)
    {
        const std::size_t held = n_ / 8;
        if (bytes <= held) {
            Drop(static_cast<unsigned>(bytes * 8));
            return;
        }
        bytes -= held;
        buf_ = 0;
        n_ = 0;
        if (zeros_ > 0 || bytes > static_cast<std::size_t>(end_ - p_)) Damaged("a stored block is cut short");
        p_ += bytes;
    }
    // The bits taken so far.
    std::uint64_t Position() const { return (static_cast<std::uint64_t>(p_ - begin_) + zeros_) * 8 - n_; }
    std::uint64_t Size() const { return static_cast<std::uint64_t>(end_ - begin_) * 8; }

private:
    const unsigned char* begin_;
    const unsigned char* p_;
    const unsigned char* end_;
    std::uint64_t buf_ = 0;
    unsigned n_ = 0;
    std::uint64_t zeros_ = 0;
};

// What a decoded code stands for.
enum Kind : std::uint32_t { kLiteral = 0, kLengthOrDistance = 1, kEndOfBlock = 2, kInvalid = 3 };

// A table entry: the bits to drop (the code and the extra bits after it),
// the kind, the symbol; or, for a code longer than the first table's bits,
// the start of the subtable its next bits index.
constexpr std::uint32_t kLink = 1u << 10;
constexpr std::uint32_t Entry(unsigned drop, Kind kind, unsigned symbol) { return drop | kind << 8 | symbol << 16; }
constexpr unsigned DropOf(std::uint32_t e) { return e & 0x3f; }
constexpr Kind KindOf(std::uint32_t e) { return static_cast<Kind>((e >> 8) & 3); }
constexpr unsigned SymbolOf(std::uint32_t e) { return e >> 16; }

constexpr unsigned kMaxCodeBits = 15;

// What a symbol of an alphabet means: its kind and the extra bits after it.
struct Meaning {
    Kind kind;
    unsigned extra;
};

Meaning LitLenMeaning(unsigned s)
{
    if (s < 256) return {kLiteral, 0};
    if (s == 256) return {kEndOfBlock, 0};
    if (s < 265 || s == 285) return {kLengthOrDistance, 0};
    if (s < 285) return {kLengthOrDistance, (s - 261) / 4};
    return {kInvalid, 0};
}

Meaning DistanceMeaning(unsigned s)
{
    if (s < 4) return {kLengthOrDistance, 0};
    if (s < 30) return {kLengthOrDistance, s / 2 - 1};
    return {kInvalid, 0};
}

Meaning CodeLengthMeaning(unsigned s) { return {s < 19 ? kLiteral : kInvalid, 0}; }

// A canonical Huffman code's decoding table: the first `Primary` bits index
// it; a longer code's first bits lead to a subtable indexed by the bits
// after them, every subtable as large as the longest code needs.
template <unsigned Primary, unsigned Symbols, unsigned MaxBits = kMaxCodeBits>
class HuffmanTable {
public:
    // From the code lengths of the symbols (0: no code); throws on lengths
    // that give no prefix code. Bits no code starts with decode as invalid.
    void Build(const std::uint8_t* lengths, unsigned count, Meaning (*meaning)(unsigned))
    {
        std::array<unsigned, kMaxCodeBits + 1> perLength{};
        for (unsigned s = 0; s < count; ++s) ++perLength[lengths[s]];
        perLength[0] = 0;
        std::array<unsigned, kMaxCodeBits + 2> next{};
        int left = 1;
        unsigned longest = 0;
        for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
            left = left * 2 - static_cast<int>(perLength[len]);
            if (left < 0) Damaged("a Huffman code is over-subscribed");
            next[len + 1] = (next[len] + perLength[len]) << 1;
            if (perLength[len] != 0) longest = len;
        }
        subBits_ = longest > Primary ? longest - Primary : 0;
        const std::uint32_t invalid = Entry(0, kInvalid, 0);
        std::fill_n(entries_.begin(), 1u << Primary, invalid);
        unsigned used = 1u << Primary;
        for (unsigned s = 0; s < count; ++s) {
            const unsigned len = lengths[s];
            if (len == 0) continue;
            const unsigned code = next[len]++;
            const unsigned rev = Reverse(code, len);
            const Meaning m = meaning(s);
            const std::uint32_t e = Entry(len + m.extra, m.kind, s);
            if (len <= Primary) {
                for (unsigned i = rev; i < (1u << Primary); i += 1u << len) entries_[i] = e;
                continue;
            }
            const unsigned prefix = rev & ((1u << Primary) - 1);
            if (!(entries_[prefix] & kLink)) {
                entries_[prefix] = kLink | used << 16;
                std::fill_n(entries_.begin() + used, 1u << subBits_, invalid);
                used += 1u << subBits_;
            }
            const unsigned start = entries_[prefix] >> 16;
            for (unsigned i = rev >> Primary; i < (1u << subBits_); i += 1u << (len - Primary))
                entries_[start + i] = e;
        }
    }

    std::uint32_t Decode(std::uint64_t bits) const
    {
        std::uint32_t e = entries_[bits & ((1u << Primary) - 1)];
        if (e & kLink) e = entries_[(e >> 16) + ((bits >> Primary) & ((1u << subBits_) - 1))];
        return e;
    }

private:
    static unsigned Reverse(unsigned code, unsigned len)
    {
        unsigned r = 0;
        for (unsigned i = 0; i < len; ++i) r |= ((code >> i) & 1) << (len - 1 - i);
        return r;
    }

    // The first table, then at most one subtable per symbol, each of at most
    // 2^(MaxBits - Primary) entries.
    std::array<std::uint32_t, (1u << Primary) + (MaxBits > Primary ? Symbols << (MaxBits - Primary) : 0)> entries_;
    unsigned subBits_ = 0;
};

constexpr unsigned kLitLenSymbols = 288, kDistanceSymbols = 32;
using LitLenTable = HuffmanTable<11, kLitLenSymbols>;
using DistanceTable = HuffmanTable<10, kDistanceSymbols>;

struct BlockTables {
    LitLenTable litlen;
    DistanceTable distance;
};

const BlockTables& FixedTables()
{
    static const BlockTables fixed = [] {
        BlockTables t;
        std::uint8_t lengths[kLitLenSymbols];
        for (unsigned s = 0; s < kLitLenSymbols; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        t.litlen.Build(lengths, kLitLenSymbols, LitLenMeaning);
        std::uint8_t distances[kDistanceSymbols];
        std::memset(distances, 5, sizeof distances);
        t.distance.Build(distances, kDistanceSymbols, DistanceMeaning);
        return t;
    }();
    return fixed;
}

// Reads a dynamic block's header into the tables.
void ReadDynamicHeader(BitReader& r, BlockTables& t)
{
    const unsigned nlen = r.Bits(5) + 257, ndist = r.Bits(5) + 1, ncode = r.Bits(4) + 4;
    if (nlen > 286 || ndist > 30) Damaged("too many codes in a block header");
    static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::uint8_t codeLengths[19] = {};
    for (unsigned i = 0; i < ncode; ++i) codeLengths[kOrder[i]] = static_cast<std::uint8_t>(r.Bits(3));
    // Its code lengths have 3 bits: no code is longer than the first table.
    HuffmanTable<7, 19, 7> lengthCode;
    lengthCode.Build(codeLengths, 19, CodeLengthMeaning);
    std::uint8_t lengths[286 + 30] = {};
    for (unsigned i = 0; i < nlen + ndist;) {
        r.Refill();
        const std::uint32_t e = lengthCode.Decode(r.Peek());
        if (KindOf(e) == kInvalid) Damaged("a code length is not in the code");
        r.Drop(DropOf(e));
        const unsigned s = SymbolOf(e);
        if (s < 16) {
            lengths[i++] = static_cast<std::uint8_t>(s);
            continue;
        }
        std::uint8_t value = 0;
        unsigned repeat = 0;
        if (s == 16) {
            if (i == 0) Damaged("a repeat with no length before it");
            value = lengths[i - 1];
            repeat = 3 + r.Bits(2);
        } else if (s == 17) {
            repeat = 3 + r.Bits(3);
        } else {
            repeat = 11 + r.Bits(7);
        }
        if (i + repeat > nlen + ndist) Damaged("code lengths repeat past their end");
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }
    if (lengths[256] == 0) Damaged("a block with no end-of-block code");
    t.litlen.Build(lengths, nlen, LitLenMeaning);
    t.distance.Build(lengths + nlen, ndist, DistanceMeaning);
}

// Decodes a block's symbols up to its end-of-block code, producing nothing.
// Each step decodes a literal/length code and, from the bits after it, both
// a distance code and a second literal/length code; after a length it drops
// the distance, after a literal the second code when that is a literal too.
// No branch depends on which came, and the reader is a local copy while it
// runs, held in registers.
void SkipSymbols(BitReader& reader, const BlockTables& t)
{
    BitReader r = reader;
    for (;;) {
        // 56 bits hold a length with its extra bits (20) and a distance with
        // its own (28), or two literals (15 each).
        r.Refill();
        const std::uint64_t bits = r.Peek();
        const std::uint32_t e = t.litlen.Decode(bits);
        const Kind kind = KindOf(e);
        const std::uint64_t rest = bits >> DropOf(e);
        const std::uint32_t d = t.distance.Decode(rest);
        const std::uint32_t next = t.litlen.Decode(rest);
        if (kind > kLengthOrDistance) {
            if (kind == kInvalid) Damaged("an invalid literal/length code");
            r.Drop(DropOf(e));
            break;
        }
        // A length (kind 1) followed by an invalid distance (kind 3).
        if (kind & (KindOf(d) >> 1)) Damaged("an invalid distance code");
        const unsigned second = kind == kLengthOrDistance ? DropOf(d) : KindOf(next) == kLiteral ? DropOf(next) : 0;
        r.Drop(DropOf(e) + second);
    }
    reader = r;
}

}  // namespace

DeflateEnds FindDeflateEnds(std::string_view raw)
{
    BitReader r(raw);
    DeflateEnds ends;
    BlockTables dynamic;
    for (bool final = false; !final;) {
        ends.lastHeaderBit = r.Position();
        final = r.Bits(1) != 0;
        ends.lastType = static_cast<int>(r.Bits(2));
        switch (ends.lastType) {
        case 0: {
            r.AlignToByte();
            const unsigned len = r.Bits(16), nlen = r.Bits(16);
            if ((len ^ nlen) != 0xffff) Damaged("a stored block's length is damaged");
            r.SkipBytes(len);
            break;
        }
        case 1:
            SkipSymbols(r, FixedTables());
            break;
        case 2:
            ReadDynamicHeader(r, dynamic);
            SkipSymbols(r, dynamic);
            break;
        default:
            Damaged("a block of the reserved type");
        }
    }
    ends.endBit = r.Position();
    if (ends.endBit > r.Size()) Damaged("it is cut short");
    return ends;
}

void OpenDeflateEnd(std::string& raw)
{
    const DeflateEnds ends = FindDeflateEnds(raw);
    // A compressor's whole stream ends in its last byte. Bytes past the end
    // found would be cut off below, and with them whatever they hold: the
    // walk or the stream is not what it seems, and nothing is joined.
    if ((ends.endBit + 7) / 8 != raw.size()) Damaged("bytes follow its end");
    raw[ends.lastHeaderBit / 8] = static_cast<char>(raw[ends.lastHeaderBit / 8] & ~(1u << (ends.lastHeaderBit % 8)));
    // The bits after the end cleared; the stored block's header (three zero
    // bits) and the padding to its byte boundary are zero.
    raw.resize((ends.endBit + 7) / 8);
    if (ends.endBit % 8 != 0)
        raw.back() = static_cast<char>(static_cast<unsigned char>(raw.back()) & ((1u << (ends.endBit % 8)) - 1));
    raw.resize((ends.endBit + 3 + 7) / 8, '\0');
    raw.append("\x00\x00\xff\xff", 4);
}
