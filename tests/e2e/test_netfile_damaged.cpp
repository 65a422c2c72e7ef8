// Damaged and hostile network files given to a command that loads and writes
// a network: one message, exit status 1, and no file written.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "stand_in_drawing.h"
#include "support/files.h"
#include "support/inflate.h"
#include "support/run_binary.h"

namespace {

std::string LE64(std::uint64_t v)
{
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::size_t CountEntries(const std::string& dir)
{
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
    return n;
}

}  // namespace

TEST(NetfileDamaged, ConvertRefusesEveryDamagedInput)
{
    tvtest::TempDir dir;
    const std::string golden = tvtest::ReadAll(std::string(TV_TEST_DATA) + "/netfile/small_text.vgr");
    ASSERT_FALSE(golden.empty());
    // A real binary file to cut and damage.
    tvtest::WriteAll(dir.file("small.vgr"), golden);
    ASSERT_EQ(tvtest::Tarvelix({"-txt2bin", "small.vgr"}, dir.str()).status, 0);
    const std::string binary = tvtest::ReadAll(dir.file("small_bin.vgr"));
    ASSERT_EQ(binary.substr(0, 5), "VGR3X");
    std::filesystem::remove(dir.file("small.vgr"));
    std::filesystem::remove(dir.file("small_bin.vgr"));

    // The empty network's archive (257 bytes, the byte-order byte then zeros),
    // with a string count of 2^40 in place of its first count.
    const std::string hugeCount = std::string(1, '\x01') + LE64(std::uint64_t{1} << 40) + std::string(248, '\0');

    struct Case {
        std::string name, bytes;
    } cases[] = {
        {"empty.vgr", ""},
        {"four.vgr", "VGR3"},
        {"magic.vgr", "VGR4X" + binary.substr(5)},
        {"crlf.vgr", "VGR 3.0\r\n"},
        {"cut.vgr", binary.substr(0, binary.size() / 2)},
        {"pdb.vgr", "VGR3XATOM      1  N   MET A   1      11.104  13.207   2.100  1.00  0.00           N\n"},
        {"tail.vgr", binary.substr(0, binary.size() - 1)},
        {"count.vgr", "VGR3X" + tvtest::Deflated(hugeCount, 9)},
        {"member.vgr", "VGR3X" + tvtest::Deflated(hugeCount.substr(0, 100), 9)},
    };
    for (const auto& c : cases) tvtest::WriteAll(dir.file(c.name), c.bytes);
    std::filesystem::create_directory(dir.file("adir.vgr"));
    const std::size_t before = CountEntries(dir.str());
    std::vector<std::string> names;
    for (const auto& c : cases) names.push_back(c.name);
    for (const auto& name : names) {
        for (const char* cmd : {"-bin2txt", "-txt2bin"}) {
            const auto r = tvtest::Tarvelix({cmd, name}, dir.str());
            EXPECT_EQ(r.status, 1) << cmd << " " << name << ": " << r.err;
            EXPECT_EQ(r.err.rfind("error: invalid or corrupted file: " + name + "\n", 0), 0u)
                << cmd << " " << name << ": " << r.err;
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
    }
    // A directory of the name is no file at all.
    for (const char* cmd : {"-bin2txt", "-txt2bin"}) {
        const auto r = tvtest::Tarvelix({cmd, "adir.vgr"}, dir.str());
        EXPECT_EQ(r.status, 1) << cmd;
        EXPECT_EQ(r.err, "unable to open vgr file: adir.vgr: Is a directory\n") << cmd;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_EQ(CountEntries(dir.str()), before);
}

// A cell of a joint table of the statistics with a number no writer stores,
// in the binary form: refused by every command that reads the joint tables
// (a conversion, a save, a surface of -tsplots), and passed over with its
// table by the commands that do not read them.
TEST(NetfileDamaged, AJointTableCellIsRefusedByTheCommandsThatReadIt)
{
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("small.vgr"), tvtest::ReadAll(std::string(TV_TEST_DATA) + "/netfile/small_text.vgr"));
    ASSERT_EQ(tvtest::Tarvelix({"-txt2bin", "small.vgr"}, dir.str()).status, 0);
    bool whole = false;
    std::string archive = tvtest::InflatedArchive(tvtest::ReadAll(dir.file("small_bin.vgr")), whole);
    ASSERT_TRUE(whole);
    std::filesystem::remove(dir.file("small.vgr"));
    std::filesystem::remove(dir.file("small_bin.vgr"));
    // The table of Links and A:P:?501Links: its names, its 2 cells (5, 2, 40)
    // and (6, 2, 60); the last Pcn becomes nan.
    const std::string table = LE64(5) + "Links" + LE64(13) + "A:P:?501Links" + LE64(2);
    const std::size_t at = archive.find(table);
    ASSERT_NE(at, std::string::npos);
    const std::string nan("\x00\x00\xc0\x7f", 4);
    archive.replace(at + table.size() + 20, 4, nan);
    tvtest::WriteAll(dir.file("net.vgr"), "VGR3X" + tvtest::Deflated(archive, 9));

    const std::string refused = "error: invalid or corrupted file: net.vgr\nthe PAIR Pcn nan is not a number "
                                "(statistics Links and A:P:?501Links)\n";
    const std::string N = "net.vgr";
    struct Case {
        std::vector<std::string> words;
        bool reads;
    } cases[] = {
        {{"-bin2txt", N}, true},
        {{"-fmt", "bin", "-chname", N, "renamed"}, true},
        {{"-tsplots", N, "-surf", "Links,A:P:?501Links"}, true},
        {{"-vgrinfo", N}, false},
        {{"-paths", N}, false},
        {{"-tsplots", N, "-dist", "Links"}, false},
    };
    const tvtest::StandInGnuplot gnuplot;  // the pictures are not looked at
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        const auto r = tvtest::Tarvelix(c.words, dir.str());
        if (c.reads) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, refused);
            EXPECT_EQ(CountEntries(dir.str()), 1u);
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("PAIR"), std::string::npos) << r.err;
        }
    }
}
