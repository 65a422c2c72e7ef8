#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <random>

#include "calc/corrfile.h"
#include "reference_corrfile.h"
#include "support/guard.h"
#include "support/outputs.h"
#include "support/run_binary.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "util/strings.h"

namespace {

// Random pairs files with every kind of line the reader meets.
std::string RandomPairsText(std::mt19937& rng, std::size_t lines)
{
    auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const char* const nodes[] = {"A::L1", "A::K2", "B::Y3", "A::?9", "W::W4", "A::L1x"};
    // No value that is no finite number: a file with one is refused
    // (NoFiniteCorrelationIsRefusedWithItsLine).
    const char* const values[] = {"0.5",  "-0.75", "1e-3", "-2.5E+01", "7",      "0",      "abc",   "0.2abc",
                                  "+0.3", ".25",   "1e",   "0x1p-2",   "xinf",   "-n4n",   "1e38",  "1e-320",
                                  "3.",   "-0",    "0.1",  "0.30000001", "9.99e-1", "1.5e2x", "",      "00.125"};
    const char* const gaps[] = {" ", "  ", "\t", " \t ", "\v", "\f"};
    std::string text;
    for (std::size_t k = 0; k < lines; ++k) {
        std::string line;
        switch (pick(12)) {
            case 0: break;                                    // empty
            case 1: line = "# n1 n2 node1 node2 corr"; break;
            case 2: line = "   \t "; break;                   // blanks only
            case 3: line = "1 2 " + std::string(nodes[pick(6)]) + " 0.4"; break;  // short
            default: {
                std::vector<std::string> f = {std::to_string(pick(99)), std::to_string(pick(99)), nodes[pick(6)],
                                              nodes[pick(6)], values[pick(std::size(values))]};
                if (pick(4) == 0) f.push_back("extra");
                if (pick(10) == 0) f.push_back("#late");
                if (pick(3) == 0) line += gaps[pick(6)];
                for (std::size_t i = 0; i < f.size(); ++i) line += (i ? gaps[pick(6)] : "") + f[i];
                if (pick(4) == 0) line += gaps[pick(6)];
            }
        }
        if (pick(5) == 0) line += "\r";
        text += line;
        if (k + 1 < lines || pick(2) == 0) text += "\n";
    }
    return text;
}

// Pairs files as the elastic-network run writes them ("i j node_i node_j
// value", every node under one index), with every `oddOne`-th line made
// different: a node under an index that another node has, one index for
// both ends, an index beyond any table, a word or a sign for an index, a
// name of control bytes. Values are plain decimals of 1 to 18 digits, most
// of them of the run's six decimals.
std::string IndexedPairsText(std::mt19937& rng, std::size_t nodes, std::size_t lines, std::size_t oddOne)
{
    auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    std::vector<std::string> names;
    for (std::size_t i = 0; i < nodes; ++i)
        names.push_back(std::string(1, "ABW"[i % 3]) + ":RES:" + std::to_string(i * 7919 % (nodes + 13)));
    auto value = [&]() {
        std::string v = pick(4) == 0 ? "-" : "";
        const std::size_t whole = pick(3), decimals = pick(3) ? 6 : pick(16);
        for (std::size_t k = 0; k < whole; ++k) v += static_cast<char>('0' + pick(10));
        if (decimals || whole == 0) v += '.';
        for (std::size_t k = 0; k < decimals; ++k) v += static_cast<char>('0' + pick(10));
        if (v == "-." || v == ".") v += '5';
        return v;
    };
    std::string text = "# i j node_i node_j enm correlation\n";
    for (std::size_t k = 0; k < lines; ++k) {
        std::size_t i = pick(nodes), j = pick(nodes);
        std::string ii = std::to_string(i + 1), jj = std::to_string(j + 1), a = names[i], b = names[j];
        if (oddOne && k % oddOne == 0) {
            switch (pick(7)) {
                case 0: ii = std::to_string(pick(nodes) + 1); break;  // another node's index
                case 1: jj = ii; break;                                 // one index for both
                case 2: ii = std::to_string((std::size_t{1} << 20) + pick(3)); break;
                case 3: jj = pick(2) ? "x" : "-4"; break;
                case 4: ii = "+" + ii; break;
                case 5: a = std::string("N\x05", 2) + a; break;  // a name that is not packed
                case 6: b = a; break;
            }
        }
        text += ii + " " + jj + " " + a + " " + b + " " + value() + "\n";
    }
    return text;
}

// Maps equal key for key, values bit for bit.
void ExpectSameMaps(const CorrPairsMap& got, const CorrPairsMap& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (auto g = got.begin(), w = want.begin(); g != got.end(); ++g, ++w) {
        ASSERT_EQ(g->first, w->first) << what;
        ASSERT_EQ(std::memcmp(&g->second, &w->second, sizeof(float)), 0) << what << ": " << g->second << " vs " << w->second;
    }
}

class CorrFileTest : public ::testing::Test {
protected:
    void SetUp() override { SetDefaultEnv(); }
    void TearDown() override { SetDefaultEnv(); }
    tvtest::TempDir dir;
};

TEST_F(CorrFileTest, ModesFloorLabelsAndSkippedLines)
{
    std::string f = dir.file("c.txt");
    tvtest::WriteAll(f,
                     "# header\n"
                     "1 2 A:A:L1 A:A:K2 0.2\n"
                     "1 2 A:A:K2 A:A:L1 0.4\n"
                     "1 2 A:A:L1 A:A:K2 -0.9\n"
                     "1 2 A:A:L1 A:A:L1 0.7\n"
                     "1 2 A:A:L1 A:A:Y3 0.5 # trailing comment\n"
                     "\n"
                     "   \r\n"
                     "1 2 short 0.3\n"
                     "1 2 A:A:Y3 A:A:W4 abc\n"
                     "1 2 A:A:Y3 A:A:W4 0.0\n"
                     "1 2 A:A:F5 A:A:F6 0.8\n"
                     "1 2 A:A:F6 A:A:Y3 0.25");
    const std::string k12 = MakeLinkKey("A:A:K2", "A:A:L1");
    struct Case { const char* mode; float v; } cases[] = {{"sum", 1.5f}, {"avg", 0.5f}, {"max", 0.9f}};
    for (const auto& c : cases) {
        CorrPairsMap m = LoadCorrFile(f, true, {}, 0.0f, c.mode);
        EXPECT_FLOAT_EQ(m.at(k12), c.v) << c.mode;
        EXPECT_EQ(m.size(), 3u) << c.mode;
        EXPECT_EQ(m.count(MakeLinkKey("A:A:L1", "A:A:L1")), 0u);
    }
    // Without absolute values the negative value is dropped; labels apply after the same-name test.
    CorrPairsMap plain = LoadCorrFile(f, false, {{"A:A:F5", "F"}, {"A:A:F6", "F"}}, 0.0f, "sum");
    EXPECT_FLOAT_EQ(plain.at(k12), 0.6f);
    EXPECT_FLOAT_EQ(plain.at(MakeLinkKey("F", "F")), 0.8f);
    EXPECT_FLOAT_EQ(plain.at(MakeLinkKey("A:A:Y3", "F")), 0.25f);
    CorrPairsMap floor = LoadCorrFile(f, true, {}, 0.25f, "sum");
    EXPECT_EQ(floor.count(MakeLinkKey("A:A:F6", "A:A:Y3")), 0u);
    EXPECT_EXIT(tvtest::Guard([&] { LoadCorrFile(dir.file("nope"), true, {}, 0.0f, "sum"); }),
                ::testing::ExitedWithCode(1), "error: unable to open corr file: ");
}

// A pairs file of a zendok run in the scratch directory is gone once read,
// its map that of the plain reader, its last line without a line end too.
TEST_F(CorrFileTest, ScratchPairsFileIsRemovedOnceRead)
{
    const std::string text = "1 2 A:A:K2 A:A:L1 0.9\n1 2 A:A:L1 A:A:Y3 -0.5\n1 2 A:A:F6 A:A:Y3 0.25";
    const std::string f = dir.file("run-corrpairs_fr1.txt");
    tvtest::WriteAll(f, text);
    const CorrPairsMap plain = LoadCorrFile(f, true, {}, 0.0f, "sum", 2);
    ASSERT_EQ(plain.size(), 3u);
    ExpectSameMaps(LoadScratchCorrFile(f, true, {}, 0.0f, "sum", 2), plain, "scratch");
    EXPECT_FALSE(std::filesystem::exists(f));
}

TEST_F(CorrFileTest, SameAsTheLineByLineReaderOnRandomFiles)
{
    std::mt19937 rng(20240611);
    const std::map<std::string, std::string> labels = {{"A::L1", "L"}, {"A::K2", "L"}, {"W::W4", "W"}};
    struct Setting { const char* mode; float floor; bool useAbs; bool labelled; } settings[] = {
        {"sum", 0.0f, true, false}, {"avg", 0.0f, true, true},  {"max", 0.0f, false, false},
        {"sum", 0.3f, false, true}, {"avg", 0.25f, false, false}, {"max", 0.5f, true, true},
    };
    const std::string f = dir.file("random.txt");
    for (int round = 0; round < 40; ++round) {
        tvtest::WriteAll(f, RandomPairsText(rng, 1 + rng() % 300));
        for (const auto& s : settings) {
            const auto& lab = s.labelled ? labels : std::map<std::string, std::string>{};
            ExpectSameMaps(LoadCorrFile(f, s.useAbs, lab, s.floor, s.mode),
                           calcref::LoadCorrFileLineByLine(f, s.useAbs, lab, s.floor, s.mode),
                           std::string(s.mode) + " round " + std::to_string(round));
        }
    }
}

// A file of many read blocks (blocks of a little more than 64 KiB in place
// of the reader's 8 MiB): lines cut by a block end are whole again.
TEST_F(CorrFileTest, SameAsTheLineByLineReaderAcrossReadBlocks)
{
    std::mt19937 rng(7);
    const std::string f = dir.file("large.txt");
    tvtest::WriteAll(f, RandomPairsText(rng, 45000));
    const std::size_t block = (std::size_t(64) << 10) + 4099;
    ASSERT_GT(std::filesystem::file_size(f), 12 * block);
    for (const char* mode : {"sum", "avg"})
        ExpectSameMaps(LoadCorrFileInBlocks(f, true, {}, 0.0f, mode, 1, block),
                       calcref::LoadCorrFileLineByLine(f, true, {}, 0.0f, mode), mode);
}

// Files with node indices, as the elastic-network run writes them, and with
// indices that do not match their names: the same map as the line-by-line
// reader, labels or none, value for value.
TEST_F(CorrFileTest, SameAsTheLineByLineReaderOnIndexedFiles)
{
    struct Case {
        const char* what;
        std::size_t nodes, lines, oddOne;
        const char* mode;
        bool useAbs, labelled;
    } cases[] = {
        {"every index its node", 40, 6000, 0, "sum", true, false},
        {"every index its node, labelled", 40, 6000, 0, "avg", true, true},
        {"an odd line in 5", 25, 6000, 5, "sum", true, false},
        {"an odd line in 2, labelled", 25, 6000, 2, "max", false, true},
        {"every line odd", 12, 3000, 1, "avg", false, false},
        {"many nodes", 3000, 20000, 50, "sum", true, true},
    };
    const std::string f = dir.file("indexed.txt");
    for (const Case& c : cases) {
        std::mt19937 rng(static_cast<unsigned>(c.nodes * 31 + c.oddOne));
        tvtest::WriteAll(f, IndexedPairsText(rng, c.nodes, c.lines, c.oddOne));
        std::map<std::string, std::string> labels;
        if (c.labelled)
            labels = {{"A:RES:0", "L"}, {"B:RES:7919", "L"}, {"W:RES:15", "W"}, {"A:RES:1", std::string("Q\x03", 2)}};
        ExpectSameMaps(LoadCorrFile(f, c.useAbs, labels, 0.0f, c.mode),
                       calcref::LoadCorrFileLineByLine(f, c.useAbs, labels, 0.0f, c.mode), c.what);
    }
}

// Index fields of every shape beside the names: the index is only a way
// to the name, so a field too long, too large, signed or not a number at
// all still gives the pair of its names, and a huge number is not taken
// for a slot to make.
TEST_F(CorrFileTest, IndexFieldsOfEveryShapeGiveTheNamedPair)
{
    struct Case {
        const char* what;
        const char* first;
        const char* second;
    } cases[] = {
        {"plain", "3", "4"},
        {"leading zeros", "0000003", "0004"},
        {"eight digits", "00000003", "10000004"},
        {"largest index", "1048575", "1048574"},
        {"one past the largest", "1048576", "9999999"},
        {"far beyond", "18446744073709551617", "99999999999999999999999"},
        {"signed", "+3", "-4"},
        {"not a number", "3a", "x"},
        {"decimal", "3.0", "4e0"},
        {"the same index twice", "7", "7"},
    };
    const std::string f = dir.file("shapes.txt");
    for (const Case& c : cases) {
        std::string text;
        // The same two indices first name one pair, then another, then the
        // first again, so that a remembered end must be checked by its name.
        for (const char* names : {"A:RES:1 A:RES:2", "B:RES:5 B:RES:6", "A:RES:1 A:RES:2", "A:RES:2 B:RES:6"})
            text += std::string(c.first) + " " + c.second + " " + names + " 0.5\n";
        tvtest::WriteAll(f, text);
        ExpectSameMaps(LoadCorrFile(f, true, {}, 0.0f, "sum"), calcref::LoadCorrFileLineByLine(f, true, {}, 0.0f, "sum"),
                       c.what);
    }
}

// Names of every length around eight bytes, holding control characters
// and bytes above 127 (neither of them white space), between every kind of
// white space: the fields are those of the line-by-line reader.
TEST_F(CorrFileTest, FieldsEndOnlyAtWhiteSpaceWhateverTheBytesAndLengths)
{
    const std::string oddBytes[] = {"", std::string("\x01", 1), "\x1f", "\x7f", "\x80", "\xc3\xa9", "\xff", "!", "\x20"};
    const char* gaps[] = {" ", "\t", "\v", "\f", "\r", " \t ", "         "};
    std::mt19937 rng(2026);
    std::string text;
    for (std::size_t line = 0; line < 4000; ++line) {
        auto name = [&](char chain) {
            std::string n(1, chain);
            const std::size_t length = rng() % 19;
            for (std::size_t k = 0; k < length; ++k)
                n += rng() % 4 == 0 ? oddBytes[rng() % std::size(oddBytes)] : std::string(1, static_cast<char>('A' + rng() % 26));
            return n;
        };
        auto gap = [&] { return std::string(gaps[rng() % std::size(gaps)]); };
        text += std::to_string(rng() % 30) + gap() + std::to_string(rng() % 30) + gap() + name('A') + gap() + name('B') +
                gap() + (rng() % 2 ? "0.5" : "0.25") + (rng() % 3 == 0 ? gap() : std::string()) + "\n";
    }
    const std::string f = dir.file("bytes.txt");
    tvtest::WriteAll(f, text);
    ExpectSameMaps(LoadCorrFile(f, true, {}, 0.0f, "sum"), calcref::LoadCorrFileLineByLine(f, true, {}, 0.0f, "sum"),
                   "odd bytes");
}

// A correlation that is no finite number (inf, nan in any case, a value
// beyond the range of a float), which no network may hold, ends the load
// with the file's name and the line, the first such line of the file, on
// any block size and thread count. Lines that are skipped before their
// value is read (comments, short lines, one node twice) are skipped still.
TEST_F(CorrFileTest, NoFiniteCorrelationIsRefusedWithItsLine)
{
    std::mt19937 rng(67);
    const std::string f = dir.file("refused.txt");
    const char* const words[] = {"inf", "-inf", "nan", "NaN", "-nan", "INF", "Infinity", "1e39", "0x1p200"};
    const std::size_t split = std::size_t(16) << 10, block = split * 3 / 2 + 4099;
    for (int round = 0; round < 12; ++round) {
        const char* word = words[round % std::size(words)];
        std::vector<std::string> lines = tvtest::Lines(IndexedPairsText(rng, 300, 6000, 0));
        // One line refused, and after it another; before them, lines of the
        // word that are skipped all the same.
        const std::size_t at = 1 + rng() % (lines.size() - 2);
        lines[at - 1] = "5 6 A:RES:1 A:RES:1 " + std::string(word);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), "7 8 A:RES:1 B:RES:2 " + std::string(word));
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), "# 7 8 A:RES:1 B:RES:2 " + std::string(word));
        lines.back() = "9 10 A:RES:3 W:RES:4 " + std::string(word);
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        tvtest::WriteAll(f, text);
        std::size_t line = 0;
        EXPECT_TRUE(calcref::LoadCorrFileLineByLine(f, true, {}, 0.0f, "sum", &line).empty());
        ASSERT_EQ(line, at + 2) << word;
        const std::string err = "error: invalid or corrupted file: " + f + ": line " + std::to_string(line) +
                                ": the correlation " + word + " is not a number";
        SCOPED_TRACE(word);
        EXPECT_EXIT(tvtest::Guard([&] { LoadCorrFile(f, round % 2 == 0, {}, 0.0f, "sum"); }),
                    ::testing::ExitedWithCode(1), err);
        for (int threads : {1, 3})
            EXPECT_EXIT(tvtest::Guard([&] { LoadCorrFileInBlocks(f, true, {}, 0.0f, "avg", threads, block, split); }),
                        ::testing::ExitedWithCode(1), err)
                << threads << " threads";
    }
}

// A file of several read blocks split on threads: pieces cut at every kind
// of place, blank and comment lines among them, a last line without its
// newline; the same map on any count as the line-by-line reader. Blocks of
// a little more than the size from which a block is split (64 KiB here,
// in place of the reader's 1 MiB) show every edge on a small file.
TEST_F(CorrFileTest, SameOnAnyThreadCount)
{
    std::mt19937 rng(41);
    const std::string f = dir.file("threads.txt");
    std::string text = IndexedPairsText(rng, 900, 45000, 7) + RandomPairsText(rng, 5600);
    text += "12 13 A:RES:1 B:RES:2 0.75";  // no newline at the end
    tvtest::WriteAll(f, text);
    const std::size_t split = std::size_t(64) << 10, block = split * 3 / 2 + 4099;
    ASSERT_GT(std::filesystem::file_size(f), 12 * block);
    const CorrPairsMap want = calcref::LoadCorrFileLineByLine(f, true, {}, 0.0f, "avg");
    for (int threads : {1, 3, 8})
        ExpectSameMaps(LoadCorrFileInBlocks(f, true, {}, 0.0f, "avg", threads, block, split), want,
                       std::to_string(threads) + " threads");
    // The reader's own blocks and split size, on threads: the whole file in
    // one block, large enough to be split.
    ASSERT_GT(std::filesystem::file_size(f), kCorrSplitBytes);
    ExpectSameMaps(LoadCorrFile(f, true, {}, 0.0f, "avg", 8), want, "its own blocks");
}

}  // namespace
