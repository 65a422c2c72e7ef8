// The zlib stream compressed on several threads: one stream that zlib's
// inflate takes whole, with the bytes written, however they are cut into
// blocks and pieces and on however many threads; a failing output ends it
// with the output's own error.
#include <gtest/gtest.h>

#include <zlib.h>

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
                       int level = kParallelZlibLevel)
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
                bool whole = false;
                EXPECT_TRUE(ZlibInflate(packed, whole) == text) << text.size() << " " << block << " " << threads;
                EXPECT_TRUE(whole) << text.size() << " " << block << " " << threads;
                EXPECT_TRUE(DecompressString(packed) == text);
                // The thread count never shows in the bytes.
                if (threads == 1) first = packed;
                EXPECT_TRUE(packed == first) << text.size() << " " << block << " " << threads;
            }
        }
    }
}

// A fragment compressed apart, spliced between bytes written before and
// after it: one stream of the three, whatever its size and the blocks'.
TEST(ParallelZlib, SplicedFragmentJoinsTheStream)
{
    std::mt19937 rng(11);
    for (const std::size_t middle : {std::size_t{0}, std::size_t{5}, std::size_t{100000}}) {
        for (const std::size_t block : {std::size_t{64}, std::size_t{30000}}) {
            const std::string before = MixedText(rng, 50000), inside = MixedText(rng, middle),
                              after = MixedText(rng, 40000);
            std::vector<std::string> fragment;
            ParallelZlibWriter part([&fragment](std::string_view b) { fragment.emplace_back(b); }, 3, kParallelZlibLevel,
                                    block, ZlibFraming::Fragment);
            part.Write(inside);
            part.Finish();
            const ZlibFragmentInfo info = part.Fragment();
            EXPECT_EQ(info.bytes, inside.size());
            for (const unsigned threads : {1u, 8u}) {
                std::string out;
                ParallelZlibWriter w([&out](std::string_view b) { out.append(b); }, threads, kParallelZlibLevel, block);
                w.Write(before);
                w.Splice(std::vector<std::string>(fragment), info);
                w.Write(after);
                w.Finish();
                EXPECT_EQ(w.BytesIn(), before.size() + inside.size() + after.size());
                bool whole = false;
                EXPECT_TRUE(ZlibInflate(out, whole) == before + inside + after) << middle << " " << block;
                EXPECT_TRUE(whole);
            }
        }
    }
}

TEST(ParallelZlib, HeaderOfEveryLevelAsZlibWritesIt)
{
    std::mt19937 rng(7);
    const std::string text = MixedText(rng, 5000);
    for (int level = 0; level <= 9; ++level) {
        std::mt19937 cut(1);
        const std::string packed = Compressed(text, 2, 1000, cut, level);
        uLongf n = compressBound(text.size());
        std::string ref(n, '\0');
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(ref.data()), &n, reinterpret_cast<const Bytef*>(text.data()),
                            text.size(), level),
                  Z_OK);
        EXPECT_EQ(packed.substr(0, 2), ref.substr(0, 2)) << level;
        EXPECT_EQ(packed.substr(packed.size() - 4), ref.substr(n - 4, 4)) << level;  // the Adler-32
        bool whole = false;
        EXPECT_TRUE(ZlibInflate(packed, whole) == text);
        EXPECT_TRUE(whole);
    }
}

TEST(ParallelZlib, StreamBufferCarriesOstreamWrites)
{
    std::mt19937 rng(3);
    const std::string text = MixedText(rng, 600000);
    std::string out;
    ParallelZlibWriter w([&out](std::string_view b) { out.append(b); }, 3, kParallelZlibLevel, 50000);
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
                threads, kParallelZlibLevel, 4096);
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
