// -bin2txt and -txt2bin convert as they read: the files they write are those
// of a whole load followed by a save (a binary one: the same archive), and a file damaged anywhere, however
// late, ends the run with the whole load's message and leaves nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/inflate.h"
#include "support/run_binary.h"

namespace {

std::string Data(const std::string& name) { return tvtest::ReadAll(std::string(TV_TEST_DATA) + "/" + name); }

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::map<std::string, std::string> Files(const tvtest::TempDir& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files[e.path().filename().string()] = tvtest::ReadAll(e.path().string());
    return files;
}

// The small text network with its two CORR rows in the other order.
std::string SwappedCorrRows()
{
    std::string text = Data("netfile/small_text.vgr");
    const std::string first = "A::K11         A:P:D10        0.8125         \n";
    const std::size_t at = text.find(first);
    if (at == std::string::npos) return "";
    text.erase(at, first.size());
    text.insert(text.find("END CORR"), first);
    return text;
}

// The binary form of the small network as the whole load and save make it.
std::string SmallBinary()
{
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("s.vgr"), Data("netfile/small_text.vgr"));
    if (tvtest::Tarvelix({"-fmt", "bin", "-chname", "s.vgr", "small"}, dir.str()).status != 0) return "";
    return tvtest::ReadAll(dir.file("s.vgr"));
}

std::string Inflated(const std::string& binary)
{
    std::string out(1 << 20, '\0');
    uLongf n = out.size();
    uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(binary.data() + 5),
               binary.size() - 5);
    out.resize(n);
    return out;
}

// The binary form of an archive; at level 0 (stored blocks) the file's size
// is the archive's, whatever bytes it holds.
std::string Deflated(const std::string& archive, int level = 6) { return "VGR3X" + tvtest::Deflated(archive, level); }

}  // namespace

TEST(NetfileStreamed, ConvertedFileIsTheWholeLoadsSave)
{
    struct Case {
        const char* what;
        std::string input;
        const char* command;
        const char* outFormat;
        const char* outName;  // NAME of the input and the suffix
    } cases[] = {
        {"text", Data("netfile/small_text.vgr"), "-txt2bin", "bin", "small_bin"},
        {"binary", SmallBinary(), "-bin2txt", "txt", "small_txt"},
        {"text of an earlier build, pairs of no node", Data("earlier/cut54_txt.vgr"), "-txt2bin", "bin", "cut54_txt_bin"},
        {"binary of an earlier build, pairs of no node", Data("earlier/cut54_bin.vgr"), "-bin2txt", "txt",
         "cut54_bin_txt"},
        {"text with CORR rows out of order", SwappedCorrRows(), "-txt2bin", "bin", "small_bin"},
        {"binary of pdz3", Data("netcmd/net_bin.vgr"), "-bin2txt", "txt", ""},
        {"text of pdz3", Data("netcmd/golden_pdz3_txt.vgr"), "-txt2bin", "bin", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.input.empty());
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("in.vgr"), c.input);
        const auto converted = tvtest::Tarvelix({c.command, "in.vgr"}, dir.str());
        ASSERT_EQ(converted.status, 0) << converted.err;
        std::map<std::string, std::string> files = Files(dir);
        files.erase("in.vgr");
        ASSERT_EQ(files.size(), 1u);
        const auto& [name, bytes] = *files.begin();
        if (*c.outName != '\0') {
            EXPECT_EQ(name, std::string(c.outName) + ".vgr");
        }
        // The whole load and save: the network renamed to the converted name
        // and saved in place in the other form (a file of the same name: the
        // binary form stores it).
        tvtest::TempDir ref;
        tvtest::WriteAll(ref.file("in.vgr"), c.input);
        const auto whole = tvtest::Tarvelix(
            {"-fmt", c.outFormat, "-chname", "in.vgr", name.substr(0, name.size() - 4)}, ref.str());
        ASSERT_EQ(whole.status, 0) << whole.err;
        if (std::string(c.outFormat) == "bin") {
            // The same archive; the compressed bytes differ where the pairs
            // taken in one by one join the stream.
            bool streamedWhole = false, savedWhole = false;
            EXPECT_TRUE(tvtest::InflatedArchive(bytes, streamedWhole) ==
                        tvtest::InflatedArchive(tvtest::ReadAll(ref.file("in.vgr")), savedWhole));
            EXPECT_TRUE(streamedWhole && savedWhole);
        } else {
            EXPECT_TRUE(bytes == tvtest::ReadAll(ref.file("in.vgr")));
        }
        EXPECT_EQ(converted.err, whole.err);
        EXPECT_EQ(converted.out, whole.out);
    }
}

TEST(NetfileStreamed, DamagedLateOrCutShortLeavesNothing)
{
    const std::string text = Data("netfile/small_text.vgr");
    const std::string binary = SmallBinary();
    ASSERT_EQ(binary.substr(0, 5), "VGR3X");
    const std::string archive = Inflated(binary);
    ASSERT_GT(archive.size(), 300u);
    std::string flipped = binary;
    flipped[flipped.size() - 20] ^= 0xff;
    const std::string lastCorr = "A:P:?501       A:P:L12        -0.333333      \n";
    ASSERT_NE(text.find(lastCorr), std::string::npos);
    const std::string bad = "error: invalid or corrupted file: in.vgr";

    struct Case {
        const char* what;
        const char* command;
        std::string input;
        std::string err;
    } cases[] = {
        {"the last CORR row", "-txt2bin", ReplaceAll(text, lastCorr, "A:P:?501       A:P:L12        -0.3x\n"),
         bad + ": line 48: the correlation -0.3x is not a number\n"},
        {"the last CORR row repeats its pair", "-txt2bin", ReplaceAll(text, lastCorr, lastCorr + lastCorr),
         bad + ": line 49: the correlation A:P:?501 A:P:L12 is listed twice (first on line 48)\n"},
        {"a NUL byte after the correlations", "-txt2bin",
         ReplaceAll(text, "SINGLE         Links                    6", std::string("SINGLE \0", 8)),
         bad + ": line 61: the line holds a NUL byte\n"},
        {"text cut in the statistics", "-txt2bin", text.substr(0, text.find("END TRJSTATS")),
         bad + ": line 64: the file ends before the END TRJSTATS line that closes the TRJSTATS section: the file is "
               "cut short\n"},
        {"text cut in the stored structure", "-txt2bin", text.substr(0, text.find("END COORD")),
         bad + ": line 73: the file ends before the END COORD line that closes the COORD section of small.pdb: the "
               "file is cut short\n"},
        {"stream cut at three quarters", "-bin2txt", binary.substr(0, binary.size() * 3 / 4),
         bad + "\nthe compressed data is cut short\n"},
        {"stream without its last byte", "-bin2txt", binary.substr(0, binary.size() - 1),
         bad + "\nthe compressed data is cut short\n"},
        {"a byte changed near the end", "-bin2txt", flipped, bad + "\nthe compressed data is damaged\n"},
        {"archive cut after the correlations", "-bin2txt", Deflated(archive.substr(0, archive.size() - 200)),
         bad + "\nthe stored network is damaged: its stored count 2 is larger than the 23 bytes left in the "
               "archive\n"},
        {"a Param before the correlations", "-bin2txt", Data("netfile/damaged_param_nan.bin"),
         bad + "\nthe Param nan of node A::K11 is not a normalisation factor (a finite number not below 0, "
               "or ******* for a node shared by residues) (structure small.pdb)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("in.vgr"), c.input);
        // An earlier output of the name stays as it was.
        tvtest::WriteAll(dir.file("small_txt.vgr"), "earlier\n");
        tvtest::WriteAll(dir.file("small_bin.vgr"), "earlier\n");
        const auto before = Files(dir);
        const auto r = tvtest::Tarvelix({c.command, "in.vgr"}, dir.str());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Files(dir) == before);
    }
}

// A binary network's stream ends where its file does: bytes after it (junk
// appended, zero bytes, the stream written twice) are refused by every
// command that reads a network, as a cut or damaged stream is, and nothing
// is written. A larger network (of many pieces of input) is refused so too.
TEST(NetfileStreamed, BytesAfterTheStreamAreRefused)
{
    const std::string small = SmallBinary();
    ASSERT_EQ(small.substr(0, 5), "VGR3X");
    const std::string large = Data("ligstats/lig24_base.bin");
    ASSERT_GT(large.size(), std::size_t{1} << 18);
    const struct {
        const char* what;
        std::string bytes;
    } tails[] = {
        {"junk", "junk"},
        {"zero bytes", std::string(16, '\0')},
        {"a second stream", small.substr(5)},
    };
    const struct {
        const std::string& network;
        std::vector<std::string> words;
    } runs[] = {
        {small, {"-vgrinfo", "in.vgr"}},
        {small, {"-bin2txt", "in.vgr"}},
        {small, {"-txt2bin", "in.vgr"}},
        {small, {"-fmt", "bin", "-chname", "in.vgr", "renamed"}},
        {small, {"-fmt", "txt", "-chname", "in.vgr", "renamed"}},
        {small, {"-psg", "in.vgr"}},
        {small, {"-paths", "in.vgr"}},
        {large, {"-vgrinfo", "in.vgr"}},
        {large, {"-bin2txt", "in.vgr"}},
    };
    const std::string err =
        "error: invalid or corrupted file: in.vgr\nthe compressed data is followed by bytes that are no part of it\n";
    for (const auto& tail : tails) {
        for (const auto& [network, words] : runs) {
            SCOPED_TRACE(std::string(tail.what) + " after " + (&network == &small ? "the small" : "a larger") +
                         " network: " + words[words[0] == "-fmt" ? 2 : 0]);
            tvtest::TempDir dir;
            tvtest::WriteAll(dir.file("in.vgr"), network + tail.bytes);
            const auto before = Files(dir);
            const auto r = tvtest::Tarvelix(words, dir.str());
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, err);
            EXPECT_TRUE(Files(dir) == before);
        }
    }
}

// A conversion reads the joint tables of the statistics a second time from
// the file, after the first read has checked them: a file rewritten in place
// between the two reads (by the shim, at the first read of the second pass)
// is refused, whether it is another network, one of the same size and time
// with other bytes, or the same bytes written anew; the same bytes with the
// same time convert as they would unrewritten.
TEST(NetfileStreamed, ANetworkRewrittenBetweenItsReadsIsRefused)
{
    const std::string text = Data("netfile/small_text.vgr");
    const std::string archive = Inflated(SmallBinary());
    const std::size_t date = archive.find("15-12-2026");
    ASSERT_NE(date, std::string::npos);
    std::string otherDate = archive;
    otherDate[date] = '2';
    const std::string binary = Deflated(archive, 0);
    ASSERT_EQ(Deflated(otherDate, 0).size(), binary.size());
    const std::size_t pairRows = text.find("\nPAIR ");
    ASSERT_NE(pairRows, std::string::npos);
    const std::string changed = "error: the network file changed while it was read\n";

    struct Case {
        const char* what;
        const char* command;
        std::string input, rewrite;
        std::size_t at;  // where the second read begins
        bool keepTime;
        std::string err;  // empty: converted as without the rewrite
    } cases[] = {
        {"binary, another network", "-bin2txt", binary, Data("netcmd/net_bin.vgr"), 5, false, changed},
        {"binary, the same size and time, other bytes", "-bin2txt", binary, Deflated(otherDate, 0), 5, true,
         changed},
        {"binary, the same bytes written anew", "-bin2txt", binary, binary, 5, false, changed},
        {"binary, the same bytes and time", "-bin2txt", binary, binary, 5, true, ""},
        {"text, another network", "-txt2bin", text, Data("netcmd/golden_pdz3_txt.vgr"), pairRows + 1, false,
         changed},
        {"text, the same bytes written anew", "-txt2bin", text, text, pairRows + 1, false, changed},
        {"text, the same bytes and time", "-txt2bin", text, text, pairRows + 1, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tvtest::TempDir ref;
        tvtest::WriteAll(ref.file("in.vgr"), c.input);
        const auto plain = tvtest::Tarvelix({c.command, "in.vgr"}, ref.str());
        ASSERT_EQ(plain.status, 0) << plain.err;
        std::map<std::string, std::string> converted = Files(ref);
        converted.erase("in.vgr");

        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("in.vgr"), c.input);
        tvtest::WriteAll(dir.file("from"), c.rewrite);
        // Written long ago: a rewrite now gives it another time.
        const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, dir.file("in.vgr").c_str(), old, 0), 0);
        setenv("TV_REWRITE_NAME", dir.file("in.vgr").c_str(), 1);
        setenv("TV_REWRITE_AT", std::to_string(c.at).c_str(), 1);
        setenv("TV_REWRITE_FROM", dir.file("from").c_str(), 1);
        setenv("TV_REWRITE_KEEP_TIME", c.keepTime ? "1" : "0", 1);
        setenv("LD_PRELOAD", TV_REWRITE_SHIM, 1);
        const auto r = tvtest::Tarvelix({c.command, "in.vgr"}, dir.str());
        unsetenv("LD_PRELOAD");
        for (const char* name : {"TV_REWRITE_NAME", "TV_REWRITE_AT", "TV_REWRITE_FROM", "TV_REWRITE_KEEP_TIME"})
            unsetenv(name);
        // The shim did rewrite the file.
        EXPECT_TRUE(tvtest::ReadAll(dir.file("in.vgr")) == c.rewrite);
        std::map<std::string, std::string> files = Files(dir);
        files.erase("in.vgr");
        files.erase("from");
        if (c.err.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, plain.err);
            EXPECT_TRUE(files == converted);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(files.empty()) << files.begin()->first;
        }
    }
}
