#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

#include "netfile/zlibtext.h"
#include "support/run_binary.h"
#include "support/guard.h"
#include "support/inflate.h"

namespace {

// Bytes drawn from the first `alphabet` values; of all 256, four bytes a draw.
std::string RandomBytes(std::size_t n, unsigned seed, int alphabet)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    if (alphabet == 256) {
        for (std::size_t at = 0; at < n; at += 4) {
            const std::uint32_t r = static_cast<std::uint32_t>(rng());
            for (std::size_t k = 0; k < 4 && at + k < n; ++k) s[at + k] = static_cast<char>((r >> (8 * k)) & 0xff);
        }
        return s;
    }
    std::uniform_int_distribution<int> d(0, alphabet - 1);
    for (auto& c : s) c = static_cast<char>(d(rng));
    return s;
}

std::string ErrorOf(const std::string& packed)
{
    try {
        DecompressString(packed);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

// A zlib header: deflate with a 32 KiB window and its check bits right.
void ExpectZlibHeader(const std::string& packed)
{
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78);
    EXPECT_EQ((0x78 * 256 + static_cast<unsigned char>(packed[1])) % 31, 0);
}

// The stream zlib itself makes at level 9, as files written before were.
std::string ZlibLevel9(const std::string& text)
{
    std::string out = tvtest::Deflated(text, 9);
    EXPECT_FALSE(out.empty());
    return out;
}

TEST(ZlibText, EmptyTextIsAStreamOfNothing)
{
    const std::string packed = CompressString("");
    ExpectZlibHeader(packed);
    // The Adler-32 of nothing, 1, closes the stream.
    EXPECT_EQ(packed.substr(packed.size() - 4), std::string("\x00\x00\x00\x01", 4));
    EXPECT_EQ(DecompressString(packed), "");
}

TEST(ZlibText, RoundTripsAnyBytes)
{
    // Sizes around the 32,768-byte step, NUL bytes, incompressible and very
    // compressible texts (one stream longer than a step, one text much longer).
    // zlib's level 9 of the ternary text is slow to make: it is kept, as zlib
    // made it, in the test data.
    const struct {
        std::string text;
        const char* level9File;  // or made here
    } cases[] = {
        {std::string("a\0b\0\0c", 6), nullptr},
        {RandomBytes(32767, 1, 256), nullptr},
        {RandomBytes(32768, 2, 256), nullptr},
        {RandomBytes(200000, 3, 256), nullptr},
        {RandomBytes(1000000, 4, 3), "netfile/zlib9_ternary.z"},
        {std::string(5000000, 'x'), nullptr},
    };
    for (const auto& [t, level9File] : cases) {
        // Made by libdeflate, restored by zlib's inflate; streams of zlib's
        // own level 9 (files written before) restore alike.
        const std::string packed = CompressString(t);
        ExpectZlibHeader(packed);
        EXPECT_EQ(DecompressString(packed), t) << "size " << t.size();
        const std::string level9 = level9File != nullptr
                                       ? tvtest::ReadAll(std::string(TV_TEST_DATA) + "/" + level9File)
                                       : ZlibLevel9(t);
        EXPECT_EQ(level9.substr(0, 2), "\x78\xda") << "size " << t.size();  // zlib's header of level 9
        EXPECT_EQ(DecompressString(level9), t) << "size " << t.size();
    }
}

TEST(ZlibText, DamagedStreamsRaiseTheirMessages)
{
    const std::string packed = CompressString(RandomBytes(50000, 5, 20));
    struct Case {
        std::string input;
        std::string message;
    } cases[] = {
        {"", "the compressed data is cut short"},
        {"ATOM      1  N   MET A   1\n", "the compressed data is damaged"},
        {packed.substr(0, packed.size() - 1), "the compressed data is cut short"},
        {packed.substr(0, packed.size() / 2), "the compressed data is cut short"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.input), c.message);

    std::string badCheck = packed;
    badCheck.back() = static_cast<char>(badCheck.back() ^ 1);
    EXPECT_EQ(ErrorOf(badCheck), "the compressed data is damaged");
    // A header asking for a preset dictionary (FDICT set, check bits valid).
    EXPECT_EQ(ErrorOf(std::string("\x78\xBB\x00\x00\x00\x01", 6)), "the compressed data is damaged");
}

TEST(ZlibText, TrailingBytesAreIgnored)
{
    EXPECT_EQ(DecompressString(CompressString("hello") + "garbage"), "hello");
}

TEST(ZlibText, BoundedInflationStopsPastTheLimit)
{
    const std::string packed = CompressString(std::string(1 << 20, 'z'));
    EXPECT_EQ(DecompressStringBounded(packed, 1 << 20).size(), 1u << 20);
    EXPECT_THROW(DecompressStringBounded(packed, (1 << 20) - 1), std::runtime_error);
}

TEST(ZlibText, FilesKeepEveryByte)
{
    tvtest::TempDir dir;
    const std::string name = dir.file("t.txt");
    tvtest::WriteAll(name, std::string(1000, 'L'));
    const std::string text = std::string("line1\r\nline2\0x\r\nno final", 24);
    WriteStringToFile(name, text);
    EXPECT_EQ(tvtest::ReadAll(name), text);
    EXPECT_EQ(ReadFileToString(name), text);
    WriteStringToFile(name, "");
    EXPECT_EQ(ReadFileToString(name), "");
    // No temporary file is left beside it.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(ZlibTextDeath, FileErrorsEndTheRun)
{
    tvtest::TempDir dir;
    const std::string missing = dir.file("no/such/dir/f.txt");
    EXPECT_EXIT(tvtest::Guard([&] { ReadFileToString(missing); }), ::testing::ExitedWithCode(1),
                "error: unable to open file: " + missing);
    EXPECT_EXIT(tvtest::Guard([&] { WriteStringToFile(missing, "x"); }), ::testing::ExitedWithCode(1),
                "error: unable to open file: " + missing);
    EXPECT_EXIT(tvtest::Guard([&] { ReadFileToString(dir.str()); }), ::testing::ExitedWithCode(1), "error: unable to read file: ");
    EXPECT_EXIT(tvtest::Guard([&] { WriteStringToFile(dir.str(), "x"); }), ::testing::ExitedWithCode(1), "error: unable to open file: ");
}

TEST(ZlibText, FailedWriteKeepsTheOldFile)
{
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    tvtest::TempDir dir;
    const std::string name = dir.file("keep.txt");
    tvtest::WriteAll(name, "old");
    chmod(dir.str().c_str(), 0555);
    EXPECT_THROW(WriteStringToFile(name, "new"), FatalError);
    chmod(dir.str().c_str(), 0755);
    EXPECT_EQ(tvtest::ReadAll(name), "old");
}

// A stream large enough to be measured before it is inflated gives the same
// text, the same limit and the same damage messages as a small one.
TEST(ZlibText, LargeStreamsInflateAsSmallOnes)
{
    const std::string text = RandomBytes(std::size_t{18} << 20, 9, 256);
    const std::string packed = CompressString(text);
    ASSERT_GT(packed.size(), std::size_t{16} << 20);
    EXPECT_TRUE(DecompressString(packed) == text);
    EXPECT_EQ(DecompressStringBounded(packed, text.size()).size(), text.size());
    EXPECT_THROW(DecompressStringBounded(packed, text.size() - 1), std::runtime_error);
    EXPECT_EQ(ErrorOf(packed.substr(0, packed.size() - 1)), "the compressed data is cut short");
    EXPECT_EQ(CompressString(text, "VGR3X"), "VGR3X" + packed);
}
