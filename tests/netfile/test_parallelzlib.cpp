// The zlib stream compressed on several threads: one stream that zlib's
// inflate takes whole, with the bytes written, however they are cut into
// blocks and pieces and on however many threads; a failing output ends it
// with the output's own error.
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>

#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "netfile/parallelzlib.h"
#include "support/inflate.h"
#include "netfile/zlibtext.h"

namespace {

std::string ZlibInflate(const std::string& packed, bool& whole) { return tvtest::Inflated(packed, whole); }

// Text that compresses somewhat and refers back across block boundaries.
std::string MixedText(std::mt19937& rng, std::size_t n)
{
    static const char* const words[] = {"A:12:ALA", "B:7:GLY", "0.125", "\n", "C:300:SER", "-0.5", " "};
    std::string s;
    while (s.size() < n) {
        if (rng() % 5 == 0) {
            s.push_back(static_cast<char>(rng() & 0xff));
        } else {
            s += words[rng() % 7];
        }
    }
    s.resize(n);
    return s;
}

// The stream of `text` written in pieces of random sizes, some handed over
// with Put.
std::string Compressed(const std::string& text, unsigned threads, std::size_t block, std::mt19937& rng,
                       int level = kSaveDeflateLevel)
{
    std::string out;
    ParallelZlibWriter w([&out](std::string_view b) { out.append(b); }, threads, level, block);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = std::min<std::size_t>(text.size() - at, rng() % (3 * block + 2));
        if (rng() % 3 == 0) {
            w.Put(text.substr(at, n));
        } else {
            w.Write(std::string_view(text).substr(at, n));
        }
        at += n;
    }
    EXPECT_EQ(w.BytesIn(), text.size());
    w.Finish();
    return out;
}

TEST(ParallelZlib, OneStreamOfTheBytesOnAnyThreadsAndBlocks)
{
    std::mt19937 rng(52);
    const std::vector<std::string> texts = {"", "x", MixedText(rng, 1000), MixedText(rng, 70000),
                                            std::string(200000, 'z'), MixedText(rng, 300000)};
    for (const std::string& text : texts) {
        for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{40000},
                                        kZlibBlockBytes}) {
            if (block < 100 && text.size() > 1000) continue;  // tiny blocks: small texts are enough
            std::string first;
            for (const unsigned threads : {1u, 2u, 3u, 8u}) {
                std::mt19937 cut(static_cast<unsigned>(text.size() + block));  // the same pieces on every count
                const std::string packed = Compressed(text, threads, block, cut);
                // The thread count never shows in the bytes.
                if (threads == 1) first = packed;
                EXPECT_TRUE(packed == first) << text.size() << " " << block << " " << threads;
                // The bytes of the first count inflated; those of another only
                // where they differ.
                if (threads != 1 && packed == first) continue;
                bool whole = false;
                EXPECT_TRUE(ZlibInflate(packed, whole) == text) << text.size() << " " << block << " " << threads;
                EXPECT_TRUE(whole) << text.size() << " " << block << " " << threads;
                EXPECT_TRUE(DecompressString(packed) == text);
            }
        }
    }
}

// A fragment compressed apart, spliced between bytes written before and
// after it: one stream of the three, whatever its size and the blocks'. The
// bytes around it span a few blocks of 30000 bytes, and tens of the tiny
// ones (more than eight threads hold in flight).
TEST(ParallelZlib, SplicedFragmentJoinsTheStream)
{
    std::mt19937 rng(11);
    for (const std::size_t middle : {std::size_t{0}, std::size_t{5}, std::size_t{100000}}) {
        for (const std::size_t block : {std::size_t{64}, std::size_t{30000}}) {
            const std::string before = MixedText(rng, std::min<std::size_t>(50000, 40 * block)),
                              inside = MixedText(rng, middle),
                              after = MixedText(rng, std::min<std::size_t>(40000, 30 * block));
            std::vector<std::string> fragment;
            ParallelZlibWriter part([&fragment](std::string_view b) { fragment.emplace_back(b); }, 3, kSaveDeflateLevel,
                                    block, ZlibFraming::Fragment);
            part.Write(inside);
            part.Finish();
            const ZlibFragmentInfo info = part.Fragment();
            EXPECT_EQ(info.bytes, inside.size());
            std::string first;
            for (const unsigned threads : {1u, 8u}) {
                std::string out;
                ParallelZlibWriter w([&out](std::string_view b) { out.append(b); }, threads, kSaveDeflateLevel, block);
                w.Write(before);
                w.Splice(std::vector<std::string>(fragment), info);
                w.Write(after);
                w.Finish();
                EXPECT_EQ(w.BytesIn(), before.size() + inside.size() + after.size());
                // Bytes the first count made already are inflated once.
                if (threads == 1) first = out;
                else if (out == first) continue;
                bool whole = false;
                EXPECT_TRUE(ZlibInflate(out, whole) == before + inside + after) << middle << " " << block;
                EXPECT_TRUE(whole);
            }
        }
    }
}

// The header and checksum of every level as libdeflate's one-shot stream
// has them, the build before's.
TEST(ParallelZlib, HeaderOfEveryLevelAsLibdeflateWritesIt)
{
    std::mt19937 rng(7);
    const std::string text = MixedText(rng, 5000);
    for (int level = 0; level <= 12; ++level) {
        std::mt19937 cut(1);
        const std::string packed = Compressed(text, 2, 1000, cut, level);
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        std::string ref(libdeflate_zlib_compress_bound(c, text.size()), '\0');
        ref.resize(libdeflate_zlib_compress(c, text.data(), text.size(), ref.data(), ref.size()));
        libdeflate_free_compressor(c);
        EXPECT_EQ(packed.substr(0, 2), ref.substr(0, 2)) << level;
        EXPECT_EQ(packed.substr(packed.size() - 4), ref.substr(ref.size() - 4)) << level;  // the Adler-32
        bool whole = false;
        EXPECT_TRUE(ZlibInflate(packed, whole) == text);
        EXPECT_TRUE(whole);
    }
    EXPECT_THROW(ParallelZlibWriter([](std::string_view) {}, 1, 13), std::invalid_argument);
    EXPECT_THROW(ParallelZlibWriter([](std::string_view) {}, 1, -1), std::invalid_argument);
}

// The types of the blocks of a whole stream, in order, as zlib's inflate
// stopping at each block boundary finds them.
std::vector<int> BlockTypes(const std::string& packed)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    std::vector<int> types;
    if (inflateInit(&zs) != Z_OK) return types;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    zs.avail_in = static_cast<uInt>(packed.size());
    char out[1 << 16];
    for (int rc = Z_OK; rc == Z_OK;) {
        zs.next_out = reinterpret_cast<Bytef*>(out);
        zs.avail_out = sizeof out;
        rc = inflate(&zs, Z_BLOCK);
        if (rc == Z_OK && (zs.data_type & 128) && !(zs.data_type & 64)) {
            // At the next block's header: its type follows its final bit.
            const std::uint64_t bit = (packed.size() - zs.avail_in) * 8 - static_cast<unsigned>(zs.data_type & 7) + 1;
            const auto at = [&packed](std::uint64_t b) {
                return (static_cast<unsigned char>(packed[b / 8]) >> (b % 8)) & 1;
            };
            types.push_back(static_cast<int>(at(bit) | at(bit + 1) << 1));
        }
    }
    inflateEnd(&zs);
    return types;
}

// Blocks whose deflate ends in each kind of block (stored for random bytes,
// fixed codes for a byte repeated, dynamic codes for text), each kind after
// each and last, the stream's last block empty or not: one stream zlib
// inflates whole, the same on every thread count.
TEST(ParallelZlib, BlocksEndingInEveryKindOfDeflateBlockJoin)
{
    constexpr std::size_t kBlock = 3000;
    std::mt19937 rng(1);
    std::string random(3000, '\0');
    for (char& ch : random) ch = static_cast<char>(rng() & 0xff);
    // Each handed over as a block of its own: the large ones with Put, the
    // small one written and sent off by the Put after it, or by Finish.
    const std::string kinds[] = {random, std::string(40, 'x'), MixedText(rng, 3500)};
    const std::vector<int> order = {0, 1, 2, 0, 2, 1, 1, 0, 0, 2, 2};
    for (const int last : {0, 1, 2}) {
        std::vector<int> items = order;
        items.push_back(last);
        std::string text;
        for (const int k : items) text += kinds[k];
        std::string first;
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE("last " + std::to_string(last) + ", threads " + std::to_string(threads));
            std::string out;
            ParallelZlibWriter w([&out](std::string_view b) { out.append(b); }, threads, kSaveDeflateLevel, kBlock);
            for (const int k : items) {
                if (kinds[k].size() >= kBlock / 2)
                    w.Put(std::string(kinds[k]));
                else
                    w.Write(kinds[k]);
            }
            w.Finish();
            bool whole = false;
            EXPECT_TRUE(ZlibInflate(out, whole) == text);
            EXPECT_TRUE(whole);
            if (threads == 1) first = out;
            EXPECT_TRUE(out == first);
            // Every kind is there, each block of data followed by an empty
            // stored block, and the stream ended by a block of fixed codes.
            std::vector<int> types = BlockTypes(out);
            ASSERT_GE(types.size(), 2u);
            EXPECT_EQ(types.back(), 1);
            types.pop_back();
            EXPECT_EQ(types.back(), 0);
            for (const int kind : {0, 1, 2}) EXPECT_NE(std::find(types.begin(), types.end(), kind), types.end()) << kind;
            for (std::size_t i = 1; i < types.size(); i += 2) EXPECT_EQ(types[i], 0) << i;
        }
    }
}

TEST(ParallelZlib, StreamBufferCarriesOstreamWrites)
{
    std::mt19937 rng(3);
    const std::string text = MixedText(rng, 600000);
    std::string out;
    ParallelZlibWriter w([&out](std::string_view b) { out.append(b); }, 3, kSaveDeflateLevel, 50000);
    ZlibStreamBuf buf(w);
    std::ostream os(&buf);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = std::min<std::size_t>(text.size() - at, rng() % 400000);
        if (n % 2 == 0) os.put(text[at++]);
        os.write(text.data() + at, static_cast<std::streamsize>(std::min(n, text.size() - at)));
        at += std::min(n, text.size() - at);
    }
    buf.Drain();
    w.Finish();
    EXPECT_TRUE(DecompressString(out) == text);
}

TEST(ParallelZlib, FailingOutputEndsTheStreamWithItsError)
{
    std::mt19937 rng(9);
    const std::string text = MixedText(rng, 400000);
    for (const unsigned threads : {1u, 4u}) {
        for (const std::size_t failAt : {std::size_t{0}, std::size_t{3}, std::size_t{20}}) {
            std::size_t calls = 0;
            ParallelZlibWriter w(
                [&](std::string_view) {
                    if (calls++ == failAt) throw std::runtime_error("out.vgr: No space left on device");
                },
                threads, kSaveDeflateLevel, 4096);
            try {
                for (std::size_t at = 0; at < text.size(); at += 1000) w.Write(std::string_view(text).substr(at, 1000));
                w.Finish();
                ADD_FAILURE() << "no failure " << threads << " " << failAt;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "out.vgr: No space left on device");
            }
            // Every later call fails alike; the output is not called again.
            const std::size_t after = calls;
            EXPECT_THROW(w.Write("more"), std::runtime_error);
            EXPECT_EQ(calls, after);
        }
    }
}

}  // namespace
