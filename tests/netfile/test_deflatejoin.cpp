// Raw deflate streams opened and joined: the walk that finds a stream's last
// block header and its end agrees with zlib's own inflate stopping at every
// block boundary, on every kind of last block and on random inputs; opened
// streams laid end to end inflate to the bytes of them all; a stream cut
// short is refused, never walked past its end.
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "netfile/deflatejoin.h"
#include "support/inflate.h"

namespace {

// What zlib's inflate(Z_BLOCK) tells of a raw deflate stream: the bit where
// its last block's header starts, the bit after its end, the types of its
// blocks in order; `whole` when it ends.
struct ZlibWalk {
    DeflateEnds ends;
    std::vector<int> types;
    bool whole = false;
};

ZlibWalk WalkWithZlib(const std::string& raw)
{
    ZlibWalk w;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, -15) != Z_OK) return w;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    zs.avail_in = static_cast<uInt>(raw.size());
    std::vector<std::uint64_t> boundaries{0};  // the header of each block
    char out[1 << 16];
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(out);
        zs.avail_out = sizeof out;
        const int rc = inflate(&zs, Z_BLOCK);
        if (rc == Z_STREAM_END) {
            w.whole = w.ends.endBit > 0;
            break;
        }
        if (rc != Z_OK) break;
        // At a block boundary: the next block's header starts here, or,
        // after the end-of-block code of the final block, the stream ends.
        if (zs.data_type & 128) {
            const std::uint64_t at = (raw.size() - zs.avail_in) * 8 - static_cast<unsigned>(zs.data_type & 7);
            if (zs.data_type & 64)
                w.ends.endBit = at;
            else
                boundaries.push_back(at);
        }
    }
    inflateEnd(&zs);
    w.ends.lastHeaderBit = boundaries.back();
    for (const std::uint64_t at : boundaries) {
        const auto byte = [&raw](std::uint64_t bit) { return (static_cast<unsigned char>(raw[bit / 8]) >> (bit % 8)) & 1; };
        w.types.push_back(static_cast<int>(byte(at + 1) | byte(at + 2) << 1));
    }
    w.ends.lastType = w.types.back();
    return w;
}

std::string RawDeflate(const std::string& data, int level)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
    out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// zlib's raw inflate of the whole of `raw`; `whole` when the last block
// ends in its last byte.
std::string RawInflate(const std::string& raw, bool& whole) { return tvtest::Inflated(raw, whole, -15); }

std::string RandomBytes(std::mt19937& rng, std::size_t n)
{
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

// Text of few symbols with repeats, near and far: dynamic codes.
std::string Text(std::mt19937& rng, std::size_t n)
{
    static const char* const words[] = {"A:12:ALA", "B:7:GLY", "0.125", "\n", "C:300:SER", "-0.5", " ", "HOH"};
    std::string s;
    while (s.size() < n) {
        if (rng() % 7 == 0) {
            s.push_back(static_cast<char>('a' + rng() % 26));
        } else {
            s += words[rng() % 8];
        }
    }
    s.resize(n);
    return s;
}

struct Case {
    const char* name;
    std::string data;
    int level;
    int lastType;  // the type of the last block libdeflate writes
};

// The cases, their data made once, on first use: the test program starts
// once for every test, and most of its starts run none of these.
const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = [] {
        std::mt19937 rng(56);
        return std::vector<Case>{
            {"empty", "", 6, 0},
            {"one byte", "x", 6, 0},
            {"one byte, fastest", "x", 1, 0},
            {"a short text", "A:12:ALA B:7:GLY", 6, 0},
            {"a byte repeated", std::string(40, 'x'), 6, 1},
            {"a phrase repeated", [] {
                 std::string s;
                 for (int i = 0; i < 300; ++i) s += "A:12:ALA ";
                 return s;
             }(), 6, 1},
            {"random bytes", RandomBytes(rng, 100000), 6, 0},
            {"a long text", Text(rng, 700000), 6, 2},
            {"a long text, fastest", Text(rng, 300000), 1, 2},
            {"a long text, slowest", Text(rng, 200000), 12, 2},
            {"a long text, stored", Text(rng, 200000), 0, 0},
            {"one repeated byte", std::string(300000, 'z'), 6, 2},
            {"text then random bytes", Text(rng, 200000) + RandomBytes(rng, 90000), 6, 0},
            {"random bytes then text", RandomBytes(rng, 90000) + Text(rng, 100000), 6, 2},
            {"random bytes then a byte", RandomBytes(rng, 90000) + "x", 6, 0},
        };
    }();
    return cases;
}

// As many as Cases() holds (checked by each), known without making them.
constexpr std::size_t kCases = 15;

class DeflateEndsOf : public testing::TestWithParam<std::size_t> {};

// The walk agrees with zlib's on the last block's header, the end and the
// type; the kinds of last block are the ones the case is there for.
TEST_P(DeflateEndsOf, EveryKindOfLastBlockAsZlibFindsIt)
{
    ASSERT_EQ(Cases().size(), kCases);
    const Case& c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    const std::string raw = RawDeflate(c.data, c.level);
    ASSERT_FALSE(raw.empty());
    const ZlibWalk ref = WalkWithZlib(raw);
    ASSERT_TRUE(ref.whole);
    const DeflateEnds ends = FindDeflateEnds(raw);
    EXPECT_EQ(ends.lastHeaderBit, ref.ends.lastHeaderBit);
    EXPECT_EQ(ends.endBit, ref.ends.endBit);
    EXPECT_EQ(ends.lastType, ref.ends.lastType);
    EXPECT_EQ(ends.lastType, c.lastType);
    EXPECT_EQ((ends.endBit + 7) / 8, raw.size());

    // Opened, it is followed by more deflate: between two other opened
    // streams and the empty final block, the three inflate as one.
    std::string opened = raw;
    OpenDeflateEnd(opened);
    EXPECT_EQ(opened.substr(opened.size() - 4), std::string("\x00\x00\xff\xff", 4));
    std::string before = RawDeflate("before " + c.data.substr(0, 100), 6), after = RawDeflate("x", 6);
    OpenDeflateEnd(before);
    OpenDeflateEnd(after);
    bool whole = false;
    EXPECT_TRUE(RawInflate(before + opened + after + std::string(kEmptyFinalBlock), whole) ==
                "before " + c.data.substr(0, 100) + c.data + "x");
    EXPECT_TRUE(whole);
    // An opened stream alone is no whole stream until the final block ends
    // it; then it is, and ends where zlib's walk says.
    RawInflate(opened, whole);
    EXPECT_FALSE(whole);
    const ZlibWalk closed = WalkWithZlib(opened + std::string(kEmptyFinalBlock));
    EXPECT_TRUE(closed.whole);
    EXPECT_EQ(closed.ends.endBit, (opened.size() + kEmptyFinalBlock.size()) * 8 - 6);
    EXPECT_EQ(closed.types.size(), ref.types.size() + 2);  // the stored block and the final one
}

INSTANTIATE_TEST_SUITE_P(Cases, DeflateEndsOf, testing::Range(std::size_t{0}, kCases));

// Random data of every sort and size, at every level: the walk is zlib's.
TEST(DeflateJoin, RandomStreamsWalkAsZlibWalksThem)
{
    std::mt19937 rng(1951);
    for (int i = 0; i < 300; ++i) {
        const std::size_t n = rng() % 4 == 0 ? rng() % 20 : rng() % 60000;
        std::string data;
        switch (rng() % 4) {
        case 0: data = RandomBytes(rng, n); break;
        case 1: data = Text(rng, n); break;
        case 2: data = Text(rng, n / 2) + RandomBytes(rng, n / 2); break;
        default: data = std::string(n, static_cast<char>(rng() % 4));
        }
        const int level = static_cast<int>(rng() % 13);
        const std::string raw = RawDeflate(data, level);
        const ZlibWalk ref = WalkWithZlib(raw);
        const DeflateEnds ends = FindDeflateEnds(raw);
        ASSERT_EQ(ends.lastHeaderBit, ref.ends.lastHeaderBit) << i;
        ASSERT_EQ(ends.endBit, ref.ends.endBit) << i;
        ASSERT_EQ(ends.lastType, ref.ends.lastType) << i;
    }
}

// Every stream cut short is refused, whatever byte it is cut at; so is a
// block of the reserved type and a stored block whose length is damaged.
TEST(DeflateJoin, AStreamCutShortOrDamagedIsRefused)
{
    std::mt19937 rng(3);
    for (const std::string& data : {std::string("x"), Text(rng, 3000), RandomBytes(rng, 2000), Text(rng, 90000)}) {
        const std::string raw = RawDeflate(data, 6);
        // Every byte of the small ones; of the large one every 61st and
        // the last 40, where its last block ends.
        const std::size_t step = raw.size() > 4000 ? 61 : 1;
        for (std::size_t n = 0; n < raw.size(); n += n + 40 >= raw.size() ? 1 : step)
            EXPECT_THROW(FindDeflateEnds(std::string_view(raw).substr(0, n)), std::runtime_error)
                << data.size() << " bytes cut at " << n;
        EXPECT_NO_THROW(FindDeflateEnds(raw));
    }
    EXPECT_THROW(FindDeflateEnds("\x07"), std::runtime_error);                  // reserved type, final
    EXPECT_THROW(FindDeflateEnds(std::string("\x01\x01\x00\xff\xff", 5)), std::runtime_error);  // length 1, ~2
    EXPECT_THROW(FindDeflateEnds(std::string("\x01\x05\x00\xfa\xff" "abcd", 9)), std::runtime_error);
    EXPECT_NO_THROW(FindDeflateEnds(std::string("\x01\x05\x00\xfa\xff" "abcde", 10)));
}

}  // namespace

namespace {

// Opening a stream whose end comes before its last byte is refused and
// leaves it as it was: what follows the end (another whole stream, a byte
// of padding) would otherwise be cut off, and its bytes lost from the
// archive.
TEST(DeflateJoin, BytesPastTheEndAreRefusedNotCutOff)
{
    std::mt19937 rng(7);
    const std::string first = RawDeflate(Text(rng, 5000), 6), second = RawDeflate("second", 6);
    for (const std::string& raw : {first + second, first + std::string(1, '\0'), first + "\xff"}) {
        std::string opened = raw;
        EXPECT_THROW(OpenDeflateEnd(opened), std::runtime_error) << raw.size() - first.size() << " bytes past the end";
        EXPECT_EQ(opened, raw);
    }
    std::string whole = first;
    EXPECT_NO_THROW(OpenDeflateEnd(whole));
}

}  // namespace
