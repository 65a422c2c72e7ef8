// Rows of a text network that no writer of this program makes are refused by
// every command that loads the network, with the line and the reason; every
// network the program writes, in either form, loads back unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

const std::string kData = TV_TEST_DATA;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines) text += l + '\n';
    return text;
}

std::set<std::string> FilesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The text with the NAME line taken out: the converting commands append
// "_txt" or "_bin" to the stored name.
std::string WithoutName(const std::string& text)
{
    std::string out;
    for (const auto& l : Lines(text))
        if (l.rfind("NAME ", 0) != 0) out += l + '\n';
    return out;
}

}  // namespace

// One damage per row, applied to the small text network of the tests: line
// `line` (counted from 1) is replaced, or a copy of it is inserted after it.
TEST(TextNetworkRows, EveryDamagedRowIsRefusedWithItsLine)
{
    const std::vector<std::string> good = Lines(tvtest::ReadAll(kData + "/netfile/small_text.vgr"));
    ASSERT_GE(good.size(), 49u);
    ASSERT_EQ(good[27], "A::K11         A:P:D10        12.5           100            100            ");
    ASSERT_EQ(good[46], "A::K11         A:P:D10        0.8125         ");

    struct Case {
        const char* name;
        int line;          // the line replaced (or copied with `insert`)
        std::string text;  // its new text
        bool insert;
        int badLine;       // the line the message names
        std::string reason;
    } cases[] = {
        {"unknown node", 29, "A:P:D10        A:P:X99        4.25           100            100", false, 29,
         "the link names node A:P:X99, which the MAP section does not list"},
        {"force text", 28, "A::K11         A:P:D10        abc            100            100", false, 28,
         "the force abc is not a number"},
        {"force trailing text", 28, "A::K11 A:P:D10 12.5x 100 100", false, 28, "the force 12.5x is not a number"},
        {"force nan", 28, "A::K11 A:P:D10 nan 100 100", false, 28, "the force nan is not a number"},
        {"frequency inf", 28, "A::K11 A:P:D10 12.5 inf 100", false, 28, "the frequency inf is not a number"},
        {"consensus overflow", 28, "A::K11 A:P:D10 12.5 100 1e99", false, 28, "the consensus 1e99 is not a number"},
        {"frequency above 100", 30, "A::K11 A:P:L12 3 101 50", false, 30, "the frequency 101 is above 100"},
        {"cut link row", 31, "A:P:L12        A:P:S13        7.7", false, 31,
         "a LINKS row holds Node1, Node2, Force, Freq and Cons; this one has 3 fields"},
        {"duplicate link", 30, "A:P:D10 A::K11 12.5 100 100", false, 30,
         "the link A:P:D10 A::K11 is listed twice (first on line 28)"},
        {"duplicate node", 20, good[19], true, 21,
         "node A::K11 of small.pdb is listed twice in the MAP section (first on line 20)"},
        {"NUL bytes in the map", 22, std::string(good[21].size(), '\0'), false, 22, "the line holds a NUL byte"},
        {"NUL byte in a node id", 23, "A:P:G1" + std::string(1, '\0') + good[22].substr(7), false, 23,
         "the line holds a NUL byte"},
        {"hub frequency above 100", 40, "A:P:L12 150 100", false, 40, "the frequency 150 is above 100"},
        {"hub consensus text", 40, "A:P:L12 100 -", false, 40, "the consensus - is not a number"},
        {"cut hub row", 40, "A:P:L12        100", false, 40,
         "a HUBS row holds Hub, Freq and Cons; this one has 2 fields"},
        {"correlation text", 47, "A::K11 A:P:D10 0,8125", false, 47, "the correlation 0,8125 is not a number"},
        {"correlation inf", 47, "A::K11 A:P:D10 -inf", false, 47, "the correlation -inf is not a number"},
        {"cut correlation row", 47, "A::K11 A:P:D10", false, 47,
         "a CORR row holds Node1, Node2 and Corr; this one has 2 fields"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = good;
        if (c.insert)
            lines.insert(lines.begin() + c.line, c.text);
        else
            lines[static_cast<std::size_t>(c.line - 1)] = c.text;
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("net.vgr"), Join(lines));
        const std::string expected = "error: invalid or corrupted file: net.vgr: line " + std::to_string(c.badLine) +
                                     ": " + c.reason + "\n";
        for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
                 {"-vgrinfo", "net.vgr"}, {"-bin2txt", "net.vgr"}, {"-txt2bin", "net.vgr"}, {"-psg", "net.vgr"},
                 {"-paths", "net.vgr"}}) {
            const auto r = tvtest::Tarvelix(words, dir.str());
            EXPECT_EQ(r.status, 1) << c.name << " " << words[0];
            EXPECT_EQ(r.err, expected) << c.name << " " << words[0];
            EXPECT_EQ(r.out, "") << c.name << " " << words[0];
            EXPECT_EQ(FilesIn(dir.str()), std::set<std::string>{"net.vgr"}) << c.name << " " << words[0];
        }
    }
}

// What the writers do make stays loadable: a link of a label with itself (two
// residues that share a label and touch), a correlation above 1 (correlations
// of residues that share a label are summed), a negative correlation, a
// frequency of exactly 100, and a network of no nodes.
TEST(TextNetworkRows, RowsTheWritersMakeStillLoad)
{
    std::vector<std::string> lines = Lines(tvtest::ReadAll(kData + "/netfile/small_text.vgr"));
    ASSERT_GE(lines.size(), 49u);
    lines[33] = "A:P:G14        A:P:G14        5              100            100            ";
    lines[46] = "A::K11         A:P:D10        1.625          ";
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("odd.vgr"), Join(lines));
    tvtest::WriteAll(dir.file("none.vgr"),
                     "VGR 3.0\nBEG HEADER\nNAME none\nNFR 1\nNODES 0\nPDBs none.pdb\nEND HEADER\nBEG MAP\nEND MAP\n"
                     "BEG LINKS\nEND LINKS\nBEG HUBS\nEND HUBS\nBEG CORR\nEND CORR\nBEG TRJSTATS\nEND TRJSTATS\n");
    for (const char* file : {"odd.vgr", "none.vgr"}) {
        const auto info = tvtest::Tarvelix({"-vgrinfo", file}, dir.str());
        EXPECT_EQ(info.status, 0) << file << ": " << info.err;
        const auto txt = tvtest::Tarvelix({"-bin2txt", file}, dir.str());
        EXPECT_EQ(txt.status, 0) << file << ": " << txt.err;
    }
    const std::string back = tvtest::ReadAll(dir.file("small_txt.vgr"));
    EXPECT_NE(back.find("\nA:P:G14        A:P:G14        5              100            100            \n"),
              std::string::npos);
    EXPECT_NE(back.find("\nA::K11         A:P:D10        1.625          \n"), std::string::npos);
}

// Every network file of the tests and networks freshly written by the
// program (single structures in both forms, a trajectory, a consensus) load
// and come back byte for byte: text -> text, and text -> binary -> text.
TEST(TextNetworkRows, EveryNetworkTheProgramWritesLoadsBackUnchanged)
{
    tvtest::TempDir dir;
    std::vector<std::string> networks;
    for (const auto& e : fs::recursive_directory_iterator(kData)) {
        if (e.path().extension() != ".vgr") continue;
        const std::string name = "data_" + std::to_string(networks.size()) + ".vgr";
        fs::copy_file(e.path(), dir.file(name));
        networks.push_back(name);
    }
    ASSERT_GE(networks.size(), 6u);

    fs::copy_file(kData + "/1a8o.pdb", dir.file("1a8o.pdb"));
    for (const char* fmt : {"txt", "bin"}) {
        const std::string name = std::string("calc_") + fmt;
        const auto r = tvtest::Tarvelix({"-fmt", fmt, "-calc", "-pdb", "1a8o.pdb", "-name", name}, dir.str());
        ASSERT_EQ(r.status, 0) << r.err;
        networks.push_back(name + ".vgr");
    }
    fs::copy_file(kData + "/trajectory/adk_open.pdb", dir.file("adk_open.pdb"));
    fs::copy_file(kData + "/trajectory/adk_dims.dcd", dir.file("adk_dims.dcd"));
    {
        const auto r = tvtest::Tarvelix({"-calc", "-pdb", "adk_open.pdb", "-trj", "adk_dims.dcd", "-name", "trj"},
                                        dir.str());
        ASSERT_EQ(r.status, 0) << r.err;
        networks.push_back("trj.vgr");
    }
    {
        const auto r = tvtest::Tarvelix({"-fmt", "txt", "-cons", "-vgr", "calc_bin.vgr", "-vgr", "trj.vgr", "-name",
                                         "cns"},
                                        dir.str());
        ASSERT_EQ(r.status, 0) << r.err;
        networks.push_back("cns.vgr");
    }

    for (const std::string& file : networks) {
        SCOPED_TRACE(file);
        const std::string work = dir.file("rt_" + file.substr(0, file.size() - 4));
        fs::create_directory(work);
        fs::copy_file(dir.file(file), work + "/in.vgr");
        const auto info = tvtest::Tarvelix({"-vgrinfo", "in.vgr"}, work);
        EXPECT_EQ(info.status, 0) << info.err;
        ASSERT_EQ(tvtest::Tarvelix({"-bin2txt", "in.vgr"}, work).status, 0);
        std::set<std::string> made = FilesIn(work);
        made.erase("in.vgr");
        ASSERT_EQ(made.size(), 1u);
        const std::string text = *made.begin();
        fs::rename(work + "/" + text, work + "/t1.vgr");
        const std::string t1 = tvtest::ReadAll(work + "/t1.vgr");

        ASSERT_EQ(tvtest::Tarvelix({"-bin2txt", "t1.vgr"}, work).status, 0);
        ASSERT_EQ(tvtest::Tarvelix({"-txt2bin", "t1.vgr"}, work).status, 0);
        std::string t2, bin;
        for (const std::string& f : FilesIn(work)) {
            if (f == "in.vgr" || f == "t1.vgr") continue;
            if (f.find("_bin.vgr") != std::string::npos) bin = f;
            else t2 = f;
        }
        ASSERT_FALSE(t2.empty());
        ASSERT_FALSE(bin.empty());
        EXPECT_EQ(WithoutName(tvtest::ReadAll(work + "/" + t2)), WithoutName(t1));
        fs::rename(work + "/" + bin, work + "/b.vgr");
        fs::remove(work + "/" + t2);
        ASSERT_EQ(tvtest::Tarvelix({"-bin2txt", "b.vgr"}, work).status, 0);
        std::string t3;
        for (const std::string& f : FilesIn(work))
            if (f != "in.vgr" && f != "t1.vgr" && f != "b.vgr") t3 = f;
        ASSERT_FALSE(t3.empty());
        EXPECT_EQ(WithoutName(tvtest::ReadAll(work + "/" + t3)), WithoutName(t1));
    }
}
